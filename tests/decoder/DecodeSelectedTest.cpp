// The group table first: its records use a name that Qt's headers define as a macro.
#include "servers/GroupTable.h"

#include <gtest/gtest.h>

#include <QDir>

#include <memory>
#include <string>

#include "articles/Articles.h"
#include "articles/ArticleServices.h"
#include "decoder/DecodeSelected.h"
#include "DecodeHarness.h"
#include "platform/Clock.h"

namespace {

using namespace decodetest;

constexpr std::uint32_t kServer = 0x40000000;

// Asks of the communications manager are only recorded.
class NoServices : public ArticleServices {
public:
  // The object registers itself on construction and clears the registration on destruction, so the
  // global pointer does not outlive it.
  NoServices() { SetArticleServices(this); }
  ~NoServices() override { SetArticleServices(nullptr); }
  // Only the id is kept, in the order of the calls. That order is not part of what the tests
  // promise, so they sort before comparing.
  void QueueArticle(std::uint32_t, std::int32_t, std::uint32_t id, int) override { fetched.push_back(id); }
  std::uint32_t ExcludedServers() override { return 0; }
  void QueueSearch(std::int32_t, std::uint32_t, int, const std::string&, const std::uint8_t (&)[32]) override {}
  void QueuePost(std::int32_t) override {}
  void DecodeArticle(std::int32_t, std::uint32_t) override {}
  std::vector<std::uint32_t> fetched;
};

// The decoder's access to one store that the test owns.
class OneStore : public StoreDecodeArticles {
public:
  // Keeps a reference and owns nothing: the store must live as long as the decoder can call in
  // here.
  explicit OneStore(Articles& store) : store(store) {}
  std::string GroupName(int) override { return "alt.binaries.test"; }
  DecodeSettings GroupSettings(int) override { return DecodeSettings(); }
  std::string DecodeBaseDirectory() override { return "OUT"; }

protected:
  // The group number is ignored, so whatever group a job names leads to the one store under test.
  Articles* Store(int) override { return &store; }
  void Done(int) override {}

private:
  Articles& store;
};

class DecodeSelectedTest : public ::testing::Test {
protected:
  // The change of directory comes first because the paths used here, "FILES" and "OUT", are
  // relative. Made later, the store and decoder would work in the directory the test run started
  // from.
  void SetUp() override {
    previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    QDir().mkpath("FILES");
    // This is 14 Nov 2023 22:13:20 GMT, next to the dates that Import writes, so the articles' age
    // does not depend on the day the tests run.
    platform::SetNowForTest(1700000000);
    store = std::make_unique<Articles>(5);
    store->RunToIdle();
    access = std::make_unique<OneStore>(*store);
    decoder = std::make_unique<Decoder>(*access);
    decoder->onError = [this](int code, const std::string&) { errors.push_back(code); };
  }
  // The decoder goes first because it reaches the store through `access`. The old directory is
  // restored here, before the fixture's members die, so that `tmp` is not the current directory
  // when it is removed.
  void TearDown() override {
    decoder.reset();
    store.reset();
    platform::ClearNowForTest();
    QDir::setCurrent(previous);
  }
  // Overview lines for articles 1..n with these subjects, then a body for
  // each id in `withBody`.
  void Import(const std::vector<std::string>& subjects) {
    std::string lines;
    // Numbering starts at 1, so subjects[0] becomes article 1. The tests then use these numbers as
    // store ids.
    for (std::size_t i = 0; i < subjects.size(); ++i)
      lines += std::to_string(i + 1) + "\t" + subjects[i] + "\tposter@example.com\t14 Nov 2023 22:13:" +
               std::to_string(10 + i) + " GMT\t<m" + std::to_string(i + 1) + "@x>\t\t12345\t100\n";
    // The 42 in the file name must agree with the 42 passed to ImportOverview below.
    WriteAll("FILES/F0000042.TMP", lines);
    store->ImportOverview(kServer, 42, 1, 0);
    store->RunToIdle();
  }
  void Body(std::uint32_t id, const std::string& body) {
    // Body files are numbered from 101 up, clear of the overview file 42: id 3 is stored as
    // FILES/F0000103.TMP.
    std::uint32_t file = 100 + id;
    char name[40];
    std::snprintf(name, sizeof name, "FILES/F%07u.TMP", file);
    WriteAll(name, Article(body));
    store->BodyFetched(id, file, kServer, 0);
    store->RunToIdle();
  }
  // Keeps the order of the ids, so a test can hand over a selection that is deliberately out of
  // order.
  std::vector<ArticleNode*> Nodes(std::initializer_list<std::uint32_t> ids) {
    std::vector<ArticleNode*> out;
    for (auto id : ids) out.push_back(store->FindNode(id));
    return out;
  }
  // As the "Decode" command does: the command bit is held around the call.
  int Decode(std::initializer_list<std::uint32_t> ids) {
    EXPECT_TRUE(store->ClaimCommand(kCmdDecode));
    int result = DecodeSelected(*store, Nodes(ids), kCmdDecode, 0, decoder.get());
    // A cancelled command returns a negative result, and the bit is then left as DecodeSelected
    // left it.
    if (result >= 0) store->ReleaseCommand(kCmdDecode);
    return result;
  }
  // Stands for the automatic decode: no command bit is claimed or passed, and the job is quiet.
  int AutoDecodeArticleWith(std::uint32_t id) {
    return DecodeSelected(*store, Nodes({id}), 0, kJobQuiet, decoder.get());
  }
  // The decoder runs first, so that the store's turn takes in what the decoding left for it. Flags
  // are checked only after both.
  void Finish() {
    decoder->RunToIdle();
    store->RunToIdle();
  }

