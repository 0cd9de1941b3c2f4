#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "ArticleFixture.h"
#include "articles/ArticleIndex.h"
#include "articles/Subject.h"
#include "foundation/FileIO.h"
#include "platform/Clock.h"

namespace {

using namespace articletest;

struct Header {
  ARTICLE fields;
  std::string text;
};

Header MakeHeader(std::uint32_t date, const std::string& msgId, const std::string& subject = "subject",
                  const std::string& from = "someone@example.com", const std::string& refs = "") {
  Header h;
  std::memset(&h.fields, 0, sizeof h.fields);
  h.fields.date = date;
  h.fields.lines = 42;
  h.fields.bytes = 4200;
  h.fields.hash = Crc16(msgId.data(), msgId.size());
  h.fields.msgIdLen = static_cast<std::uint8_t>(msgId.size());
  h.fields.refsLen = static_cast<std::uint8_t>(refs.size());
  h.fields.subjectLen = static_cast<std::uint8_t>(subject.size());
  h.fields.fromLen = static_cast<std::uint8_t>(from.size());
  SubjectParse p;
  ParseSubject(subject, p);
  PartFields pf = OverviewPartFields(p);
  h.fields.flags = pf.flags;
  h.fields.part = pf.part;
  h.fields.parts = pf.parts;
  h.fields.root = pf.root;
  h.text = msgId + '\t' + refs + '\t' + subject + '\t' + from;
  return h;
}

class ArticleIndexTest : public TempDirTest {
protected:
  void Open(ArticleIndex& index, ExpiryLimits limits = {}, std::uint32_t stamp = 77) {
    index.Configure(5, "FILES", stamp, limits);
    ArticleIndex::Progress p = index.LoadBegin();
    while (p == ArticleIndex::More) p = index.LoadStep(0);
    ASSERT_EQ(p, ArticleIndex::Finished);
    ASSERT_TRUE(index.loaded);
  }
  ArticleIndex::InsertResult Add(ArticleIndex& index, std::uint32_t server, const Header& h) {
    ARTICLE f = h.fields;
    f.servers = server;
    return index.Insert(server, f, h.text);
  }
  static std::vector<std::uint32_t> Ids(ArticleIndex& index) {
    std::vector<std::uint32_t> ids;
    for (NodeRef r = index.Head(); r; r = index.Node(r)->next) ids.push_back(index.Node(r)->art.id);
    return ids;
  }
  void TextsOutliveTheirFile(bool mapped);
  const std::string data = "FILES/X0000005.DAT";
};

TEST_F(ArticleIndexTest, TheSameMessageFromThreeServersIsOneArticle) {
  ArticleIndex index;
  Open(index);
  Header h = MakeHeader(1000, "abc@host");
  auto first = Add(index, 0x40000000, h);
  EXPECT_TRUE(first.added);
  auto second = Add(index, 0x20000000, h);
  auto third = Add(index, 0x10000000, h);
  EXPECT_FALSE(second.added);
  EXPECT_TRUE(second.changed);
  EXPECT_EQ(third.node, first.node);
  EXPECT_EQ(first.node->art.servers, 0x70000000u);
  // The same server offering it again changes nothing.
  auto again = Add(index, 0x20000000, h);
  EXPECT_FALSE(again.added);
  EXPECT_FALSE(again.changed);
  EXPECT_EQ(index.NodeCount(), 1u);
  EXPECT_EQ(index.total, 1);
  // A different message-id with the same hash length and date is another article.
  Add(index, 0x40000000, MakeHeader(1000, "abd@host"));
  EXPECT_EQ(index.NodeCount(), 2u);
}

TEST_F(ArticleIndexTest, DuplicatesAreOnlyFoundAmongEqualDates) {
  ArticleIndex index;
  Open(index);
  Add(index, 0x40000000, MakeHeader(1000, "m@x"));
  // The same message-id with another date is kept as another article.
  auto other = Add(index, 0x20000000, MakeHeader(1001, "m@x"));
  EXPECT_TRUE(other.added);
  EXPECT_EQ(index.NodeCount(), 2u);
}

TEST_F(ArticleIndexTest, NodesStayInStoreOrderWhateverTheArrivalOrder) {
  ArticleIndex index;
  Open(index);
  const std::uint32_t dates[] = {500, 100, 900, 500, 300, 900, 50, 1000, 500};
  for (std::size_t i = 0; i < std::size(dates); ++i)
    Add(index, 0x40000000, MakeHeader(dates[i], "id" + std::to_string(i) + "@x"));
  ASSERT_EQ(index.NodeCount(), std::size(dates));
  const ARTICLE* prev = nullptr;
  for (NodeRef r = index.Head(); r; r = index.Node(r)->next) {
    const ARTICLE& a = index.Node(r)->art;
    if (prev) {
      EXPECT_TRUE(prev->date > a.date || (prev->date == a.date && prev->id > a.id))
          << prev->id << " before " << a.id;
    }
    prev = &a;
  }
  // Merging still works after the cursor has moved away.
  auto dup = Add(index, 0x20000000, MakeHeader(100, "id1@x"));
  EXPECT_FALSE(dup.added);
  EXPECT_EQ(dup.node->art.id, 2u);
}

// A binary post's parts share one Date: 200 000 of them, then every one
// again from a second server, merge into 200 000 articles in store order
// (a size a walk among equal dates could not finish).
TEST_F(ArticleIndexTest, ManyArticlesOfOneDateMergeAndStayInOrder) {
  ArticleIndex index;
  Open(index);
  constexpr int kParts = 200000;
  auto id = [](int n) { return "part" + std::to_string(n) + "@one.date"; };
  Add(index, 0x40000000, MakeHeader(5000, "older@x"));
  Add(index, 0x40000000, MakeHeader(6000, "newer@x"));
  for (int n = 0; n < kParts; ++n) ASSERT_TRUE(Add(index, 0x40000000, MakeHeader(5500, id(n))).added);
  for (int n = 0; n < kParts; n += 1) {
    auto again = Add(index, 0x20000000, MakeHeader(5500, id(n)));
    ASSERT_FALSE(again.added) << n;
    ASSERT_TRUE(again.changed) << n;
    ASSERT_EQ(again.node->art.id, static_cast<std::uint32_t>(n + 3));
  }
  EXPECT_EQ(index.NodeCount(), static_cast<std::size_t>(kParts) + 2);
  EXPECT_EQ(index.total, kParts + 2);
  std::vector<std::uint32_t> ids = Ids(index);
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(kParts) + 2);
  EXPECT_EQ(ids.front(), 2u) << "the newer date first";
  EXPECT_EQ(ids.back(), 1u) << "the older date last";
  for (std::size_t i = 1; i + 1 < ids.size(); ++i) ASSERT_EQ(ids[i], kParts + 3 - i) << "higher id first";
  for (NodeRef r = index.Node(index.Head())->next; r != index.Tail(); r = index.Node(r)->next)
    ASSERT_EQ(index.Node(r)->art.servers, 0x60000000u);
  // Found by id whatever its place.
  for (std::uint32_t n : {1u, 2u, 3u, 100003u, static_cast<std::uint32_t>(kParts + 2)})
    ASSERT_EQ(index.Find(n)->art.id, n);
  EXPECT_EQ(index.Find(kParts + 3), nullptr);
}

