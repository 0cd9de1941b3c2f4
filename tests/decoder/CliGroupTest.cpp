#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "DecodeHarness.h"

// quorvel-cli decode --group: stored articles, grouped into posts and
// completed from the store, through the real group table and article store.

namespace {

using namespace decodetest;

std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

TEST(CliGroup, OnePartSelectedDecodesTheWholePost) {
  QTemporaryDir tmp;
  fs::path root = tmp.path().toStdString();
  std::string cli = std::string(QUORVEL_CLI) + " --data-dir '" + (root / "data").string() + "' ";
  std::string data = RandomBytes(9000, 31);
  const int parts = 3;
  ASSERT_EQ(Shell(cli + "group add alt.binaries.test").find("1"), 0u);
  for (int p = 1; p <= parts; ++p) {
    fs::path a = root / ("a" + std::to_string(p) + ".txt");
    WriteAll(a, "From: poster@example.invalid\nNewsgroups: alt.binaries.test\nSubject: holiday \"h.bin\" yEnc (" +
                    std::to_string(p) + "/3)\nMessage-ID: <h" + std::to_string(p) +
                    "@x>\nDate: 14 Nov 2023 22:13:2" + std::to_string(p) + " GMT\n\n" +
                    YencPart("h.bin", data, static_cast<std::size_t>(p), parts, 3000));
    int status = 0;
    Shell(cli + "import-article --group 1 --server 40000000 '" + a.string() + "'", &status);
    ASSERT_EQ(status, 0);
  }
  int status = 0;
  std::string out = Shell(cli + "decode --group 1 2", &status);
  EXPECT_EQ(status, 0) << out;
  char expect[64];
  std::snprintf(expect, sizeof expect, "/h.bin\t9000\t%08x\n", Crc(data));
  EXPECT_NE(out.find(expect), std::string::npos) << out;
  fs::path decoded;
  for (const auto& e : fs::recursive_directory_iterator(root / "data"))
    if (e.path().filename() == "h.bin") decoded = e.path();
  ASSERT_FALSE(decoded.empty());
  EXPECT_TRUE(ReadAll(decoded) == data);

  // Decoded again: the file exists and the new group's collision setting is
  // "Skip decode; treat as error", which fails the output and stops the post.
  out = Shell(cli + "decode --group 1 1 2>/dev/null", &status);
  EXPECT_NE(status, 0) << out;
  EXPECT_NE(out.find("failed\t"), std::string::npos) << out;
  EXPECT_EQ(out.find("error "), std::string::npos) << out;
  out = Shell(cli + "decode --group 1 7 2>&1", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("no article 7"), std::string::npos) << out;
}

}  // namespace