  platform::ScopedScriptedUi ui;
  NoServices services;
  QTemporaryDir tmp;
  QString previous;
  std::unique_ptr<Articles> store;
  std::unique_ptr<OneStore> access;
  std::unique_ptr<Decoder> decoder;
  std::vector<int> errors;
  // The seed is fixed, so each run sees the same bytes. Parts of 2000 split them into 2000, 2000
  // and 1000; parts of 2500 give two equal halves.
  std::string data = RandomBytes(5000, 21);
};

TEST_F(DecodeSelectedTest, PartsAreCompletedFromTheStoreAndDecodedInOrder) {
  Import({"pics \"p.bin\" yEnc (1/3)", "pics \"p.bin\" yEnc (2/3)", "pics \"p.bin\" yEnc (3/3)"});
  for (std::uint32_t p = 1; p <= 3; ++p) Body(p, YencPart("p.bin", data, p, 3, 2000));
  // Part 1 is not selected and must be found in the store, and the other two are given backwards.
  // The result is 1 although three articles are decoded, so it does not count articles.
  EXPECT_EQ(Decode({3, 2}), 1);
  Finish();
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(ReadAll("OUT/p.bin") == data);
  for (std::uint32_t id = 1; id <= 3; ++id) {
    EXPECT_TRUE(store->FindArticle(id)->flags & ART_DECODED) << id;
    EXPECT_FALSE(store->FindArticle(id)->flags & ART_DECODING) << id;
  }
}

TEST_F(DecodeSelectedTest, PartZeroLeadsWhenPresentAndTheFirstCopyWins) {
  // Ids and parts differ here: article 1 is part 0, article 2 is part 1, and articles 3 and 4 both
  // claim part 2.
  Import({"set \"q.bin\" yEnc (0/2)", "set \"q.bin\" yEnc (1/2)", "set \"q.bin\" yEnc (2/2)",
          "set \"q.bin\" yEnc (2/2)"});
  Body(1, "Here comes q.bin\n");
  Body(2, YencPart("q.bin", data, 1, 2, 2500));
  Body(3, YencPart("q.bin", data, 2, 2, 2500));
  Body(4, "a broken copy\n");
  EXPECT_EQ(Decode({3, 4, 2, 1}), 1);
  Finish();
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(ReadAll("OUT/q.bin") == data);
  // The unused copy must not be marked as decoded, while part 0, which holds only text, is marked
  // along with the data parts.
  EXPECT_FALSE(store->FindArticle(4)->flags & ART_DECODED);
  EXPECT_TRUE(store->FindArticle(1)->flags & ART_DECODED);
}

TEST_F(DecodeSelectedTest, MissingBodiesAskOnceAndDecodeNothingYet) {
  Import({"x \"r.bin\" yEnc (1/3)", "x \"r.bin\" yEnc (2/3)", "x \"r.bin\" yEnc (3/3)"});
  Body(1, YencPart("r.bin", data, 1, 3, 2000));
  // Two bodies are missing but a single reply is queued, matching the one question counted below.
  ui.host.QueueConfirmReply({1, false});  // Yes, fetch them
  EXPECT_EQ(Decode({1}), 0);
  Finish();
  int asked = 0;
  for (const auto& a : ui.host.asked) asked += a.text == "Do you want to fetch article bodies?";
  EXPECT_EQ(asked, 1);
  std::sort(services.fetched.begin(), services.fetched.end());
  EXPECT_EQ(services.fetched, (std::vector<std::uint32_t>{2, 3}));
  EXPECT_FALSE(fs::exists("OUT/r.bin"));
  // The part that was already there must not stay marked as being decoded, since nothing was
  // started for it.
  EXPECT_FALSE(store->FindArticle(1)->flags & ART_DECODING);

  // The automatic decode asks nothing and waits for the last body.
  ui.host.asked.clear();
  Body(2, YencPart("r.bin", data, 2, 3, 2000));
  // Part 3 still has no body, so the result is 0. The same call after the last body gives 1.
  EXPECT_EQ(AutoDecodeArticleWith(2), 0);
  Body(3, YencPart("r.bin", data, 3, 3, 2000));
  EXPECT_EQ(AutoDecodeArticleWith(3), 1);
  Finish();
  EXPECT_TRUE(ui.host.asked.empty());
  EXPECT_TRUE(ReadAll("OUT/r.bin") == data);
}

TEST_F(DecodeSelectedTest, CancelEndsTheCommand) {
  Import({"y \"s.bin\" yEnc (1/2)", "y \"s.bin\" yEnc (2/2)", "single.bin"});
  Body(3, Article(YencSingle("single.bin", "one")));
  // Article 3 has its body and comes first in the selection, but article 1 has none and raises the
  // question. The cancel there makes the result of the whole call negative.
  ui.host.QueueConfirmReply({-1, false});
  EXPECT_LT(Decode({3, 1}), 0);
}

TEST_F(DecodeSelectedTest, SinglePartArticlesGoToOnePerArticleJob) {
  Import({"first.bin", "second.bin"});
  Body(1, YencSingle("first.bin", "1st"));
  // This body gives error -9. It must not harm the first article's file, and its own article ends
  // with neither flag set.
  Body(2, "no data at all\n");
  EXPECT_EQ(Decode({1, 2}), 1);
  Finish();
  EXPECT_EQ(ReadAll("OUT/first.bin"), "1st");
  EXPECT_EQ(errors, std::vector<int>{-9});
  EXPECT_TRUE(store->FindArticle(1)->flags & ART_DECODED);
  EXPECT_FALSE(store->FindArticle(2)->flags & (ART_DECODED | ART_DECODING));
}

}  // namespace