// Arrival orders that move the place of a new article back and forth across
// long runs of one date keep the store order and find every duplicate.
TEST_F(ArticleIndexTest, NewDatesAroundLongRunsOfOneDate) {
  ArticleIndex index;
  Open(index);
  std::vector<std::uint32_t> dates;
  for (int n = 0; n < 300; ++n) dates.push_back(1000);
  for (int n = 0; n < 300; ++n) dates.push_back(2000);
  for (std::uint32_t d : {1500u, 500u, 2500u, 1999u, 1001u, 999u, 2001u, 1500u, 3000u, 10u})
    dates.push_back(d);
  for (std::size_t i = 0; i < dates.size(); ++i)
    ASSERT_TRUE(Add(index, 0x40000000, MakeHeader(dates[i], "m" + std::to_string(i) + "@x")).added);
  const ARTICLE* prev = nullptr;
  std::size_t seen = 0;
  for (NodeRef r = index.Head(); r; r = index.Node(r)->next, ++seen) {
    const ARTICLE& a = index.Node(r)->art;
    if (prev) {
      ASSERT_TRUE(Newer(*prev, a)) << prev->id << " before " << a.id;
    }
    prev = &a;
  }
  EXPECT_EQ(seen, dates.size());
  for (std::size_t i = 0; i < dates.size(); ++i)
    ASSERT_FALSE(Add(index, 0x20000000, MakeHeader(dates[i], "m" + std::to_string(i) + "@x")).added) << i;
}

TEST_F(ArticleIndexTest, ABadDateBecomesNowWithTheFlag) {
  ArticleIndex index;
  Open(index);
  auto r = Add(index, 0x40000000, MakeHeader(0, "nodate@x"));
  EXPECT_EQ(r.node->art.date, static_cast<std::uint32_t>(kNow));
  EXPECT_TRUE(r.node->art.flags & ART_BAD_DATE);
}

TEST_F(ArticleIndexTest, AnArticleWithABadDateMergesByItsMessageIdWhenItArrivesAgainLater) {
  {
    ArticleIndex index;
    Open(index);
    ASSERT_TRUE(Add(index, 0x40000000, MakeHeader(0, "nodate@x")).added);
    platform::SetNowForTest(kNow + 5);
    // The same server sends it again (a re-fetched overview), another server too.
    EXPECT_FALSE(Add(index, 0x40000000, MakeHeader(0, "nodate@x")).added);
    const auto other = Add(index, 0x20000000, MakeHeader(0, "nodate@x"));
    EXPECT_FALSE(other.added);
    ASSERT_NE(other.node, nullptr);
    EXPECT_EQ(other.node->art.servers, 0x60000000u);
    EXPECT_EQ(other.node->art.date, static_cast<std::uint32_t>(kNow)) << "kept from its first arrival";
    // A readable date of that moment is another article.
    EXPECT_TRUE(Add(index, 0x40000000, MakeHeader(static_cast<std::uint32_t>(kNow), "nodate@x")).added);
    ASSERT_EQ(index.SaveNow(), 0);
  }
  platform::SetNowForTest(kNow + 60);
  ArticleIndex again;
  Open(again);
  EXPECT_FALSE(Add(again, 0x10000000, MakeHeader(0, "nodate@x")).added) << "after a reopen too";
  EXPECT_EQ(Ids(again).size(), 2u);
}

// An import computes the key ahead and asks for its slot lines before; the
// keyed calls must merge exactly as the plain ones, whatever came between
// a Knows and its Insert.
TEST_F(ArticleIndexTest, TheKeyedCallsMergeAsThePlainOnes) {
  struct Step {
    const char* what;
    std::uint32_t server;
    Header header;
    bool knowsFirst;  // Knows is asked before the Insert (kill rules judging)
    bool known;       // what Knows answers
    bool added;
  };
  const Step steps[] = {
      {"new", 0x40000000, MakeHeader(1000, "a@x"), true, false, true},
      {"the same from another server", 0x20000000, MakeHeader(1000, "a@x"), true, true, false},
      {"the same Message-ID, another date", 0x20000000, MakeHeader(1001, "a@x"), true, false, true},
      {"new, without Knows", 0x40000000, MakeHeader(1000, "b@x"), false, false, true},
      {"a bad date", 0x40000000, MakeHeader(0, "c@x"), true, false, true},
      {"the bad date again", 0x20000000, MakeHeader(0, "c@x"), true, true, false},
      {"another of that date", 0x40000000, MakeHeader(1000, "d@x"), true, false, true},
  };
  ArticleIndex keyed, plain;
  Open(keyed);
  keyed.Prefetch(ArticleIndex::IncomingKey(steps[0].header.fields, steps[0].header.text));  // before any lookup exists
  Open(plain);
  for (const Step& s : steps) {
    ARTICLE f = s.header.fields;
    f.servers = s.server;
    const std::uint32_t key = ArticleIndex::IncomingKey(f, s.header.text);
    keyed.Prefetch(key);
    if (s.knowsFirst) {
      EXPECT_EQ(keyed.Knows(f, s.header.text, key), s.known) << s.what;
      EXPECT_EQ(plain.Knows(f, s.header.text), s.known) << s.what;
    }
    const auto k = keyed.Insert(s.server, f, s.header.text, key);
    const auto p = plain.Insert(s.server, f, s.header.text);
    EXPECT_EQ(k.added, s.added) << s.what;
    EXPECT_EQ(p.added, s.added) << s.what;
    EXPECT_EQ(k.changed, p.changed) << s.what;
  }
  // A Knows whose header was killed, then another header's Insert: the
  // answer of the first is not taken for the second.
  const Header known = MakeHeader(1000, "a@x"), fresh = MakeHeader(1000, "e@x");
  ASSERT_TRUE(keyed.Knows(known.fields, known.text, ArticleIndex::IncomingKey(known.fields, known.text)));
  EXPECT_TRUE(keyed.Insert(0x40000000, fresh.fields, fresh.text, ArticleIndex::IncomingKey(fresh.fields, fresh.text)).added);
  EXPECT_TRUE(plain.Insert(0x40000000, fresh.fields, fresh.text).added);
  EXPECT_EQ(Ids(keyed), Ids(plain));
  ASSERT_EQ(keyed.SaveNow(), 0);
  ArticleIndex reopened;
  Open(reopened);
  for (const Step& s : steps)
    EXPECT_TRUE(reopened.Knows(s.header.fields, s.header.text, ArticleIndex::IncomingKey(s.header.fields, s.header.text)))
        << s.what << ", after a reopen";
}

TEST_F(ArticleIndexTest, MergeCasesOfDeletedHeadersAndBodies) {
  ArticleIndex index;
  Open(index);
  Header h = MakeHeader(2000, "merge@x");
  auto base = Add(index, 0x40000000, h);
  // A header a rule stores deleted deletes the article it merges into.
  Header del = h;
  del.fields.flags |= ART_DELETED;
  Add(index, 0x20000000, del);
  EXPECT_TRUE(base.node->art.flags & ART_DELETED);
  EXPECT_EQ(base.node->art.servers, 0x60000000u);
  EXPECT_EQ(index.deleted, 1);
  // A whole article (with a body file) restores it and takes the body.
  Header whole = h;
  whole.fields.file = 17;
  Add(index, 0x10000000, whole);
  EXPECT_FALSE(base.node->art.flags & ART_DELETED);
  EXPECT_EQ(base.node->art.file, 17u);
  EXPECT_EQ(index.deleted, 0);
  EXPECT_EQ(index.fetched, 1);
}

