/*
 * Inserts articles straight into the store's index and checks the order and depth of the rows that
 * the list model builds from them. The same articles are listed flat, then threaded, then flat
 * again, with one reply arriving while threading is on.
 */
#include <gtest/gtest.h>

#include "ArticleFixture.h"
#include "articles/Subject.h"
#include "articles/ThreadOrder.h"

namespace {

using namespace articletest;

class ThreadTest : public StoreTest {
protected:
  ArticleNode* Add(const std::string& id, const std::string& refs, const std::string& subject) {
    ARTICLE h{};
    // Each article is one second newer than the last, so the order of the Add calls is also the
    // order of the dates.
    h.date = 1000 + ++made;
    h.msgIdLen = static_cast<std::uint8_t>(id.size());
    h.refsLen = static_cast<std::uint8_t>(refs.size());
    h.subjectLen = static_cast<std::uint8_t>(subject.size());
    SubjectParse p;
    ParseSubject(subject, p);
    const PartFields pf = OverviewPartFields(p);
    h.flags = pf.flags;
    h.part = pf.part;
    h.parts = pf.parts;
    h.root = pf.root;
    return store->Index().Insert(0x40000000, h, id + "\t" + refs + "\t" + subject + "\t").node;
  }
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    const ArticleListModel& list = store->List();
    // Each level of depth shows as one leading dot, so a single string checks both place and
    // nesting.
    for (int i = 0; i < list.ShownCount(); ++i)
      out.push_back(std::string(static_cast<std::size_t>(list.Depth(i)), '.') +
                    std::string(SubjectOfArticle(*store->Index().Node(list.Shown()[static_cast<std::size_t>(i)]))));
    return out;
  }
  int made = 0;
};

TEST_F(ThreadTest, RepliesFollowTheirParentsAndPartsTheirPost) {
  Add("a@x", "", "question");
  Add("b@x", "", "other topic");
  Add("p1@x", "", "pic.jpg (1/2)");
  Add("c@x", "<a@x>", "Re: question");
  Add("p2@x", "", "pic.jpg (2/2)");
  Add("d@x", "<a@x> <c@x>", "Re: Re: question");
  Add("e@x", "<gone@x> <a@x>", "Re: question, parent gone");
  Add("f@x", "<missing@x>", "Re: nothing listed");
  Add("g@x", "<h@x>", "loop one");
  Add("h@x", "<g@x>", "loop two");
  ArticleListModel& list = store->List();
  list.BuildList(false);
  EXPECT_EQ(Rows().front(), "question") << "the flat order is the default";
  EXPECT_EQ(list.Depth(3), 0);
  list.SetThreaded(true);
  list.BuildList(true);
  // A reply goes under an article its references name: "parent gone" skips the absent gone@x and
  // lands under a@x. With no listed reference it starts a thread of its own. The two articles that
  // refer to each other must not vanish or recurse: the first becomes the top and the second its
  // reply.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"question", ".Re: question", "..Re: Re: question",
                                              ".Re: question, parent gone", "other topic", "pic.jpg (1/2)",
                                              ".pic.jpg (2/2)", "Re: nothing listed", "loop one", ".loop two"}));
  // Each node's own row number must agree with its place in the shown list.
  for (int i = 0; i < list.ShownCount(); ++i) EXPECT_EQ(store->Index().Node(list.Shown()[i])->row, i);
  // A new reply takes its place in the thread.
  ArticleNode* late = Add("z@x", "<b@x>", "Re: other topic");
  list.RefreshList(late);
  EXPECT_EQ(Rows()[5], ".Re: other topic");
  list.SetThreaded(false);
  list.BuildList(true);
  EXPECT_EQ(Rows().back(), "Re: other topic");
}

}  // namespace
