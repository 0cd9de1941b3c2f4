#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "DecodeHarness.h"
#include "tests/support/CliProcess.h"

// quorvel-cli decode --group: stored articles, grouped into posts and
// completed from the store, through the real group table and article store.

namespace {

using namespace decodetest;

TEST(CliGroup, OnePartSelectedDecodesTheWholePost) {
  CliProcess cli;
  fs::path root = cli.root.path().toStdString();
  std::string data = RandomBytes(9000, 31);
  const int parts = 3;
  ASSERT_EQ(cli.Run({"group", "add", "alt.binaries.test"}).out.find("1"), 0u);
  for (int p = 1; p <= parts; ++p) {
    fs::path a = root / ("a" + std::to_string(p) + ".txt");
    WriteAll(a, "From: poster@example.invalid\nNewsgroups: alt.binaries.test\nSubject: holiday \"h.bin\" yEnc (" +
                    std::to_string(p) + "/3)\nMessage-ID: <h" + std::to_string(p) +
                    "@x>\nDate: 14 Nov 2023 22:13:2" + std::to_string(p) + " GMT\n\n" +
                    YencPart("h.bin", data, static_cast<std::size_t>(p), parts, 3000));
    ASSERT_EQ(cli.Run({"import-article", "--group", "1", "--server", "40000000", QString::fromStdString(a.string())})
                  .exitCode,
              0);
  }
  CliResult r = cli.Run({"decode", "--group", "1", "2"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  char expect[64];
  std::snprintf(expect, sizeof expect, "/h.bin\t9000\t%08x\n", Crc(data));
  EXPECT_NE(r.out.find(expect), std::string::npos) << r.out;
  fs::path decoded;
  for (const auto& e : fs::recursive_directory_iterator(root / "data"))
    if (e.path().filename() == "h.bin") decoded = e.path();
  ASSERT_FALSE(decoded.empty());
  EXPECT_TRUE(ReadAll(decoded) == data);

  // Decoded again: the file exists and the new group's collision setting is
  // "Skip decode; treat as error", which fails the output and stops the post.
  r = cli.Run({"decode", "--group", "1", "1"});
  EXPECT_NE(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("failed\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the file exists and the collision rule is to skip the decode"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("error "), std::string::npos) << r.out;
  cli.options.mergeOutput = true;
  r = cli.Run({"decode", "--group", "1", "7"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.out.find("no article 7"), std::string::npos) << r.out;
}

}  // namespace