TEST_F(ArticleIndexTest, AWrittenStoreParsesRecordByRecord) {
  {
    ArticleIndex index;
    Open(index);
    Add(index, 0x40000000, MakeHeader(3000, "one@x", "holiday.jpg (03/12)", "a@b", "<r1@x>"));
    Add(index, 0x40000000, MakeHeader(1000, "two@x", "odd", "c@d"));
    Add(index, 0x20000000, MakeHeader(2000, "three@x", "even!", "e@ff"));
    index.Node(index.Head())->art.flags |= ART_SELECTED;  // list bits are stored too
    ASSERT_EQ(index.SaveNow(), 0);
    EXPECT_FALSE(index.SaveWanted());
  }
  std::uint32_t hdr[7];
  std::vector<FileRecord> recs = ParseArticleFile(data, hdr);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(hdr[2], 5u);  // group
  EXPECT_EQ(hdr[3], 4u);  // next id
  EXPECT_EQ(hdr[4], 3u);  // added
  EXPECT_TRUE(hdr[5] & HDR_SORTED);
  EXPECT_EQ(hdr[6], 77u);  // run stamp
  EXPECT_EQ(recs[0].text, "one@x\t<r1@x>\tholiday.jpg (03/12)\ta@b");
  EXPECT_EQ(recs[0].date, 3000u);
  EXPECT_EQ(recs[0].part, 3);
  EXPECT_EQ(recs[0].parts, 12);
  EXPECT_EQ(recs[0].root, Crc16("holiday.jpg (*/12)", 18));
  EXPECT_TRUE(recs[0].flags & ART_MULTIPART);
  EXPECT_FALSE(recs[0].flags & ART_DIRTY);
  EXPECT_EQ(recs[1].id, 3u);
  EXPECT_EQ(recs[1].servers, 0x20000000u);
  EXPECT_EQ(recs[2].text, "two@x\t\todd\tc@d");
  EXPECT_EQ(recs[2].lines, 42u);
  EXPECT_EQ(recs[2].bytes, 4200u);

  // Loading it again in the same run keeps the selection bit; another run clears it.
  ArticleIndex same;
  Open(same, {}, 77);
  EXPECT_TRUE(same.Node(same.Head())->art.flags & ART_SELECTED);
  EXPECT_EQ(Ids(same), (std::vector<std::uint32_t>{1, 3, 2}));
  ArticleIndex next;
  Open(next, {}, 78);
  EXPECT_FALSE(next.Node(next.Head())->art.flags & ART_SELECTED);
  EXPECT_EQ(next.header.nextId, 4u);
}

// A reopened store reads its texts from the file it loaded; they stay right
// while saves put new generations in its place (the loaded one becomes the
// backup, then goes) and read from there, for new headers that joined from
// the journal and hidden ones no file holds any more, and the files
// written hold them byte for byte.
// Texts are read from the mapped store file, or copied where the system
// cannot map it; either way they outlive the file they came from.
TEST_F(ArticleIndexTest, TextsReadFromTheLoadedFileOutliveItsReplacement) {
  for (const bool mapped : {true, false}) {
    SCOPED_TRACE(mapped ? "mapped" : "copied");
    NodeTexts::RefuseMappingsForTest(!mapped);
    DeleteFileIfPresent(data);
    DeleteFileIfPresent("FILES/X0000005.BAK");
    TextsOutliveTheirFile(mapped);
  }
  NodeTexts::RefuseMappingsForTest(false);
}

void ArticleIndexTest::TextsOutliveTheirFile(bool mapped) {
  const std::vector<Header> headers = {MakeHeader(3000, "one@x", "holiday.jpg (03/12)", "a@b", "<r1@x> <r2@x>"),
                                       MakeHeader(2000, "two@x", "odd", "c@d"),
                                       MakeHeader(1500, "gone@x", "dropped", "g@x"),
                                       MakeHeader(1000, "three@x", "", "", "")};
  auto texts = [](ArticleIndex& index) {
    std::vector<std::string> out;
    for (NodeRef r = index.Head(); r; r = index.Node(r)->next) {
      const ArticleNode& n = *index.Node(r);
      out.push_back(std::string(MessageIdOf(n)) + "|" + std::string(ReferencesOf(n)) + "|" +
                    std::string(SubjectOfArticle(n)) + "|" + std::string(FromOf(n)));
    }
    return out;
  };
  {
    ArticleIndex index;
    Open(index);
    for (const Header& h : headers) Add(index, 0x40000000, h);
    ASSERT_EQ(index.SaveNow(), 0);
  }
  std::vector<std::string> want = {"one@x|<r1@x> <r2@x>|holiday.jpg (03/12)|a@b", "two@x||odd|c@d",
                                   "gone@x||dropped|g@x", "three@x|||"};
  ArticleIndex index;
  Open(index);
  ASSERT_EQ(texts(index), want);
  if (!mapped) {
    // Copies: the bytes on disk changing under them leave them as they are.
    const std::vector<unsigned char> stored = ReadAll(data);
    WriteAll(data, std::string(1024, '\0') + std::string(stored.size() - 1024, 'z'));
    ASSERT_EQ(texts(index), want);
    WriteAll(data, std::string(stored.begin(), stored.end()));
  }
  Add(index, 0x20000000, MakeHeader(2500, "four@x", "new", "n@x"));
  ASSERT_EQ(index.SaveNow(), 0);  // into the journal
  index.Find(3)->art.flags |= ART_DISCARDED;  // "gone@x": left out of the next file
  for (int generation = 0; generation < 3; ++generation) {
    index.Node(index.Tail())->art.flags ^= ART_MARKED;
    index.header.flags |= HDR_REWRITE;
    ASSERT_EQ(index.SaveNow(), 0) << generation;
  }
  EXPECT_FALSE(FileExists("FILES/X0000005.JNL"));
  want.insert(want.begin() + 1, "four@x||new|n@x");
  EXPECT_EQ(texts(index), want);
  std::uint32_t hdr[7];
  const std::vector<FileRecord> recs = ParseArticleFile(data, hdr);
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0].text, "one@x\t<r1@x> <r2@x>\tholiday.jpg (03/12)\ta@b");
  EXPECT_EQ(recs[1].text, "four@x\t\tnew\tn@x");
  EXPECT_EQ(recs[3].text, "three@x\t\t\t");
  index.Release();
  ArticleIndex again;
  Open(again);
  want.erase(want.begin() + 3);
  EXPECT_EQ(texts(again), want);
}

