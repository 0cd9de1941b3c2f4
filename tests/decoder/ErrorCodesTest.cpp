/*
 * Ties the decoder's error numbers to the input that causes them and to the wording the user sees.
 * Stored bodies are run through a Harness, which gathers codes, reports, log lines and message
 * boxes for comparison. The last test drives a LineDecoder directly, because there a data line has
 * to arrive with no output file open.
 */
#include <gtest/gtest.h>

#include <string>

#include "decoder/LineDecoder.h"
#include "DecodeHarness.h"

namespace {

using namespace decodetest;

struct Expected {
  const char* fixture;
  int code;
};

// Each malformed body stops with its own error code, reported in a box.
TEST(ErrorCodes, EachMalformedFixtureReportsItsCode) {
  // -6 is listed twice, once for uuencoded and once for base64 data. -2 is not in the table; the
  // last test reaches it without a fixture.
  const Expected cases[] = {
      {"base64-long-line", -1},     {"uu-end-missing", -3},       {"uu-bad-length", -4},
      {"uu-short-line", -5},        {"uu-bad-char", -6},          {"base64-bad-char", -6},
      {"table-inconsistent", -7},   {"binhex-early-colon", -8},   {"no-encoded-data", -9},
      {"yenc-part2-first", -10},    {"yenc-ypart-missing", -11},  {"yenc-keyword-in-data", -12},
      {"yenc-begin-missing", -13},  {"yenc-end-missing", -14},    {"yenc-wrong-offset", -15},
      {"yenc-size-missing", -16},   {"yenc-size-lie", -17},       {"yenc-part-in-single", -18},
      {"yenc-crc-wrong", -19},      {"yenc-part-missing", -20},   {"yenc-part-sequence", -21},
      {"yenc-pcrc-missing", -22},   {"yenc-dangling-escape", -23}, {"yenc-no-yend", -24},
  };
  for (const auto& c : cases) {
    // A new harness for each case keeps one fixture's errors and boxes out of the next.
    Harness h;
    h.AddBody(ReadAll(fs::path(QUORVEL_SOURCE_DIR) / "tests/decoder/fixtures" / (std::string(c.fixture) + ".txt")));
    h.Run();
    ASSERT_EQ(h.errors.size(), 1u) << c.fixture;
    EXPECT_EQ(h.errors[0], c.code) << c.fixture;
    const std::string& report = h.reports[0];
    // rfind with position 0 tests for a prefix. The error text brings its own leading line break,
    // so none is added after "decoding file".
    EXPECT_EQ(report.rfind("Error " + std::to_string(c.code) + " decoding file" + LineDecoder::ErrorText(c.code), 0), 0u)
        << report;
    EXPECT_NE(report.find("\nIn file " + h.bodies[0] + "\n"), std::string::npos) << report;
    bool boxed = false;
    for (const auto& a : h.ui.host.asked) boxed |= a.caption == "Error decoding file" && a.text == report;
    EXPECT_TRUE(boxed) << c.fixture;
  }
}

TEST(ErrorCodes, LineAndColumnOfTheFirstError) {
  Harness h;
  h.AddBody(ReadAll(fs::path(QUORVEL_SOURCE_DIR) / "tests/decoder/fixtures/uu-bad-char.txt"));
  h.Run();
  ASSERT_EQ(h.errors.size(), 1u);
  // Header block of 4 lines, the begin line, then "#8{)C": '{' in column 3.
  EXPECT_NE(h.reports[0].find("\nAt Line 6 column 3\n"), std::string::npos) << h.reports[0];
}

TEST(ErrorCodes, QuietJobsLogInsteadOfAsking) {
  Harness h;
  h.AddBody(ReadAll(fs::path(QUORVEL_SOURCE_DIR) / "tests/decoder/fixtures/yenc-crc-wrong.txt"));
  DecodeJob job;
  // The option is added to the job's defaults, so everything else runs as in a normal job.
  job.options |= kJobQuiet;
  h.Run(job);
  EXPECT_TRUE(h.ui.host.asked.empty());
  ASSERT_GE(h.log.size(), 2u);
  // The report's line break splits it into separate log entries, without the break itself.
  EXPECT_EQ(h.log[0], "Error -19 decoding file");
  EXPECT_EQ(h.log[1], "CRC mismatch");
}

TEST(ErrorCodes, EveryCodeHasItsText) {
  EXPECT_STREQ(LineDecoder::ErrorText(0), "\ninternal error");
  EXPECT_STREQ(LineDecoder::ErrorText(-2), "\nerror getting decode parms");
  EXPECT_STREQ(LineDecoder::ErrorText(-10), "\nyEncoded parts out of order");
  EXPECT_STREQ(LineDecoder::ErrorText(-24), "\n\"=yend\" not found");
}

// Drops the output and answers 0, so a LineDecoder can run without files.
class NullSink : public DecodeSink {
public:
  int WriteOutput(const unsigned char*, std::size_t, std::uint32_t) override { return 0; }
  int CloseOutput() override { return 0; }
  void DecodeWarning(const std::string&) override {}
};

TEST(ErrorCodes, DataWithoutAFileIsMinus2AndOnlyTheFirstErrorCounts) {
  NullSink sink;
  LineDecoder d(sink);
  d.Reset(kModeUU);
  // The caller keeps the line number; SetError copies it into errorLine.
  d.lineNumber = 7;
  d.DecodeLine("M86)C", 5);
  EXPECT_EQ(d.result, -2);
  EXPECT_EQ(d.errorLine, 7);
  // A later error must change neither the code nor the column, which stays at -1 because the first
  // error named none.
  d.SetError(-6, 3);
  EXPECT_EQ(d.result, -2);
  EXPECT_EQ(d.errorColumn, -1);
}

}  // namespace
