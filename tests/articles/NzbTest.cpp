/*
 * Checks the NZB round trip and the parser's handling of odd input. The first test imports a
 * three-part post into the fixture's store, exports two of the resulting articles, parses that
 * text and compares it with the post, then imports it again and expects the very same node
 * pointers. The second feeds handwritten XML straight to the parser.
 */
#include <gtest/gtest.h>

#include "ArticleFixture.h"
#include "articles/Nzb.h"
#include "articles/Subject.h"

namespace {

using namespace articletest;

// One bit per server, so that kA | kB names both in a single mask.
constexpr std::uint32_t kA = 0x40000000, kB = 0x20000000;

class NzbTest : public StoreTest {};

TEST_F(NzbTest, ExportNamesEveryPartOfTheSelectedPostsAndImportTakesThemBack) {
  NzbFile post;
  post.poster = "poster <p@x>";
  post.date = 1700000000;
  post.subject = "\"a&b.bin\" yEnc (1/3)";
  post.groups = {"alt.test"};
  post.segments = {{1, 100, "p1@x"}, {2, 200, "p2@x"}, {3, 300, "p3@x"}};
  const std::vector<ArticleNode*> imported = NzbImport(*store, post, kA | kB);
  ASSERT_EQ(imported.size(), 3u);
  // The post carries only the subject of part 1; the counter follows the segment number, so
  // segment 2 reads (2/3).
  EXPECT_EQ(SubjectOfArticle(*imported[1]), "\"a&b.bin\" yEnc (2/3)");
  EXPECT_EQ(imported[2]->art.servers, kA | kB);
  EXPECT_EQ(imported[2]->art.part, 3);
  EXPECT_EQ(imported[2]->art.bytes, 300u);

  // One selected part exports the whole post, once, in part order.
  const std::string doc = NzbExport(*store, {imported[1], imported[2]}, "alt.test");
  // Looked for in the raw text, because parsing turns the entity back into a plain ampersand.
  EXPECT_NE(doc.find("a&amp;b.bin"), std::string::npos) << doc;
  std::vector<NzbFile> files;
  std::string reason;
  ASSERT_TRUE(NzbParse(doc, files, reason)) << reason;
  ASSERT_EQ(files.size(), 1u) << doc;
  // Parts 2 and 3 were selected, yet the file bears the subject of part 1.
  EXPECT_EQ(files[0].subject, post.subject);
  EXPECT_EQ(files[0].poster, post.poster);
  EXPECT_EQ(files[0].date, post.date);
  EXPECT_EQ(files[0].groups, std::vector<std::string>{"alt.test"});
  ASSERT_EQ(files[0].segments.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(files[0].segments[i].number, i + 1);
    EXPECT_EQ(files[0].segments[i].messageId, post.segments[i].messageId);
    EXPECT_EQ(files[0].segments[i].bytes, post.segments[i].bytes);
  }
  // Importing again finds the same articles.
  EXPECT_EQ(NzbImport(*store, files[0], kA), imported);
}

TEST_F(NzbTest, ParseSortsSegmentsAndRefusesWhatIsNotAnNzb) {
  std::vector<NzbFile> files;
  std::string reason;
  // Segment 2 stands before segment 1, and segment 3 has no message-id.
  ASSERT_TRUE(NzbParse("<?xml version=\"1.0\"?><nzb xmlns=\"http://www.newzbin.com/DTD/2003/nzb\">"
                       "<file poster=\"p\" date=\"5\" subject=\"s\"><groups><group> g </group></groups><segments>"
                       "<segment bytes=\"2\" number=\"2\">&lt;b@x&gt;</segment><segment bytes=\"1\" number=\"1\">a@x"
                       "</segment><segment number=\"3\"></segment></segments></file></nzb>",
                       files, reason));
  ASSERT_EQ(files.size(), 1u);
  ASSERT_EQ(files[0].segments.size(), 2u) << "an empty segment is left out";
  EXPECT_EQ(files[0].segments[0].messageId, "a@x");
  EXPECT_EQ(files[0].segments[1].messageId, "b@x") << "angle brackets are dropped";
  EXPECT_EQ(files[0].groups[0], "g");
  for (const char* bad : {"", "<html></html>", "<nzb><file>", "not xml at all"})
    EXPECT_FALSE(NzbParse(bad, files, reason)) << bad;
}

}  // namespace