// Another program cuts the store file short while its texts are read from
// it (a copy over it, a restore): the store neither ends nor writes texts it
// no longer has. The articles the file still holds are kept with their
// texts, the others dropped; the changed file is set aside and the backup
// stays as it was.
TEST_F(ArticleIndexTest, AStoreFileCutShortUnderItsTextsIsSetAsideAndWrittenAnew) {
  const std::string backup = "FILES/X0000005.BAK", aside = "FILES/X0000005.BAD";
  auto idOf = [](std::uint32_t id) { return "m" + std::to_string(id) + "@x"; };
  struct Case {
    const char* what;
    bool readFirst;   // the texts are read after the cut (zeros past it)
    bool duringSave;  // the cut comes while a save writes the whole store
  };
  const Case cases[] = {{"texts read after the cut", true, false},
                        {"saved without reading them", false, false},
                        {"cut while a whole new file is written", true, true}};
  int boxes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& f : {data, backup, aside}) DeleteFileIfPresent(f);
    {
      ArticleIndex index;
      Open(index);
      for (std::uint32_t n = 1; n <= 3000; ++n) Add(index, 0x40000000, MakeHeader(100000 - n, idOf(n), "subject " + std::to_string(n)));
      ASSERT_EQ(index.SaveNow(), 0);
      index.header.flags |= HDR_REWRITE;
      ASSERT_EQ(index.SaveNow(), 0);
    }
    const std::vector<unsigned char> backupBytes = ReadAll(backup);
    ArticleIndex index;
    Open(index);
    if (c.duringSave) {
      index.header.flags |= HDR_REWRITE;
      ASSERT_EQ(index.SaveBegin(), ArticleIndex::More);
      ASSERT_EQ(index.SaveStep(1), ArticleIndex::More) << "a deadline long past stops the save early";
    }
    ASSERT_EQ(::truncate(data.c_str(), FileSize(data) / 2), 0);
    if (c.readFirst) {
      std::size_t tabs = 0;  // three a text while it is there
      for (NodeRef r = index.Head(); r; r = index.Node(r)->next)
        for (const char ch : TextOf(*index.Node(r))) tabs += ch == '\t';
      EXPECT_GT(tabs, 3000u);
      EXPECT_LT(tabs, 6000u);
    }
    if (c.duringSave) {
      ArticleIndex::Progress p = ArticleIndex::More;
      while (p == ArticleIndex::More) p = index.SaveStep(0);
      ASSERT_EQ(p, ArticleIndex::Finished) << "the pass that read cut texts starts again from what is left";
    } else {
      ASSERT_FALSE(index.SaveWanted());
      ASSERT_EQ(index.FoldAtClose(), 0) << "the close finds the file changed and writes the store anew";
    }
    EXPECT_EQ(BoxesWith("was changed by another program"), ++boxes);
    EXPECT_TRUE(FileExists(aside));
    EXPECT_EQ(ReadAll(backup), backupBytes);
    const std::int32_t kept = index.total;
    EXPECT_GT(kept, 1000);
    EXPECT_LT(kept, 2000);
    index.Release();
    ArticleIndex again;
    Open(again);
    EXPECT_EQ(again.total, kept);
    for (NodeRef r = again.Head(); r; r = again.Node(r)->next) {
      const ArticleNode& n = *again.Node(r);
      ASSERT_EQ(std::string(MessageIdOf(n)), idOf(n.art.id));
      ASSERT_EQ(std::string(SubjectOfArticle(n)), "subject " + std::to_string(n.art.id));
    }
  }
}

TEST_F(ArticleIndexTest, ASingleChangeIsWrittenInPlace) {
  {
    ArticleIndex index;
    Open(index);
    Add(index, 0x40000000, MakeHeader(3000, "one@x"));
    Add(index, 0x40000000, MakeHeader(2000, "two@x"));
    ASSERT_EQ(index.SaveNow(), 0);
  }
  std::vector<unsigned char> before = ReadAll(data);
  ArticleIndex index;
  Open(index);
  ArticleNode* second = index.Node(index.Node(index.Head())->next);
  second->art.flags |= ART_MARKED;
  index.WriteRecord(second);
  index.CloseFile();
  EXPECT_FALSE(index.SaveWanted());
  std::vector<unsigned char> after = ReadAll(data);
  ASSERT_EQ(after.size(), before.size());
  std::vector<FileRecord> recs = ParseArticleFile(data);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_TRUE(recs[1].flags & ART_MARKED);
  // Only the 46 fixed bytes of that record changed.
  for (std::size_t i = 0; i < after.size(); ++i) {
    bool inRecord = i >= recs[1].offset + 2 && i < recs[1].offset + 48;
    if (!inRecord) {
      ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
}

TEST_F(ArticleIndexTest, PendingUpdatesAreWrittenInPlaceAtTheNextSave) {
  {
    ArticleIndex index;
    Open(index);
    Add(index, 0x40000000, MakeHeader(3000, "one@x"));
    // Older ones, so that one change is few enough to be written in place.
    for (int i = 0; i < 20; ++i) Add(index, 0x40000000, MakeHeader(2000 + static_cast<std::uint32_t>(i), "old" + std::to_string(i) + "@x"));
    ASSERT_EQ(index.SaveNow(), 0);
  }
  ArticleIndex index;
  Open(index);
  ArticleNode* n = index.Node(index.Head());
  n->art.flags |= ART_MARKED;
  index.DeferWrites(true);  // as while an import runs: left for the save
  index.WriteRecord(n);
  index.DeferWrites(false);
  ASSERT_TRUE(n->art.flags & ART_DIRTY);
  ASSERT_EQ(index.SaveNow(), 0);
  EXPECT_FALSE(n->art.flags & ART_DIRTY);
  EXPECT_FALSE(index.SaveWanted());
  EXPECT_FALSE(FileExists("FILES/X0000005.BAK")) << "an update in place makes no new generation";
  EXPECT_TRUE(ParseArticleFile(data).at(0).flags & ART_MARKED);
}

// A store file past 4 GiB: a sparse file holds a copy of the last record
// past 2^32, and the node is pointed at it, as loading such a file would.
TEST_F(ArticleIndexTest, ARecordPastFourGiBIsUpdatedWhereItLies) {
  std::vector<RawRecord> records;
  for (std::uint32_t i = 0; i < 20; ++i) records.push_back({20 - i, 0, 0, 5000 - i, "r" + std::to_string(i) + "@x", "", "s", "f"});
  WriteRawArticleFile(data, 259, HDR_SORTED, 77, records);
  const FileRecord last = ParseArticleFile(data).back();
  const std::uint64_t low = last.offset, high = (std::uint64_t{1} << 32) + low;
  auto fixedAt = [&](std::uint64_t at) {
    ARTICLE a{};
    const int fd = ::open(LocalPath(data).c_str(), O_RDONLY);
    EXPECT_EQ(::pread(fd, &a, kArticleFixedSize, static_cast<off_t>(at + 2)), kArticleFixedSize);
    ::close(fd);
    return a;
  };
  {
    std::vector<unsigned char> bytes = ReadAll(data);
    const int fd = ::open(LocalPath(data).c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(fd, bytes.data() + low, 48 + 2, static_cast<off_t>(high)), 50);
    struct stat st;
    ASSERT_EQ(::fstat(fd, &st), 0);
    ::close(fd);
    if (st.st_blocks > 2048) GTEST_SKIP() << "this file system does not keep sparse files";
  }
  ArticleIndex index;
  Open(index);
  ArticleNode* node = index.Find(last.id);
  ASSERT_NE(node, nullptr);
  node->offset = high;
  node->art.flags |= ART_MARKED;
  index.WriteRecord(node);  // at once
  index.CloseFile();
  node->art.flags |= ART_DECODED;
  index.DeferWrites(true);  // at the next save
  index.WriteRecord(node);
  index.DeferWrites(false);
  ASSERT_EQ(index.SaveNow(), 0);
  EXPECT_FALSE(FileExists("FILES/X0000005.BAK")) << "written in place";
  EXPECT_EQ(fixedAt(high).flags & (ART_MARKED | ART_DECODED), ART_MARKED | ART_DECODED);
  EXPECT_EQ(fixedAt(high).id, last.id);
  EXPECT_EQ(fixedAt(low).flags & (ART_MARKED | ART_DECODED), 0u) << "not 4 GiB lower";
}

TEST_F(ArticleIndexTest, AFileThatIsNotSortedIsSortedAfterLoading) {
  WriteRawArticleFile(data, 259, 0, 77,
                      {{1, 0, 0, 100, "a@x", "", "s1", "f"}, {2, 0, 0, 300, "b@x", "", "s2", "f"},
                       {3, 0, 0, 200, "c@x", "", "s3", "f"}});
  ArticleIndex index;
  Open(index);
  EXPECT_EQ(Ids(index), (std::vector<std::uint32_t>{2, 3, 1}));
  EXPECT_TRUE(index.header.flags & HDR_SORTED);
  EXPECT_EQ(BoxesWith("PANIC"), 0);
}

TEST_F(ArticleIndexTest, AFileClaimingOrderThatIsOutOfOrderWarnsAndLoads) {
  WriteRawArticleFile(data, 259, HDR_SORTED, 77,
                      {{1, 0, 0, 100, "a@x", "", "s1", "f"}, {2, 0, 0, 300, "b@x", "", "s2", "f"}});
  ArticleIndex index;
  Open(index);
  EXPECT_EQ(BoxesWith("Warning PANIC 1 55"), 1);
  EXPECT_EQ(Ids(index), (std::vector<std::uint32_t>{2, 1}));
  // The merge search works on the repaired order.
  Header dup = MakeHeader(100, "a@x", "s1", "f");
  ARTICLE f = dup.fields;
  EXPECT_FALSE(index.Insert(0x20000000, f, dup.text).added);
}

TEST_F(ArticleIndexTest, AVersionZeroFileIsReadAndRewrittenInTheCurrentLayout) {
  WriteRawArticleFile(data, 256, HDR_SORTED, 77,
                      {{2, 0, 0, 300, "b@x", "<r@x>", "pic.gif (2/3)", "f"},
                       {1, 0, 0, 100, "a@x", "", "odd length", "fx"}});
  ArticleIndex index;
  Open(index);
  ASSERT_EQ(index.NodeCount(), 2u);
  const ARTICLE& a = index.Node(index.Head())->art;
  EXPECT_EQ(std::string(SubjectOfArticle(*index.Node(index.Head()))), "pic.gif (2/3)");
  EXPECT_EQ(a.root, Crc16("pic.gif (*/3)", 13)) << "root recomputed";
  EXPECT_EQ(a.hash, Crc16("b@x", 3)) << "hash recomputed";
  EXPECT_TRUE(index.header.flags & HDR_REWRITE);
  ASSERT_EQ(index.SaveNow(), 0);
  std::vector<FileRecord> recs = ParseArticleFile(data);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].text, "a@x\t\todd length\tfx");
}

