#include <vector>

#include "tests/cli/ConfigCliFixture.h"

namespace {

using ConfirmCli = ConfigCli;

std::string LineOf(const std::string& out, const std::string& code) {
  const std::size_t at = out.find(code + " ");
  if (at == std::string::npos || (at > 0 && out[at - 1] != '\n')) return std::string();
  return out.substr(at, out.find('\n', at) - at);
}

TEST_F(ConfirmCli, ListsThePageEntriesInTableOrder) {
  CliResult r = Run({"confirmations"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "0x250001 ask Exit Quorvel");
  EXPECT_EQ(LineOf(r.out, "0x20030"), "0x20030 ask Delete articles from list");
  EXPECT_EQ(LineOf(r.out, "0x4006c"), "0x4006c ask Syntax error in header line of new post");
  // Never listed: notes that cannot be silenced and answers kept in flags.
  EXPECT_EQ(LineOf(r.out, "0x410012"), "");
  EXPECT_EQ(LineOf(r.out, "0x810001"), "");
  EXPECT_EQ(r.out.find("\t"), std::string::npos);  // heading rows are not entries
  // The order of the table: exit first, repost later, overwrite last.
  EXPECT_LT(r.out.find("0x20002 "), r.out.find("0x30045 "));
  EXPECT_LT(r.out.find("0x200a2 "), r.out.find("0x300b0 "));
  EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), "0x300b0 ask Save - overwrite existing file\n");
}

TEST_F(ConfirmCli, SetRemembersWithinTheEntrysColumns) {
  struct Case {
    const char* code;
    const char* answer;
    int exitCode;
    const char* listed;  // the entry's line afterwards
  };
  const std::vector<Case> cases = {
      {"0x20030", "yes", 0, "0x20030 yes Delete articles from list"},
      {"20030", "cancel", 1, "0x20030 yes Delete articles from list"},  // Yes/No offers no Cancel
      {"0x20030", "no", 0, "0x20030 no Delete articles from list"},
      {"0x30045", "cancel", 0, "0x30045 cancel Fetch article bodies"},
      {"0x250001", "no", 1, "0x250001 ask Exit Quorvel"},  // only Yes can be remembered
      {"0x250001", "yes", 0, "0x250001 yes Exit Quorvel"},
      {"0x4006c", "no", 1, "0x4006c ask Syntax error in header line of new post"},
      {"0x4006c", "cancel", 0, "0x4006c cancel Syntax error in header line of new post"},
      {"0x20030", "ask", 0, "0x20030 ask Delete articles from list"},
      {"0x20030", "maybe", 1, "0x20030 ask Delete articles from list"},
  };
  for (const auto& k : cases) {
    CliResult r = Run({"confirmations", "set", k.code, k.answer});
    EXPECT_EQ(r.exitCode, k.exitCode) << k.code << " " << k.answer << ": " << r.err;
    const std::string code = std::string(k.listed).substr(0, std::string(k.listed).find(' '));
    EXPECT_EQ(LineOf(Run({"confirmations"}).out, code), k.listed) << k.code << " " << k.answer;
  }
  // The answers sit in their two-bit slots of the stored record.
  const QByteArray file = ReadAll(File("CONFIGS.DAT"));
  EXPECT_EQ(static_cast<unsigned char>(file[2126 + 0]), 0x10);  // 0x250001: entry 1, second pair, yes
  EXPECT_EQ(static_cast<unsigned char>(file[2126 + 17]), 0x30);  // 0x30045: entry 0x45, cancel
  EXPECT_EQ(static_cast<unsigned char>(file[2126 + 27]), 0xC0);  // 0x4006c: entry 0x6c, first pair, cancel
  EXPECT_EQ(static_cast<unsigned char>(file[2126 + 12]), 0x00);  // 0x20030 back to ask
}

TEST_F(ConfirmCli, CodesOffThePageAreRefused) {
  for (const char* code : {"0x810001", "0x410012", "0xF0000", "0x12345", "zz"}) {
    CliResult r = Run({"confirmations", "set", code, "yes"});
    EXPECT_EQ(r.exitCode, 1) << code;
    EXPECT_NE(r.err.find("no listed confirmation"), std::string::npos) << code << ": " << r.err;
  }
}

}  // namespace
