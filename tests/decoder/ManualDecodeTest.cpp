/*
 * Checks the model behind the manual decode dialog without opening a dialog. Articles are put
 * straight into the store's index, the model is built from their nodes, and the order and settings
 * chosen there must come out in the job.
 */
#include <gtest/gtest.h>

#include "decoder/ManualDecode.h"
#include "tests/articles/ArticleFixture.h"

namespace {

using namespace articletest;

class ManualDecodeTest : public StoreTest {
protected:
  ArticleNode* Add(const std::string& subject, std::uint32_t lines) {
    // The counter makes each message id different, even for equal subjects.
    const std::string msgId = "m" + std::to_string(++made) + "@x";
    ARTICLE h{};
    h.lines = lines;
    // The lengths must match the text passed to Insert, and each has to fit in eight bits.
    h.msgIdLen = static_cast<std::uint8_t>(msgId.size());
    h.subjectLen = static_cast<std::uint8_t>(subject.size());
    return store->Index().Insert(0x40000000, h, msgId + "\t\t" + subject + "\t").node;
  }
  int made = 0;
};

TEST_F(ManualDecodeTest, TheListMovesAndTheJobFollowsItsOrder) {
  ArticleNode* a = Add("pic.jpg (1/2)", 10);
  ArticleNode* b = Add("pic.jpg (2/2)", 20);
  ArticleNode* c = Add("other", 30);
  ManualDecodeModel m({a, b, c});
  EXPECT_EQ(m.Title(), "Decode 3 Articles");
  EXPECT_EQ(m.RowText(0), "   10\tpic.jpg (1/2)");
  // A move past either end leaves the row where it is and returns the same index.
  EXPECT_EQ(m.Up(0), 0u);
  EXPECT_EQ(m.Down(0), 1u);
  EXPECT_EQ(m.Entries()[0].id, b->art.id);
  EXPECT_EQ(m.Down(2), 2u);
  // False means that entries remain.
  EXPECT_FALSE(m.Remove(2));
  EXPECT_EQ(m.Title(), "Decode 2 Articles");
  m.encoding = kModeYenc;
  m.ignoreHeaders = true;
  // More than the job can take: it comes out as 255.
  m.skip = 300;
  m.SetIncrementName(true);
  m.SetIncrementExtension(true);
  EXPECT_FALSE(m.incrementName) << "the two exclude each other";
  const DecodeJob job = m.Job(5);
  // Down(0) swapped the first two entries, so b now leads.
  EXPECT_EQ(job.articles, (std::vector<std::uint32_t>{b->art.id, a->art.id}));
  EXPECT_EQ(job.mode, kModeYenc);
  EXPECT_EQ(job.options & kJobAutomatic, 0u);
  EXPECT_TRUE(job.options & kJobIgnoreHeaders);
  EXPECT_EQ(job.skipLines, 255);
  EXPECT_TRUE(job.incrementExtension);
  EXPECT_FALSE(m.Remove(0));
  EXPECT_TRUE(m.Remove(0)) << "the dialog closes when the list is empty";
}

TEST_F(ManualDecodeTest, OneArticleStartsWithItsFileName) {
  ManualDecodeModel m({Add("here is holiday.jpg (1/1)", 5)});
  EXPECT_EQ(m.Title(), "Decode 1 Article");
  EXPECT_EQ(m.fileName, "holiday.jpg");
  EXPECT_EQ(ManualDecodeModel::EncodingNames().size(), 7u);
}

}  // namespace