TEST_F(ArticleIndexTest, ExpiryAtLoad) {
  const std::uint32_t day = 86400, now = static_cast<std::uint32_t>(kNow);
  WriteAll("FILES/F0000009.TXT", "body");
  WriteRawArticleFile(data, 259, HDR_SORTED, 77,
                      {{9, 0, 0, now - 1 * day, "fresh3@x", "", "s", "f"},
                       {8, 0, 0, now - 1 * day, "fresh2@x", "", "s", "f"},
                       {7, 0, 0, now - 1 * day, "fresh1@x", "", "s", "f"},
                       {6, 0, 0, now - 1 * day, "fresh@x", "", "s", "f"},
                       {5, 0, 9, now - 4 * day, "read@x", "", "s", "f"},
                       {4, 0, 0, now - 6 * day, "unread@x", "", "s", "f"},
                       {3, ART_DELETED, 0, now - 12 * day, "gone@x", "", "s", "f"},
                       {2, ART_KILLED, 0, now - 13 * day, "killed@x", "", "s", "f"},
                       {1, 0, 0, now - 20 * day, "olderstill@x", "", "s", "f"}});
  ArticleIndex index;
  Open(index, MakeExpiryLimits(kNow, 10, 5, 3));
  // Unread older than 5 days: deleted; read older than 3: body gone, deleted;
  // deleted older than 10 and killed ones: dropped.
  EXPECT_EQ(Ids(index), (std::vector<std::uint32_t>{9, 8, 7, 6, 5, 4}));
  EXPECT_EQ(index.dropped, 3);
  EXPECT_EQ(index.deleted, 2);
  EXPECT_FALSE(FileExists("FILES/F0000009.TXT"));
  EXPECT_EQ(index.Find(5)->art.file, 0u);
  // Three dropped of six kept: not more than half, so no full rewrite is
  // asked for, but the expired records are marked to be written.
  EXPECT_FALSE(index.header.flags & HDR_REWRITE);
  EXPECT_TRUE(index.header.flags & HDR_UPDATES_PENDING);
  ASSERT_EQ(index.SaveNow(), 0);
  int checked = 0;
  for (const FileRecord& r : ParseArticleFile(data)) {
    if (r.id == 5 || r.id == 4) {
      EXPECT_TRUE(r.flags & ART_DELETED) << r.id;
      EXPECT_EQ(r.file, 0u);
      ++checked;
    }
  }
  EXPECT_EQ(checked, 2);
}

TEST_F(ArticleIndexTest, DroppingMoreThanHalfRewritesTheFile) {
  WriteRawArticleFile(data, 259, HDR_SORTED, 77,
                      {{3, 0, 0, 300, "keep@x", "", "s", "f"}, {2, ART_PURGED, 0, 200, "p@x", "", "s", "f"},
                       {1, ART_PURGED, 0, 100, "q@x", "", "s", "f"}});
  ArticleIndex index;
  Open(index);
  EXPECT_TRUE(index.header.flags & HDR_REWRITE);
  ASSERT_EQ(index.SaveNow(), 0);
  EXPECT_EQ(ParseArticleFile(data).size(), 1u);
  EXPECT_TRUE(FileExists("FILES/X0000005.BAK"));
}

// A killed article is kept on file, hidden, so that the next header fetch does
// not bring it back; it leaves with the deleted articles' expiry.
TEST_F(ArticleIndexTest, KilledArticlesStayOnFileHiddenUntilTheyExpire) {
  {
    ArticleIndex index;
    Open(index);
    auto a = Add(index, 0x40000000, MakeHeader(300, "a@x"));
    Add(index, 0x40000000, MakeHeader(200, "b@x"));
    index.MarkDeleted(a.node);
    index.MarkKilled(a.node);
    index.header.flags |= HDR_REWRITE;
    ASSERT_EQ(index.SaveNow(), 0);
    EXPECT_FALSE(a.node->art.flags & ART_PURGED);
    std::vector<FileRecord> recs = ParseArticleFile(data);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(index.total, 1);
  }
  ArticleIndex again;
  Open(again);
  EXPECT_EQ(again.total, 1);
  auto back = Add(again, 0x40000000, MakeHeader(300, "a@x"));
  EXPECT_TRUE(IsHidden(back.node->art)) << "its line arrived again";
  EXPECT_EQ(again.total, 1);
}

