#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/DirectFileWriter.h"
#include "tests/foundation/FileIOTestSupport.h"

using filetest::FileSizeLimit;
using filetest::ReadBytes;
using filetest::TempDir;
using filetest::WriteBytes;

namespace {

// Bytes of a recognisable pattern, so that a piece written twice or left
// out shows.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
  return s;
}

// Writes `bytes` in pieces of `piece` bytes; the result of the first
// failing call, or 0.
int WriteInPieces(DirectFileWriter& w, const std::string& bytes, std::size_t piece) {
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::size_t n = std::min(piece, bytes.size() - at);
    std::memcpy(w.Room(), bytes.data() + at, n);
    if (int error = w.Took(n)) return error;
  }
  return w.Finish();
}

TEST(DirectFileWriterTest, TheFileHoldsExactlyWhatWasTaken) {
  struct Case {
    std::size_t bytes, piece;
  };
  // Around the alignment of direct writes and the size of a block.
  const Case cases[] = {{0, 1},       {1, 1},          {4095, 100},      {4096, 4096},     {4097, 1000},
                        {1048575, 65536}, {1048576, 65536}, {1048576 + 4097, 1072}, {3 * 1048576 + 17, 65536}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes in pieces of " + std::to_string(c.piece));
    const std::string path = dir / "out";
    WriteBytes(path, "");
    const std::string bytes = Pattern(c.bytes);
    DirectFileWriter w;
    ASSERT_EQ(w.Open(path), 0);
    ASSERT_EQ(WriteInPieces(w, bytes, c.piece), 0);
    w.Close();
    EXPECT_TRUE(ReadBytes(path) == bytes) << "size " << ReadBytes(path).size();
  }
}

TEST(DirectFileWriterTest, AFullDiskIsReportedByItsOwnReason) {
  TempDir dir;
  const std::string path = dir / "out";
  WriteBytes(path, "");
  DirectFileWriter w;
  ASSERT_EQ(w.Open(path), 0);
  FileSizeLimit limit(1048576 + 1000);  // not on a block boundary
  EXPECT_EQ(WriteInPieces(w, Pattern(3 * 1048576), 65536), EFBIG);
}

TEST(DirectFileWriterTest, AMissingFileIsNotCreated) {
  TempDir dir;
  DirectFileWriter w;
  EXPECT_EQ(w.Open(dir / "none"), ENOENT);
}

}  // namespace
