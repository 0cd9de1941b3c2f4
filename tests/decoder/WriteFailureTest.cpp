// Output that cannot be written: the failure is reported and the file is
// never told as decoded, whether the first block or a later one fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include "articles/Article.h"
#include "tests/decoder/DecodeHarness.h"

namespace {

using namespace decodetest;

TEST(WriteFailure, AFullDiskIsReportedAndNothingCountsAsDecoded) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  // One block (written at the close), and many (written while decoding).
  for (std::size_t size : {std::size_t{1000}, std::size_t{3} << 20}) {
    SCOPED_TRACE(size);
    Harness h;
    h.settings.collisionMode = 2;  // overwrite: the device is the file
    h.AddBody(Article(YencSingle("full.bin", RandomBytes(size, 7))));
    h.AddBody(Article(YencSingle("next.bin", RandomBytes(500, 8))));
    DecodeJob job;
    job.fileName = "/dev/full";
    h.Run(job);
    EXPECT_TRUE(h.finished.empty());
    bool told = false;
    for (const auto& box : h.Boxes()) told = told || box.find("/dev/full") != std::string::npos;
    EXPECT_TRUE(told);
    EXPECT_EQ(h.flags[1] & ART_DECODED, 0u);
    EXPECT_EQ(h.flags[1] & 0x1, 0u);  // no longer being decoded
    EXPECT_TRUE(h.Outputs().empty());
  }
}

}  // namespace