TEST_F(ArticleIndexTest, ABadHeaderOffersTheBackup) {
  WriteRawArticleFile(data, 259, HDR_SORTED, 77, {{1, 0, 0, 100, "a@x", "", "s", "f"}}, 0x12345678);
  WriteRawArticleFile("FILES/X0000005.BAK", 259, HDR_SORTED, 77, {{1, 0, 0, 100, "bak@x", "", "s", "f"}});
  ArticleIndex index;
  index.Configure(5, "FILES", 77, {});
  EXPECT_EQ(index.LoadBegin(), ArticleIndex::Failed);
  EXPECT_EQ(BoxesWith("ARTICLES file signature invalid"), 1);
  EXPECT_EQ(BoxesWith("Warning PANIC 1 52"), 1);
  // Restored without a question whose default would lose the store.
  ASSERT_TRUE(index.OfferBackup());
  EXPECT_EQ(BoxesWith("was restored; the damaged file is kept as FILES/X0000005.BAD"), 1);
  EXPECT_TRUE(FileExists("FILES/X0000005.BAD"));
  ArticleIndex::Progress p = index.LoadBegin();
  while (p == ArticleIndex::More) p = index.LoadStep(0);
  ASSERT_EQ(p, ArticleIndex::Finished);
  EXPECT_EQ(std::string(MessageIdOf(*index.Node(index.Head()))), "bak@x");
}

TEST_F(ArticleIndexTest, DamagedFilesFailWithoutEndingTheProgram) {
  struct Damage {
    const char* what;
    std::uint32_t version;
    bool terminator;
    std::size_t cut;     // bytes removed from the end
    const char* shown;   // what the user is told
  };
  // One record of 48 + 16 bytes at 1024, then the terminator.
  const Damage cases[] = {
      {"no terminator", 259, false, 0, "is damaged: the file ends at offset 1088 without the record that ends the list."},
      {"cut inside a record", 259, true, 60, "is damaged: the record at offset 1024 is cut short: the file ends after 52 of its 64 bytes."},
      {"cut inside its length", 259, true, 111, "is damaged: the record at offset 1024 is cut short: the file ends inside its length."},
      {"unknown record layout", 0x0104, true, 0, nullptr}};
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    ui.host.asked.clear();
    WriteRawArticleFile(data, d.version, HDR_SORTED, 77, {{1, 0, 0, 100, "a@x", "", "subject", "f"}}, 0xFADEC0D0,
                        d.terminator);
    if (d.cut) {
      std::vector<unsigned char> b = ReadAll(data);
      b.resize(b.size() - d.cut);
      WriteAll(data, std::string(b.begin(), b.end()));
    }
    ArticleIndex index;
    index.Configure(5, "FILES", 77, {});
    ArticleIndex::Progress p = index.LoadBegin();
    while (p == ArticleIndex::More) p = index.LoadStep(0);
    EXPECT_EQ(p, ArticleIndex::Failed);
    EXPECT_FALSE(index.OfferBackup());  // no backup: the store stays unloaded
    EXPECT_FALSE(index.loaded);
    if (d.shown) {
      EXPECT_EQ(BoxesWith(std::string("The article file ") + data + " " + d.shown), 1);
      EXPECT_EQ(BoxesWith("Success"), 0);
    }
  }
  // A text length beyond 1024 is a damaged record too.
  std::string raw(1024, '\0');
  std::uint32_t h[7] = {0xFADEC0D0, 259, 5, 2, 1, HDR_SORTED, 77};
  std::memcpy(raw.data(), h, sizeof h);
  raw += std::string("\x02\x08", 2) + std::string(46 + 2050, 'x');
  WriteAll(data, raw);
  ArticleIndex index;
  index.Configure(5, "FILES", 77, {});
  ArticleIndex::Progress p = index.LoadBegin();
  while (p == ArticleIndex::More) p = index.LoadStep(0);
  EXPECT_EQ(p, ArticleIndex::Failed);
  EXPECT_EQ(BoxesWith("Warning PANIC 1 73"), 1);
  EXPECT_FALSE(index.OfferBackup());
  EXPECT_EQ(BoxesWith("damaged: the record at offset 1024 gives a text length of 2050, more than 1024."), 1);
}

