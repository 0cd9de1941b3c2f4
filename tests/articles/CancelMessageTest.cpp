/*
 * Checks the message that cancels an earlier post: which lines it has, in what order, and how it
 * is written to a file. Message() supplies a fully filled CancelMessage, CancelMessageLines turns
 * it into text lines, and WriteCancelFile stores those lines with CR LF ends. Header flags choose
 * the optional lines; the others are there with every flag setting. Separate tests cover which
 * message ids can be cancelled, when two From texts mean the same mailbox, and how a group's
 * properties fill the message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "articles/CancelMessage.h"
#include "foundation/HeaderDate.h"
#include "foundation/Utils.h"
#include "servers/GroupTable.h"
#include "tests/articles/ArticleFixture.h"

namespace {

// Every value is filled in, so the flags alone decide which optional lines appear. Tests for empty
// values clear them afterwards.
CancelMessage Message(std::uint32_t flags) {
  CancelMessage m;
  m.messageId = "part1of3.abc@example.com";
  m.newsgroups = "alt.test";
  m.subject = "My post (1/3)";
  m.from = "me@example.com";
  m.organization = "The Org";
  m.replyTo = "reply@example.com";
  m.headerFlags = flags;
  m.date = 1700000000;
  m.timeZone = "GMT";
  m.newsreader = "Quorvel version 1 Build X";
  return m;
}

struct SwitchCase {
  const char* name;
  std::uint32_t flags;
  std::vector<std::string> optional;  // the switched lines that appear, in order
};

class CancelLinesTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(CancelLinesTest, HeaderSwitchesChooseTheOptionalLines) {
  const SwitchCase& c = GetParam();
  const std::vector<std::string> lines = CancelMessageLines(Message(c.flags));
  // The new id is the old one with "cancel." in front, so the same post gives the same cancel id.
  // It has to agree with the Message-ID line further down.
  std::vector<std::string> expected = {"IHAVE <cancel.part1of3.abc@example.com>"};
  // rfind with position 0 can match only at the very start, so it works as a prefix test: 0 means
  // yes, npos means no. Other checks in these tests use the same form.
  auto has = [&](const std::string& prefix) {
    for (const auto& o : c.optional)
      if (o.rfind(prefix, 0) == 0) return true;
    return false;
  };
  // From here the expected lines are built in the order of the message. Comparing the whole vector
  // later catches a line in the wrong place as well as a missing or extra one.
  if (has("Path:")) expected.emplace_back("Path: Quorvel!news");
  expected.emplace_back("From: me@example.com");
  expected.emplace_back("Newsgroups: alt.test");
  expected.emplace_back("Subject: cmsg cancel <part1of3.abc@example.com>");
  expected.emplace_back("Control: cancel <part1of3.abc@example.com>");
  if (has("Date:")) expected.push_back(std::string("Date: ") + FormatHeaderDate(1700000000, "GMT"));
  if (has("Organization:")) expected.emplace_back("Organization: The Org");
  if (has("Lines:")) expected.emplace_back("Lines: 1");
  expected.emplace_back("Message-ID: <cancel.part1of3.abc@example.com>");
  if (has("X-Cancelled-By:")) expected.emplace_back("X-Cancelled-By: reply@example.com");
  expected.emplace_back("X-Newsreader: Quorvel version 1 Build X");
  expected.emplace_back("");
  // The body is this one line, the subject of the cancelled post, which is why the Lines header
  // says 1.
  expected.emplace_back("Subject: My post (1/3)");
  EXPECT_EQ(lines, expected);
  // Checked for every case, including the one with all bits set: the posting host switch is
  // accepted but writes no line.
  for (const auto& line : lines) EXPECT_EQ(line.rfind("NNTP-Posting-Host", 0), std::string::npos);
}

// The last argument names each test after its case. Google Test accepts only letters, digits and
// underscores there, so the names have no blanks, and they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Switches, CancelLinesTest,
    ::testing::Values(
        SwitchCase{"none", 0, {}},
        SwitchCase{"path", kHdrPath, {"Path:"}},
        SwitchCase{"date", kHdrDate, {"Date:"}},
        SwitchCase{"organization", kHdrOrganization, {"Organization:"}},
        SwitchCase{"lines", kHdrLines, {"Lines:"}},
        SwitchCase{"replyTo", kHdrReplyTo, {"X-Cancelled-By:"}},
        SwitchCase{"postingHostKeptWithoutEffect", kHdrPostingHost, {}},
        SwitchCase{"all", 0xFFFFFFFFu, {"Path:", "Date:", "Organization:", "Lines:", "X-Cancelled-By:"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CancelLines, EmptyOrganizationAndReplyToAreLeftOutEvenWhenSwitchedOn) {
  // Both switches are on, so a missing line can only be due to the empty value.
  CancelMessage m = Message(kHdrOrganization | kHdrReplyTo);
  m.organization.clear();
  m.replyTo.clear();
  for (const auto& line : CancelMessageLines(m)) {
    EXPECT_NE(line.rfind("Organization:", 0), 0u);
    EXPECT_NE(line.rfind("X-Cancelled-By:", 0), 0u);
  }
}

TEST(CancelLines, NoConfiguredZoneStillWritesAZone) {
  CancelMessage m = Message(kHdrDate);
  m.timeZone.clear();
  const auto lines = CancelMessageLines(m);
  const auto date = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Date: ", 0) == 0; });
  ASSERT_NE(date, lines.end());
  EXPECT_EQ(*date, "Date: " + HeaderDate(m.date, ""));
  // The zone is what follows the last blank. Without a configured name it is a sign and four
  // digits, as in "+0100", which makes five characters.
  const std::string zone = date->substr(date->rfind(' ') + 1);
  ASSERT_EQ(zone.size(), 5u) << *date;
  EXPECT_TRUE(zone[0] == '+' || zone[0] == '-') << *date;
}

TEST(CancelLines, ALongMessageIdIsWrittenWhole) {
  CancelMessage m = Message(0);
  // The id has 212 characters, 200 plus the 12 of "@example.com". With no optional lines the
  // Control header is at index 4.
  m.messageId = std::string(200, 'a') + "@example.com";
  const auto lines = CancelMessageLines(m);
  EXPECT_EQ(lines[0], "IHAVE <cancel." + m.messageId + ">");
  EXPECT_EQ(lines[4], "Control: cancel <" + m.messageId + ">");
}

TEST(CancelLines, LineEndsInsideValuesCannotStartHeaders) {
  CancelMessage m = Message(kHdrOrganization);
  // Written as it stands, this value would end its line and begin an Approved header of its own.
  // The organization switch is on so that the value is really used, and the subject tests the body
  // line.
  m.organization = "Org\r\nApproved: yes";
  m.subject = "a\nb";
  for (const auto& line : CancelMessageLines(m)) {
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    EXPECT_NE(line.rfind("Approved:", 0), 0u);
  }
}

TEST(CancelLines, MessageIdsThatCannotStandInAHeaderAreRefused) {
  EXPECT_TRUE(CancelableMessageId("abc@example.com"));
  // A blank, a tab or an angle bracket would break the <...> form in which the id is written, and
  // an empty id names no post.
  for (const char* bad : {"", "a b@x", "a>b@x", "<a@x", "a\tb"}) EXPECT_FALSE(CancelableMessageId(bad)) << bad;
}

struct MailboxCase {
  const char* from;
  const char* configured;
  bool same;
};

class SameMailboxTest : public ::testing::TestWithParam<MailboxCase> {};

TEST_P(SameMailboxTest, ComparesAddressesNotWholeTexts) {
  const MailboxCase& c = GetParam();
  EXPECT_EQ(SameMailbox(c.from, c.configured), c.same) << c.from << " / " << c.configured;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SameMailboxTest,
    ::testing::Values(MailboxCase{"me@example.com", "me@example.com", true},
                      MailboxCase{"\"My Name\" <me@example.com>", "me@example.com", true},
                      MailboxCase{"me@example.com (My Name)", "me@example.com", true},
                      MailboxCase{"My Name <me@EXAMPLE.Com>", "me@example.com", true},
                      MailboxCase{"<me@example.com>", "Other Name <me@example.com>", true},
                      MailboxCase{"Me@example.com", "me@example.com", false},
                      MailboxCase{"you@example.com", "me@example.com", false},
                      MailboxCase{"me@example.org", "me@example.com", false},
                      MailboxCase{"me@example.com", "", false},
                      MailboxCase{"", "", false},
                      MailboxCase{"me", "me@example.com", false}));

class CancelFileTest : public articletest::TempDirTest {};

TEST_F(CancelFileTest, WritesEveryLineWithCrLf) {
  const std::string path = Files("F0000001.PST");
  ASSERT_TRUE(WriteCancelFile(path, Message(0)));
  std::string expected;
  // Every line gets CR LF, including the empty one between headers and body and the last one.
  for (const auto& line : CancelMessageLines(Message(0))) expected += line + "\r\n";
  const auto bytes = articletest::ReadAll(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

TEST_F(CancelFileTest, AFileThatCannotBeCreatedShowsTheErrorAndLeavesNothing) {
  // A plain file stands where the path needs a directory, so nothing can be created below it.
  articletest::WriteAll("blocker", "x");
  EXPECT_FALSE(WriteCancelFile("blocker/F0000001.PST", Message(0)));
  EXPECT_EQ(BoxesWith("F0000001.PST"), 1);
}

TEST_F(CancelFileTest, ForGroupTakesTheIdentityAndSwitchesOfTheProperties) {
  GROUP g;
  // Clears the whole record, so that fields the test does not set are empty texts and zero values.
  std::memset(&g, 0, sizeof g);
  std::strcpy(g.FromAddress, "me@example.com");
  std::strcpy(g.Organization, "Org");
  g.HeaderGenFlags = kHdrOrganization | kHdrLines;
  const CancelMessage m = CancelMessage::ForGroup(g, "alt.test", "id@x", "Subj");
  EXPECT_EQ(m.from, "me@example.com");
  EXPECT_EQ(m.organization, "Org");
  EXPECT_EQ(m.headerFlags, kHdrOrganization | kHdrLines);
  // ForGroup takes no date from its caller; it reads the clock, which the fixture holds at kNow.
  EXPECT_EQ(m.date, kNow);
  EXPECT_EQ(m.newsreader.rfind("Quorvel version ", 0), 0u);
}

}  // namespace
