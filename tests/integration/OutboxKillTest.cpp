// The outbox is the user's unsent work: quorvel-cli killed with SIGKILL at
// random moments of saving and of sending loses no item, and a destination
// that took an item is never sent it again.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>

#include "tests/support/CliProcess.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RealPeers.h"

namespace {

class OutboxKillTest : public ::testing::Test, public CliProcess {
public:
  OutboxKillTest() : CliProcess({120000, true}) {}
  using CliProcess::Run;

protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    const unsigned seed = std::random_device{}();
    random.seed(seed);
    RecordProperty("seed", static_cast<int>(seed));
    std::printf("kill moments from seed %u\n", seed);
  }
  // A post of some size, so that sending one takes a moment.
  QString Post(int n, int bodyLines = 1) {
    const QString path = root.path() + QString("/post%1.txt").arg(n);
    QByteArray text = QString("IHAVE <kill%1@quorvel.test>\nFrom: me@quorvel.test\nNewsgroups: misc.test\n"
                              "Subject: kill %1\nMessage-ID: <kill%1@quorvel.test>\n\n")
                          .arg(n)
                          .toUtf8();
    for (int i = 0; i < bodyLines; ++i) text += QByteArray(70, static_cast<char>('a' + i % 26)) + "\n";
    WriteAll(path, text);
    return path;
  }
  // The ids the outbox lists (deleted ones too); empty with ok false when it cannot be read.
  std::set<std::string> Listed(bool& ok) {
    const CliResult r = Run({"outbox", "--deleted"});
    ok = r.exitCode == 0;
    std::set<std::string> ids;
    std::smatch m;
    for (std::string text = r.out; std::regex_search(text, m, std::regex("(^|\n)([0-9]+)\t")); text = m.suffix())
      ids.insert(m[2]);
    return ids;
  }
  // The id `outbox add` prints on its last line.
  static std::string AddedId(const std::string& out) {
    std::smatch m;
    return std::regex_search(out, m, std::regex("([0-9]+)\\s*$")) ? m[1].str() : std::string();
  }
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

  std::mt19937 random;
};

TEST_F(OutboxKillTest, NoItemIsLostWhenSavingIsKilled) {
  Ok({"server", "add", "127.0.0.1:9", "--flag", "Post Here"});
  // A full outbox, so that writing the file is a good part of each run.
  std::set<std::string> confirmed;
  for (int i = 0; i < 60; ++i) confirmed.insert(AddedId(Ok({"outbox", "add", Post(i)})));
  // The shortest of a few whole runs: one slow run on a loaded machine would
  // put every kill moment after the end of the faster runs that follow.
  int runMs = 0;
  for (int i = 60; i < 63; ++i) {
    QElapsedTimer clock;
    clock.start();
    confirmed.insert(AddedId(Ok({"outbox", "add", Post(i)})));
    const int ms = static_cast<int>(clock.elapsed());
    runMs = runMs == 0 ? ms : std::min(runMs, ms);
  }
  int kills = 0;
  for (int round = 0; round < 40 && kills < 8; ++round) {
    // Adding saves the whole file; deleting and undeleting write one record in place.
    const bool add = round % 2 == 0;
    const std::string some = *std::next(confirmed.begin(), Between(0, static_cast<int>(confirmed.size()) - 1));
    const QStringList words = add ? QStringList{"outbox", "add", Post(100 + round)}
                                  : QStringList{"outbox", round % 4 == 1 ? "delete" : "undelete", QString::fromStdString(some)};
    const CliResult r = RunKilledAfter(words, Between(runMs / 3, runMs + runMs / 10));
    if (r.exitCode == -3) ++kills;
    else if (add && r.exitCode == 0) confirmed.insert(AddedId(r.out));
    bool ok = false;
    const std::set<std::string> listed = Listed(ok);
    ASSERT_TRUE(ok) << "round " << round;
    for (const std::string& id : confirmed) ASSERT_TRUE(listed.count(id)) << "item " << id << " lost in round " << round;
  }
  EXPECT_GE(kills, 3) << "the runs ended before they could be killed (" << runMs << " ms each)";
  const CliResult dump = Run({"dump", "FILES/OUTBOX.DAT"});
  EXPECT_EQ(dump.exitCode, 0) << dump.out;
  EXPECT_NE(dump.out.find("terminator="), std::string::npos);
}

TEST_F(OutboxKillTest, NoItemIsLostOrSentTwiceWhenSendingIsKilled) {
  testpeers::InnServer inn;
  std::string error;
  ASSERT_TRUE(inn.Start(error)) << error;
  Ok({"server", "add", QString("127.0.0.1:%1").arg(inn.Port()), "--flag", "Post Here"});
  constexpr int kItems = 24;
  std::vector<std::string> ids;
  for (int i = 0; i < kItems; ++i) ids.push_back(AddedId(Ok({"outbox", "add", Post(i, 3000)})));
  std::string all;
  int kills = 0;
  for (int round = 0; round < 12 && kills < 5; ++round) {
    const CliResult r = RunKilledAfter({"outbox", "send", "--timeout", "60"}, Between(20, 300));
    all += r.out;
    if (r.exitCode == -3) ++kills;
    else if (r.out.find("nothing to send") != std::string::npos) break;
  }
  const CliResult last = Run({"outbox", "send", "--timeout", "60"});
  all += last.out;
  EXPECT_EQ(last.exitCode, 0) << last.out;
  EXPECT_GE(kills, 1) << all;

  for (int i = 0; i < kItems; ++i) {
    const std::string& id = ids[static_cast<std::size_t>(i)];
    // Every reply the server gave for the item, over all runs: once it took
    // the item (240 recorded and printed) it is never offered it again.
    std::vector<std::string> replies;
    std::smatch m;
    for (std::string text = all; std::regex_search(text, m, std::regex("result " + id + " 40000000 ([0-9]+)"));
         text = m.suffix())
      replies.push_back(m[1]);
    const auto taken = std::find(replies.begin(), replies.end(), "240");
    EXPECT_TRUE(taken == replies.end() || taken + 1 == replies.end()) << "item " << id << "\n" << all;
    const CliResult q = Run({"outbox", "query", QString::fromStdString(id)});
    EXPECT_NE(q.out.find("Sent: 40000000"), std::string::npos) << q.out;
    EXPECT_NE(q.out.find("Failed: 00000000"), std::string::npos) << q.out << all;
    testpeers::LineClient client;
    ASSERT_TRUE(inn.Open(client));
    EXPECT_EQ(client.Command("STAT <kill" + std::to_string(i) + "@quorvel.test>"), 223);
  }
}

}  // namespace