// What a store holds, in store order, with its counters.
struct Snapshot {
  std::vector<std::string> rows;
  std::int32_t total = 0, deleted = 0, fetched = 0;
  std::uint32_t nextId = 0;
  bool operator==(const Snapshot&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Snapshot& s) {
  out << s.rows.size() << " rows, total " << s.total << " deleted " << s.deleted << " fetched " << s.fetched
      << " next " << s.nextId;
  for (const std::string& row : s.rows) out << "\n  " << row;
  return out;
}
Snapshot Take(ArticleIndex& index) {
  Snapshot s;
  for (NodeRef r = index.Head(); r; r = index.Node(r)->next) {
    const ARTICLE& a = index.Node(r)->art;
    if (IsHidden(a)) continue;
    s.rows.push_back(std::to_string(a.id) + " " + std::to_string(a.date) + " " + std::to_string(a.flags & ~ART_DIRTY) +
                     " " + std::to_string(a.servers) + " " + std::to_string(a.file) + " " + std::string(MessageIdOf(*index.Node(r))));
  }
  s.total = index.total;
  s.deleted = index.deleted;
  s.fetched = index.fetched;
  s.nextId = index.header.nextId;
  return s;
}

// A store of 400 articles whose next saves go into the journal.
class JournalTest : public ArticleIndexTest {
protected:
  void Build(ArticleIndex& index) {
    Open(index);
    for (int n = 0; n < 400; ++n)
      Add(index, 0x40000000, MakeHeader(10000 + static_cast<std::uint32_t>(n / 3), "base" + std::to_string(n) + "@x"));
    ASSERT_EQ(index.SaveNow(), 0);
    ASSERT_FALSE(FileExists(journal));
  }
  // Changes that a save puts into the journal: new articles before, among
  // and after the stored ones, a merge and a flag change; and, written in
  // place, a merge into a stored one.
  void Change(ArticleIndex& index, int round, bool touchStored = true) {
    const std::string tag = std::to_string(round);
    Add(index, 0x40000000, MakeHeader(20000 + round, "newest" + tag + "@x"));
    Add(index, 0x40000000, MakeHeader(10050, "among" + tag + "@x"));
    Add(index, 0x40000000, MakeHeader(500 + round, "oldest" + tag + "@x"));
    if (touchStored)
      Add(index, 0x20000000, MakeHeader(10000 + static_cast<std::uint32_t>(round), "base" + std::to_string(3 * round) + "@x"));
    ArticleNode* among = Add(index, 0x20000000, MakeHeader(10050, "among" + tag + "@x")).node;
    among->art.flags |= ART_MARKED;
    index.WriteRecord(among);
    index.CloseFile();
  }
  const std::string journal = "FILES/X0000005.JNL";
};

TEST_F(JournalTest, SavesAppendWhatChangedAndAReopenReplaysIt) {
  ArticleIndex index;
  Build(index);
  const std::int64_t storeSize = FileSize(data);
  for (int round = 1; round <= 3; ++round) {
    Change(index, round);
    ASSERT_EQ(index.SaveNow(), 0);
    EXPECT_FALSE(index.SaveWanted());
  }
  EXPECT_EQ(FileSize(data), storeSize) << "the store file keeps its records; changes of stored ones go in place";
  EXPECT_FALSE(FileExists("FILES/X0000005.BAK")) << "no new generation";
  ASSERT_TRUE(FileExists(journal));
  EXPECT_LT(FileSize(journal), storeSize / 4);
  EXPECT_EQ(ParseArticleFile(data).size(), 400u);

  ArticleIndex again;
  Open(again);
  EXPECT_EQ(Take(again), Take(index));
  EXPECT_EQ(again.header.nextId, 410u);
  // What the journal brought merges and is found like the rest.
  EXPECT_FALSE(Add(again, 0x10000000, MakeHeader(10050, "among2@x")).added);
  EXPECT_EQ(again.Find(again.header.nextId - 2)->art.date, 10050u);
  // A change of an article that came from the journal goes there again.
  ArticleNode* newest = again.Find(again.header.nextId - 3);
  ASSERT_EQ(std::string(MessageIdOf(*newest)), "newest3@x");
  newest->art.flags |= ART_MARKED;
  again.WriteRecord(newest);
  ASSERT_EQ(again.SaveNow(), 0);
  ArticleIndex third;
  Open(third);
  EXPECT_EQ(Take(third), Take(again));
}

// A save cut short leaves a tail that loading drops; the next save writes
// over it.
TEST_F(JournalTest, ACutOrDamagedLastBatchIsDroppedAndWrittenOver) {
  struct Damage {
    const char* what;
    std::int64_t cut;   // bytes taken off the end (-1: none)
    std::int64_t flip;  // byte of the last batch changed, from its start (-1: none)
    bool garbage;       // bytes added after it
    bool lastStands;    // the last batch still loads
  };
  const Damage cases[] = {{"one byte short", 1, -1, false, false},
                          {"only its head", -2, -1, false, false},
                          {"inside its head", -3, -1, false, false},
                          {"a record byte changed", -1, 30, false, false},
                          {"its length changed", -1, 5, false, false},
                          {"garbage after a whole batch", -1, -1, true, true}};
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    DeleteFileIfPresent(data);
    DeleteFileIfPresent(journal);
    Snapshot before, after;
    std::int64_t firstEnd = 0;
    {
      ArticleIndex index;
      Build(index);
      Change(index, 1);
      ASSERT_EQ(index.SaveNow(), 0);
      before = Take(index);
      firstEnd = FileSize(journal);
      Change(index, 2, false);
      ASSERT_EQ(index.SaveNow(), 0);
      after = Take(index);
    }
    std::vector<unsigned char> bytes = ReadAll(journal);
    if (d.cut == -2) bytes.resize(static_cast<std::size_t>(firstEnd) + 24);
    if (d.cut == -3) bytes.resize(static_cast<std::size_t>(firstEnd) + 10);
    if (d.cut > 0) bytes.resize(bytes.size() - static_cast<std::size_t>(d.cut));
    if (d.flip >= 0) bytes[static_cast<std::size_t>(firstEnd + d.flip)] ^= 0x40;
    if (d.garbage) bytes.insert(bytes.end(), 100, 0x5A);
    WriteAll(journal, std::string(bytes.begin(), bytes.end()));

    ArticleIndex index;
    Open(index);
    const Snapshot loaded = Take(index);
    EXPECT_EQ(loaded, d.lastStands ? after : before);
    Change(index, 7);
    ASSERT_EQ(index.SaveNow(), 0);
    const Snapshot saved = Take(index);
    ArticleIndex again;
    Open(again);
    EXPECT_EQ(Take(again), saved) << "the next batch follows the whole ones";
  }
}

TEST_F(JournalTest, AJournalPastItsShareGoesIntoANewStoreFile) {
  ArticleIndex index;
  Build(index);
  Change(index, 1);
  ASSERT_EQ(index.SaveNow(), 0);
  ASSERT_TRUE(FileExists(journal));
  // Enough new articles to pass a quarter of the store file.
  for (int n = 0; n < 150; ++n) Add(index, 0x40000000, MakeHeader(30000 + static_cast<std::uint32_t>(n), "more" + std::to_string(n) + "@x"));
  ASSERT_EQ(index.SaveNow(), 0);
  EXPECT_FALSE(FileExists(journal));
  EXPECT_TRUE(FileExists("FILES/X0000005.BAK"));
  EXPECT_EQ(ParseArticleFile(data).size(), 553u);
  ArticleIndex again;
  Open(again);
  EXPECT_EQ(Take(again), Take(index));
}

// The journal is removed only once the new store file has its name; one
// left by a crash in between holds the latest state of what it names, so
// replaying it over the new file changes nothing.
TEST_F(JournalTest, AJournalLeftBesideANewStoreFileChangesNothing) {
  ArticleIndex index;
  Build(index);
  Change(index, 1);
  ASSERT_EQ(index.SaveNow(), 0);
  // Changed again after the journal took it: the new file has the later state.
  ArticleNode* among = index.Find(index.header.nextId - 2);
  ASSERT_EQ(std::string(MessageIdOf(*among)), "among1@x");
  index.MarkDeleted(among);
  index.WriteRecord(among);
  index.header.flags |= HDR_REWRITE;
  ASSERT_EQ(index.SaveBegin(), ArticleIndex::More);
  ASSERT_EQ(index.SaveStep(0), ArticleIndex::More) << "the changes went into the journal first";
  const std::vector<unsigned char> left = ReadAll(journal);
  ASSERT_EQ(index.SaveStep(0), ArticleIndex::Finished);
  EXPECT_FALSE(FileExists(journal));
  WriteAll(journal, std::string(left.begin(), left.end()));
  ArticleIndex again;
  Open(again);
  EXPECT_EQ(Take(again), Take(index));
  EXPECT_TRUE(again.Find(among->art.id)->art.flags & ART_DELETED);
}