// Selects one article out of 300 and expects the rest to be found and sorted by the numbers in
// their subjects. Cut to eight bits, part 300 would read as 44 and collide with the real part 44.
TEST_F(DecodeSelectedTest, APostOfMoreThan255PartsIsCompletedAndDecodedInOrder) {
  // The store cannot keep part numbers above 255: they come from the subjects.
  constexpr std::uint32_t kParts = 300;
  const std::string big = RandomBytes(kParts * 20, 22);
  std::vector<std::string> subjects;
  std::vector<std::uint32_t> partOfId;
  for (std::uint32_t i = 0; i < kParts; ++i) {
    // 7 and 300 share no factor, so each part from 1 to 300 comes up exactly once: i = 0 gives
    // part 1, i = 1 part 8, and i = 43 wraps round to part 2.
    const std::uint32_t part = (i * 7) % kParts + 1;  // stored out of order
    partOfId.push_back(part);
    char subject[80];
    std::snprintf(subject, sizeof subject, "big \"b.bin\" yEnc (%03u/%u)", part, kParts);
    subjects.push_back(subject);
  }
  Import(subjects);
  // Ids start at 1 and the vector at 0, hence the id - 1. Each part carries 20 bytes of `big`.
  for (std::uint32_t id = 1; id <= kParts; ++id) Body(id, YencPart("b.bin", big, partOfId[id - 1], kParts, 20));
  EXPECT_EQ(Decode({150}), 1);
  Finish();
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(ReadAll("OUT/b.bin") == big);
  for (std::uint32_t id = 1; id <= kParts; ++id) EXPECT_TRUE(store->FindArticle(id)->flags & ART_DECODED) << id;
}
