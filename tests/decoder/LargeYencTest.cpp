// Long runs of yEnc data are decoded in pieces side by side and joined in
// order: the bytes, the CRCs and every line the full rules must see come out
// as they would line by line, wherever in the run such a line falls.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/decoder/DecodeHarness.h"
#include "tests/support/YencPart.h"

namespace {

using namespace decodetest;

constexpr std::size_t kSize = 3 << 20;  // many pieces, several output blocks
constexpr long kFirstDataLine = 6;      // after the article's four lines and "=ybegin"

// Lines with `extra` put in after line `at` (counted from 0).
std::string Insert(const std::string& lines, std::size_t at, const std::string& extra) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < at; ++i) pos = lines.find('\n', pos) + 1;
  return lines.substr(0, pos) + extra + lines.substr(pos);
}

std::string Single(const std::string& lines, std::size_t size, std::uint32_t crc) {
  char end[80];
  std::snprintf(end, sizeof end, "=yend size=%zu crc32=%08x\n", size, crc);
  return "=ybegin line=64 size=" + std::to_string(size) + " name=big.bin\n" + lines + end;
}

TEST(LargeYenc, PiecesDecodeAsLineByLine) {
  const std::string data = RandomBytes(kSize, 31);
  const std::string lines = YencLines(data);
  struct Case {
    const char* what;
    std::string body;
    int error;       // 0: the file comes out whole
    long errorLine;  // -1: not checked
  } cases[] = {
      {"plain", Single(lines, kSize, Crc(data)), 0, -1},
      // Ignored lines in the middle of a piece and at the very end.
      {"ignored lines", Single(Insert(lines, 20000, "--\n") + "\n\n", kSize, Crc(data)), 0, -1},
      {"wrong CRC", Single(lines, kSize, Crc(data) ^ 1), -19, -1},
      {"lone escape early", Single(Insert(lines, 3, "abc=\n"), kSize, Crc(data)), -23, kFirstDataLine + 3},
      {"lone escape deep", Single(Insert(lines, 30001, "abc=\n"), kSize, Crc(data)), -23, kFirstDataLine + 30001},
      {"keyword inside", Single(Insert(lines, 12345, "=ybegin part=1\n"), kSize, Crc(data)), -12,
       kFirstDataLine + 12345},
      {"over-long line", Single(Insert(lines, 40000, std::string(300, 'a') + "\n"), kSize + 300, Crc(data)), -17,
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.AddBody(Article(c.body));
    h.Run();
    if (c.error == 0) {
      EXPECT_TRUE(h.errors.empty()) << (h.reports.empty() ? "" : h.reports[0]);
      EXPECT_TRUE(Only(h) == data);
      ASSERT_EQ(h.finished.size(), 1u);
      EXPECT_EQ(h.finished[0].crc, Crc(data));
      continue;
    }
    ASSERT_EQ(h.errors.size(), 1u);
    EXPECT_EQ(h.errors[0], c.error) << h.reports[0];
    if (c.errorLine >= 0) {
      EXPECT_NE(h.reports[0].find("\nAt Line " + std::to_string(c.errorLine)), std::string::npos) << h.reports[0];
    }
  }
}

TEST(LargeYenc, PartsJoinAcrossPiecesAndArticles) {
  const std::string data = RandomBytes(kSize, 32);
  Harness h;
  const std::size_t half = kSize / 2;
  h.AddBody(Article(YencPart("big.bin", data, 1, 2, 1, half)));
  h.AddBody(Article(YencPart("big.bin", data, 2, 2, half + 1, kSize)));
  h.Run();
  EXPECT_TRUE(h.errors.empty()) << (h.reports.empty() ? "" : h.reports[0]);
  EXPECT_TRUE(Only(h) == data);
  ASSERT_EQ(h.finished.size(), 1u);
  EXPECT_EQ(h.finished[0].crc, Crc(data));
}

}  // namespace