// A save visits only the records changed since the last one; what changes
// while it runs, or what a failed save could not write, is left for the next.
TEST_F(JournalTest, ChangesDuringASaveOrLeftByAFailedOneReachTheNextSave) {
  ArticleIndex index;
  Open(index);
  for (int n = 0; n < 4000; ++n)
    Add(index, 0x40000000, MakeHeader(10000 + static_cast<std::uint32_t>(n / 3), "base" + std::to_string(n) + "@x"));
  ASSERT_EQ(index.SaveNow(), 0);
  for (int n = 0; n < 600; ++n)
    Add(index, 0x40000000, MakeHeader(20000 + static_cast<std::uint32_t>(n), "new" + std::to_string(n) + "@x"));
  ArticleNode* stored = index.Node(index.Tail());
  ASSERT_EQ(index.SaveBegin(), ArticleIndex::More);
  ASSERT_EQ(index.SaveStep(1), ArticleIndex::More) << "a deadline long past stops the save early";
  // The oldest new one was written first; it and a stored one change now.
  ArticleNode* oldestNew = index.Find(4001);
  ASSERT_FALSE(oldestNew->art.flags & ART_DIRTY);
  index.DeferWrites(true);
  oldestNew->art.flags |= ART_MARKED;
  index.WriteRecord(oldestNew);
  stored->art.flags |= ART_MARKED;
  index.WriteRecord(stored);
  Add(index, 0x40000000, MakeHeader(30000, "during@x"));
  index.DeferWrites(false);
  ArticleIndex::Progress p = ArticleIndex::More;
  while (p == ArticleIndex::More) p = index.SaveStep(0);
  ASSERT_EQ(p, ArticleIndex::Finished);
  EXPECT_TRUE(index.SaveWanted());
  // The next save cannot create the journal (a directory has its name).
  const std::int64_t journalBefore = FileSize(journal);
  const std::vector<unsigned char> keep = ReadAll(journal);
  DeleteFileIfPresent(journal);
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(journal)));
  EXPECT_EQ(index.SaveNow(), 1);
  ASSERT_TRUE(QDir().rmdir(QString::fromStdString(journal)));
  WriteAll(journal, std::string(keep.begin(), keep.end()));
  ASSERT_EQ(index.SaveNow(), 0);
  EXPECT_FALSE(index.SaveWanted());
  EXPECT_GT(FileSize(journal), journalBefore);
  EXPECT_FALSE(FileExists("FILES/X0000005.BAK")) << "all of it went into the journal and in place";
  ArticleIndex again;
  Open(again);
  EXPECT_EQ(Take(again), Take(index));
  EXPECT_TRUE(again.Find(4001)->art.flags & ART_MARKED);
  EXPECT_TRUE(again.Node(again.Tail())->art.flags & ART_MARKED);
}

// The batches of one journal, as loading checks them: their record bytes.
std::vector<std::uint32_t> JournalBatches(const std::vector<unsigned char>& j) {
  std::vector<std::uint32_t> out;
  for (std::size_t at = sizeof(JOURNALHDR); at + sizeof(JOURNALBATCH) <= j.size();) {
    JOURNALBATCH b;
    std::memcpy(&b, j.data() + at, sizeof b);
    if (b.mark != kJournalBatchMark) break;
    out.push_back(b.bytes);
    at += sizeof b + b.bytes;
  }
  return out;
}

// A pass that puts every change into the journal before a new store file
// closes its batch at the limit and goes on in a new one (a batch's length
// is 32 bits); a crash before the new file takes its name replays them all.
TEST_F(JournalTest, APassPastTheBatchLimitSplitsIntoBatchesThatAllReplay) {
  constexpr std::int64_t kLimit = 64 * 1024;
  struct Limit {
    Limit() { ArticleIndex::SetJournalLimitForTest(kLimit); }
    ~Limit() { ArticleIndex::SetJournalLimitForTest(std::int64_t{1} << 30); }
  } limit;
  ArticleIndex index;
  Open(index);
  for (int n = 0; n < 6000; ++n)
    Add(index, 0x40000000, MakeHeader(10000 + static_cast<std::uint32_t>(n / 3), "base" + std::to_string(n) + "@x"));
  ASSERT_EQ(index.SaveNow(), 0);
  Change(index, 1);
  ASSERT_EQ(index.SaveNow(), 0);
  ASSERT_TRUE(FileExists(journal));
  const std::vector<unsigned char> storeBefore = ReadAll(data);
  // Far more than one batch's worth of changes: new articles and flags.
  for (int n = 0; n < 3000; ++n)
    Add(index, 0x40000000, MakeHeader(30000 + static_cast<std::uint32_t>(n), "more" + std::to_string(n) + "@x"));
  for (NodeRef r = index.Head(); r; r = index.Node(r)->next) {
    ArticleNode* node = index.Node(r);
    if (node->art.id % 2 == 0) continue;
    node->art.flags |= ART_MARKED;
    index.WriteRecord(node);
  }
  index.CloseFile();
  index.header.flags |= HDR_REWRITE;
  ASSERT_EQ(index.SaveBegin(), ArticleIndex::More);
  ASSERT_EQ(index.SaveStep(0), ArticleIndex::More) << "the changes went into the journal first";
  const std::vector<unsigned char> left = ReadAll(journal);
  const std::vector<std::uint32_t> batches = JournalBatches(left);
  ASSERT_GE(batches.size(), 4u);
  std::size_t bytes = sizeof(JOURNALHDR);
  for (std::uint32_t b : batches) {
    EXPECT_LT(b, kLimit + 65536 + 2 * kArticleMaxText) << "a batch closes at the first flush past the limit";
    bytes += sizeof(JOURNALBATCH) + b;
  }
  EXPECT_EQ(bytes, left.size()) << "every batch checks whole";
  ASSERT_EQ(index.SaveStep(0), ArticleIndex::Finished);
  const Snapshot saved = Take(index);
  index.Release();
  // A crash before the new file took its name: the old one and the journal.
  WriteAll(data, std::string(storeBefore.begin(), storeBefore.end()));
  WriteAll(journal, std::string(left.begin(), left.end()));
  ArticleIndex again;
  Open(again);
  EXPECT_EQ(Take(again), saved);
}

TEST_F(JournalTest, AtCloseAJournalPastASmallerShareIsFolded) {
  ArticleIndex index;
  Build(index);
  Change(index, 1);
  ASSERT_EQ(index.SaveNow(), 0);
  EXPECT_EQ(index.FoldAtClose(), 0);
  EXPECT_TRUE(FileExists(journal)) << "a small journal stays";
  for (int n = 0; n < 40; ++n) Add(index, 0x40000000, MakeHeader(30000 + static_cast<std::uint32_t>(n), "more" + std::to_string(n) + "@x"));
  ASSERT_EQ(index.SaveNow(), 0);
  ASSERT_TRUE(FileExists(journal));
  EXPECT_EQ(index.FoldAtClose(), 0);
  EXPECT_FALSE(FileExists(journal));
  EXPECT_EQ(ParseArticleFile(data).size(), 443u);
}

TEST_F(ArticleIndexTest, DeleteAllRemovesBodiesAndBothFiles) {
  ArticleIndex index;
  Open(index);
  Header h = MakeHeader(100, "a@x");
  h.fields.file = 3;
  WriteAll("FILES/F0000003.TXT", "body");
  Add(index, 0x40000000, h);
  ASSERT_EQ(index.SaveNow(), 0);
  index.header.flags |= HDR_REWRITE;
  ASSERT_EQ(index.SaveNow(), 0);
  ASSERT_TRUE(FileExists("FILES/X0000005.BAK"));
  EXPECT_EQ(index.DeleteAll(), 0);
  EXPECT_FALSE(FileExists("FILES/F0000003.TXT"));
  EXPECT_FALSE(FileExists(data));
  EXPECT_FALSE(FileExists("FILES/X0000005.BAK"));
  EXPECT_FALSE(FileExists("FILES/X0000005.JNL"));
}

}  // namespace
