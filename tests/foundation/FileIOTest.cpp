/*
 * Runs CFileIO, the file name and path functions and CFindFile against real files, then compares
 * results, error state and bytes on disk. A typical test prepares its input with WriteBytes, works
 * through CFileIO and judges the outcome with ReadBytes, so a fault shared by reading and writing
 * cannot hide itself. The order inside a test is Open, then access, then Close, and one opened
 * CFileIO keeps to either sequential or positioned access. Open, Read, Write and Close return 0
 * for success, whereas ReadLine and ReadLongLine return 1 for text delivered and 0 at the end.
 * Tests that expect a message box, or expect none, create a RecordingUi first, which collects the
 * boxes and supplies the queued answers.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "foundation/FileIO.h"
#include "foundation/Panic.h"
#include "tests/foundation/FileIOTestSupport.h"

using filetest::ReadBytes;
using filetest::RecordingUi;
using filetest::TempDir;
using filetest::WriteBytes;

namespace {

struct LineCase {
  // Becomes part of the generated test's name, so it must be unique in the table and hold only
  // letters, digits or underscores.
  const char* name;
  std::string content;
  // Length passed to ReadLine, terminator included: 10 gives pieces of at most 9 characters.
  int size;
  // When nonzero, the part of a line that did not fit is skipped instead of being returned by the
  // following calls.
  int discardRest;
  std::vector<std::pair<int, std::string>> calls;  // result and text of each call
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of a dump
// of the struct's bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ReadLineTest : public ::testing::TestWithParam<LineCase> {};

// Replays the row's calls on one open file, so each expectation also depends on where the call
// before it left the position.
TEST_P(ReadLineTest, ReturnsLinesAsExpected) {
  const LineCase& c = GetParam();
  TempDir dir;
  WriteBytes(dir / "in.txt", c.content);
  CFileIO file;
  ASSERT_EQ(0, file.Open(dir / "in.txt", ReadShared));
  // Exactly as large as the size told to ReadLine, so a terminator put one place too far would
  // fall outside the vector.
  std::vector<char> line(static_cast<std::size_t>(c.size));
  for (std::size_t i = 0; i < c.calls.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    EXPECT_EQ(c.calls[i].first, file.ReadLine(line.data(), c.size, c.discardRest));
    // The conversion stops at the first zero byte. At the end of the file the expected text is
    // empty, so ReadLine has to terminate the buffer even when it returns 0, or the previous line
    // would show again.
    EXPECT_EQ(c.calls[i].second, std::string(line.data()));
  }
  EXPECT_EQ(0, file.Close());
}

// With a size of 10 these 25 characters come back as 9, 9 and 7.
const std::string k25 = "abcdefghijklmnopqrstuvwxy";
// Longer than the 512-byte buffer, so a single line needs more than one refill.
const std::string k600(600, 'z');

// Rows ending in {0, ""} check that the end of the file is reported, and two such entries that it
// stays reported. In LineFillingTheBufferExactly, 9 characters and the terminator use up all 10
// bytes; the CR LF behind them must still be consumed with that line, or the next call would
// return an empty line before "x". A carriage return is dropped wherever it stands, so "a\rb"
// reads as "ab".
INSTANTIATE_TEST_SUITE_P(
    Lines, ReadLineTest,
    ::testing::Values(
        LineCase{"LastLineWithoutLineFeed", "abc\r\ndef", 80, 0, {{1, "abc"}, {1, "def"}, {0, ""}, {0, ""}}},
        LineCase{"EmptyLineInTheMiddle", "abc\n\ndef\n", 80, 0, {{1, "abc"}, {1, ""}, {1, "def"}, {0, ""}}},
        LineCase{"LongLineSplit", k25 + "\nnext\n", 10, 0,
                 {{1, "abcdefghi"}, {1, "jklmnopqr"}, {1, "stuvwxy"}, {1, "next"}, {0, ""}}},
        LineCase{"LongLineRestDiscarded", k25 + "\r\nnext\n", 10, 1, {{1, "abcdefghi"}, {1, "next"}, {0, ""}}},
        LineCase{"LoneCarriageReturnDropped", "a\rb\r\nc", 80, 0, {{1, "ab"}, {1, "c"}, {0, ""}}},
        LineCase{"LineFillingTheBufferExactly", "123456789\r\nx\n", 10, 0, {{1, "123456789"}, {1, "x"}, {0, ""}}},
        LineCase{"EmptyFile", "", 80, 0, {{0, ""}, {0, ""}}},
        LineCase{"LineAcrossBufferRefills", k600 + "\n" + k600, 1000, 0, {{1, k600}, {1, k600}, {0, ""}}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// The flag tells a caller whether to join the next piece to this one. The 25 characters arrive as
// 9, 9 and 7 with flags 0, 0 and 1; "end" has no line feed, and the end of the file completes it
// instead.
TEST(FileioLongLine, MarksTheLastPieceOfEachLineComplete) {
  TempDir dir;
  WriteBytes(dir / "in.txt", k25 + "\r\nend");
  CFileIO file;
  ASSERT_EQ(0, file.Open(dir / "in.txt", ReadShared));
  char piece[10];
  const std::vector<std::pair<std::string, int>> expected = {
      {"abcdefghi", 0}, {"jklmnopqr", 0}, {"stuvwxy", 1}, {"end", 1}};
  for (const auto& [text, complete] : expected) {
    // Neither 0 nor 1, so a call that leaves the flag unset fails the comparison.
    int done = -1;
    EXPECT_EQ(1, file.ReadLongLine(piece, done, sizeof piece));
    EXPECT_EQ(text, piece);
    EXPECT_EQ(complete, done) << text;
  }
  int done = -1;
  EXPECT_EQ(0, file.ReadLongLine(piece, done, sizeof piece));
  EXPECT_STREQ("", piece);
}

// The empty string must still produce a bare CR LF, and the 700 characters exceed the 512-byte
// buffer, so the line ending has to follow text that was flushed in parts.
TEST(FileioLines, WriteLineEndsWithCarriageReturnLineFeed) {
  TempDir dir;
  CFileIO file;
  ASSERT_EQ(0, file.Open(dir / "out.txt", CreateWrite));
  EXPECT_EQ(0, file.WriteLine("first"));
  EXPECT_EQ(0, file.WriteLine(std::string()));
  EXPECT_EQ(0, file.WriteLine(std::string(700, 'w')));
  EXPECT_EQ(0, file.Close());
  EXPECT_EQ("first\r\n\r\n" + std::string(700, 'w') + "\r\n", ReadBytes(dir / "out.txt"));
}

// This panic warns and returns, unlike the fatal ones in FileioMisuse: each null buffer raises one
// box and yields 0. The later ReadLine still gets "x", which shows that the rejected calls
// consumed nothing.
TEST(FileioLines, NullLineBufferIsAWarningPanic) {
  RecordingUi ui;
  TempDir dir;
  WriteBytes(dir / "in.txt", "x\n");
  CFileIO file;
  ASSERT_EQ(0, file.Open(dir / "in.txt", ReadShared));
  int complete = 0;
  EXPECT_EQ(0, file.ReadLine(nullptr, 10));
  EXPECT_EQ(0, file.ReadLongLine(nullptr, complete, 10));
  ASSERT_EQ(2u, ui.boxes.size());
  EXPECT_NE(std::string::npos, ui.boxes[0].text.find("Warning PANIC 6 5")) << ui.boxes[0].text;
  char line[10];
  EXPECT_EQ(1, file.ReadLine(line, sizeof line));
  EXPECT_STREQ("x", line);
}

// Asks for 1024 bytes of a 1000-byte file. The call fails as a whole, yet the 1000 bytes present
// are in the block, so a caller that accepts a short last block can use them after checking the
// cause.
TEST(FileioRead, ReadPastTheEndFailsAfterCopyingWhatIsThere) {
  TempDir dir;
  std::string content(1000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  WriteBytes(dir / "short.dat", content);
  CFileIO file;
  ASSERT_EQ(0, file.Open(dir / "short.dat", ReadWrite));
  std::vector<char> block(1024, 'q');
  EXPECT_EQ(1, file.Read(block.data(), block.size()));
  EXPECT_TRUE(file.HasError());
  EXPECT_EQ(CauseEndOfFile, file.Cause());
  EXPECT_EQ(content, std::string(block.data(), 1000));
  // The returned 1 repeats the earlier read error; the file is closed all the same, as the next
  // check shows.
  EXPECT_EQ(1, file.Close()) << "the error stays until the next Open";
  EXPECT_FALSE(file.IsOpen());
}

// The piece sizes run 1, 4, 13, 40, 121, 364, 62 and so on, from step * 3 % 1031 + 1. The loop
// advances by the old step before computing the new one, and std::min trims the last piece to what
// is left.
TEST(FileioRead, SequentialBlocksRoundTripThroughTheBuffer) {
  RecordingUi ui;
  TempDir dir;
  std::string data;
  for (int i = 0; i < 5000; ++i) data += static_cast<char>(i * 31 + 5);
  CFileIO out;
  ASSERT_EQ(0, out.Open(dir / "blocks.dat", CreateWrite));
  // Uneven pieces cross the 512-byte buffer in every way.
  for (std::size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 % 1031 + 1)
    ASSERT_EQ(0, out.Write(data.data() + at, std::min(step, data.size() - at)));
  // Asked before Close, while the tail may still be in the buffer: size and position must count
  // bytes accepted, not only bytes that reached the disk.
  EXPECT_EQ(5000, out.GetSize());
  EXPECT_EQ(5000, out.GetPosition());
  EXPECT_EQ(0, out.Close());
  EXPECT_EQ(data, ReadBytes(dir / "blocks.dat"));

  CFileIO in;
  ASSERT_EQ(0, in.Open(dir / "blocks.dat", ReadShared));
  EXPECT_EQ(5000, in.KnownSize());
  std::string back(data.size(), '\0');
  // 700 bytes take one full buffer and part of the next, so the second read has to begin in the
  // middle of a buffer.
  ASSERT_EQ(0, in.Read(back.data(), 700));
  EXPECT_EQ(700, in.GetPosition());
  ASSERT_EQ(0, in.Read(back.data() + 700, back.size() - 700));
  EXPECT_EQ(data, back);
  EXPECT_EQ(0, in.Close());
  EXPECT_TRUE(ui.boxes.empty()) << "no size or position mismatch was reported";
}

// A buffered read can fetch more than the 3 bytes asked for, which leaves the system's file offset
// ahead of the caller. The write must land at offset 3, replacing "34", and not behind whatever
// was read ahead.
TEST(FileioRead, WritingAfterReadingContinuesAtTheCallersPosition) {
  TempDir dir;
  WriteBytes(dir / "mixed.dat", "0123456789");
  CFileIO file;
  ASSERT_EQ(0, file.Open(dir / "mixed.dat", ReadWrite));
  char three[3];
  ASSERT_EQ(0, file.Read(three, 3));
  ASSERT_EQ(0, file.Write("AB", 2));
  EXPECT_EQ(0, file.Close());
  EXPECT_EQ("012AB56789", ReadBytes(dir / "mixed.dat"));
}

TEST(FileioPositioned, TransfersLargerThanOneChunk) {
  TempDir dir;
  std::string data(50000, '\0');
  // The pattern repeats every 251 bytes, a prime, so a chunk of a power-of-two size that is lost
  // or misplaced does not line up with its neighbour and shows.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  CFileIO out;
  ASSERT_EQ(0, out.Open(dir / "big.dat", CreateWrite));
  ASSERT_EQ(0, out.WriteAt(100, data.data(), data.size()));
  // The size is the end of the write, 100 + 50000, although the first 100 bytes were never
  // written.
  EXPECT_EQ(50100, out.KnownSize());
  EXPECT_EQ(0, out.Close());

  CFileIO in;
  ASSERT_EQ(0, in.Open(dir / "big.dat", ReadShared));
  std::string back(data.size(), '\0');
  ASSERT_EQ(0, in.ReadAt(100, back.data(), back.size()));
  EXPECT_EQ(data, back);
  EXPECT_EQ(50100, in.Position());
  // A read that runs past the end is a failure; the bytes there were read.
  std::string tail(100, '\0');
  // Only 50 of the 100 bytes exist from offset 50050. They correspond to data from index 49950,
  // because the data starts at file offset 100, and the position advances by those 50 to 50100.
  EXPECT_EQ(1, in.ReadAt(50050, tail.data(), tail.size()));
  EXPECT_TRUE(in.HasError());
  EXPECT_EQ(data.substr(49950), tail.substr(0, 50));
  EXPECT_EQ(50100, in.Position());
}

// EXPECT_EXIT runs each block in a child process, so the fatal panic ends only the child and every
// block needs its own RecordingUi and CFileIO. The empty pattern accepts any error output; only
// the exit status counts.
TEST(FileioMisuse, MixingSequentialAndPositionedAccessIsFatal) {
  TempDir dir;
  WriteBytes(dir / "f.dat", std::string(100, 'x'));
  const std::string path = dir / "f.dat";
  char byte;
  EXPECT_EXIT(
      {
        RecordingUi ui;
        CFileIO file;
        file.Open(path, ReadWrite);
        file.ReadAt(0, &byte, 1);
        file.Read(&byte, 1);
      },
      ::testing::ExitedWithCode(kPanicExitStatus), "");
  // The opposite order: the first sequential read already commits the file to sequential access.
  EXPECT_EXIT(
      {
        RecordingUi ui;
        CFileIO file;
        file.Open(path, ReadWrite);
        file.Read(&byte, 1);
        file.WriteAt(0, &byte, 1);
      },
      ::testing::ExitedWithCode(kPanicExitStatus), "");
  // Opening an object that is still open is treated the same way; Close has to come first.
  EXPECT_EXIT(
      {
        RecordingUi ui;
        CFileIO file;
        file.Open(path, ReadWrite);
        file.Open(path, ReadWrite);
      },
      ::testing::ExitedWithCode(kPanicExitStatus), "");
}

// The backslash in the path counts as a separator, so b and c become two directories. New files
// are 0600 and new directories 0700, which keeps other users out.
TEST(FileioOpen, CreateWriteMakesMissingDirectoriesAndPrivateFiles) {
  TempDir dir;
  const std::string path = dir / "a/b\\c/new.dat";
  CFileIO file;
  ASSERT_EQ(0, file.Open(path, CreateWrite));
  EXPECT_EQ(0, file.Write("x", 1));
  EXPECT_EQ(0, file.Close());
  EXPECT_EQ("x", ReadBytes(dir / "a/b/c/new.dat"));
  EXPECT_EQ(0600u, filetest::PermissionBits(dir / "a/b/c/new.dat"));
  EXPECT_EQ(0700u, filetest::PermissionBits(dir / "a/b"));
}

// An unnamed file shows in its directory only once named, under the name
// given, over a file that is there only when asked; unnamed, it leaves
// nothing.
TEST(FileioOpen, AnUnnamedFileAppearsOnlyWhenNamedAndNeverOverAnother) {
  TempDir dir;
  // Asks the file system directly whether it supports O_TMPFILE. Without that support Open would
  // give the file a name at once, the case the next test covers, and HasName would be true here.
  const int probe = ::open(dir.path.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
  if (probe < 0) GTEST_SKIP() << "this file system holds no unnamed files";
  ::close(probe);
  // Sorted because directory_iterator promises no order.
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  struct Case {
    const char* name;
    const char* given;  // null: closed without a name
    bool taken;         // a file is there under that name already
    bool replace;
  } cases[] = {{"named", "F1.TXT", false, false},
               {"closed unnamed", nullptr, false, false},
               {"name taken", "F3.TXT", true, false},
               {"name taken, replaced", "F4.TXT", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each row, so that names() lists nothing left by the row before.
    std::filesystem::remove_all(dir.path);
    std::filesystem::create_directory(dir.path);
    if (c.taken) WriteBytes(dir / c.given, "there before");
    CFileIO file;
    // F1.TMP names the directory to use; the name itself must not show up, which the names() check
    // below confirms while the file is open and already holds data.
    ASSERT_EQ(0, file.Open(dir / "F1.TMP", CreateUnnamed));
    EXPECT_FALSE(file.HasName());
    ASSERT_EQ(0, file.WriteBlock("body", 4));
    EXPECT_EQ(c.taken ? std::vector<std::string>{c.given} : std::vector<std::string>{}, names());
    if (c.given) {
      EXPECT_EQ(c.taken && !c.replace ? 1 : 0, file.Name(dir / c.given, c.replace));
    }
    const int closed = file.Close();
    if (!c.given) {
      EXPECT_EQ(0, closed);
      EXPECT_TRUE(names().empty());
    } else if (c.taken && !c.replace) {
      // The refused Name leaves its error on the object, with the wanted name in place of F1.TMP
      // and "closing file" as the operation. The 17 in the text is EEXIST on Linux.
      EXPECT_EQ(EEXIST, file.ErrorNumber());
      std::string text;
      file.FormatError(text);
      EXPECT_EQ("Error 17 file " + (dir / c.given) + ": closing file", text);
      EXPECT_EQ("there before", ReadBytes(dir / c.given));
      EXPECT_EQ(std::vector<std::string>{c.given}, names());
    } else {
      EXPECT_EQ(0, closed);
      EXPECT_EQ("body", ReadBytes(dir / c.given));
      EXPECT_EQ(0600u, filetest::PermissionBits(dir / c.given));
      EXPECT_EQ(std::vector<std::string>{c.given}, names());
    }
  }
}

// Where no unnamed file can be made (here: its directory is missing) the
// name is made at once, and naming moves it.
TEST(FileioOpen, AnUnnamedFileThatCannotBeMadeIsNamedAtOnce) {
  TempDir dir;
  CFileIO file;
  // Open still succeeds: it creates "sub" and the named F2.TMP inside it. Callers that care about
  // the difference can ask HasName.
  ASSERT_EQ(0, file.Open(dir / "sub/F2.TMP", CreateUnnamed));
  EXPECT_TRUE(file.HasName());
  EXPECT_TRUE(filetest::Exists(dir / "sub/F2.TMP"));
  ASSERT_EQ(0, file.WriteBlock("body", 4));
  ASSERT_EQ(0, file.Name(dir / "sub/F2.TXT"));
  EXPECT_EQ(0, file.Close());
  EXPECT_FALSE(filetest::Exists(dir / "sub/F2.TMP"));
  EXPECT_EQ("body", ReadBytes(dir / "sub/F2.TXT"));
}

// Both texts come from the same recorded failure: FormatError gives one line and returns the
// errno, while ShowError adds the cause and the caller's question and returns the button chosen.
TEST(FileioOpen, MissingFileReportsCauseAndTexts) {
  RecordingUi ui;
  TempDir dir;
  const std::string path = dir / "none.dat";
  CFileIO file;
  EXPECT_EQ(1, file.Open(path, ReadShared));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(ENOENT, file.ErrorNumber());
  EXPECT_EQ(CauseFileNotFound, file.Cause());
  std::string text;
  EXPECT_EQ(ENOENT, file.FormatError(text));
  EXPECT_EQ("Error 2 file " + path + ": opening file", text);

  // Queued before ShowError, which takes its reply from here.
  ui.answers = {platform::IdNo};
  EXPECT_EQ(platform::IdNo, file.ShowError("Do you wish to restore the backup?", platform::Buttons::YesNo));
  ASSERT_EQ(1u, ui.boxes.size());
  EXPECT_EQ("Error 2 file " + path + "\nopening file\nThe file could not be located.\n"
            "Do you wish to restore the backup?",
            ui.boxes[0].text);
  EXPECT_EQ(platform::Buttons::YesNo, ui.boxes[0].buttons);
}

TEST(FileioOpen, ErrorWithoutCauseShowsTheSystemText) {
  RecordingUi ui;
  TempDir dir;
  CFileIO file;
  // Works on a file that was never opened, so the name in the box is empty. The cause is derived
  // from the errno alone: ENOSPC, 28 on Linux, becomes CauseDiskFull.
  file.RecordFailure(OpClose, ENOSPC);
  EXPECT_EQ(CauseDiskFull, file.Cause());
  file.ShowError();
  // A failure the platform gave no cause for shows the errno's own text.
  CFileIO other;
  WriteBytes(dir / "short", "ab");
  ASSERT_EQ(0, other.Open(dir / "short", ReadShared));
  std::string big(10, '\0');
  // Ten bytes from a two-byte file: the short read sets no errno, so the box shows number 0 and
  // the text of strerror(0).
  other.ReadAt(0, big.data(), big.size());
  other.ShowError();
  ASSERT_EQ(2u, ui.boxes.size());
  EXPECT_EQ("Error 28 file \nclosing file\nThe disk is full.", ui.boxes[0].text);
  EXPECT_EQ("Error 0 file " + dir / "short" + "\nbytereading record\n" + std::strerror(0), ui.boxes[1].text);
}

TEST(FileioWrite, AFullDiskFailsTheWriteWithItsCause) {
  TempDir dir;
  filetest::FileSizeLimit limit(1000);
  CFileIO file;
  ASSERT_EQ(0, file.Open(dir / "full.dat", CreateWrite));
  std::string data(2000, 'd');
  int failed = file.Write(data.data(), data.size());
  // Buffering decides whether the 1000-byte limit is hit in Write or only when Close flushes, so
  // the test accepts a failure from either. A caller must check both. The limit yields EFBIG,
  // which maps to the same cause as a full disk.
  failed |= file.Close();
  EXPECT_EQ(1, failed);
  EXPECT_EQ(CauseDiskFull, file.Cause());
  EXPECT_EQ(EFBIG, file.ErrorNumber());
}

// The result is 1 when the data file is there at the end, whether it was there before or was
// restored. The question appears only if the data is missing and a backup exists; with neither
// file the answer is 0 without a box.
TEST(FileioOpenOrRestore, AsksBeforeRestoringAMissingFile) {
  TempDir dir;
  const std::string data = dir / "T.DAT", backup = dir / "T.BAK";
  struct Case {
    bool dataExists, backupExists;
    std::vector<int> answers;
    int expected;
    std::size_t boxes;
    bool restored;
  };
  const Case cases[] = {
      {true, true, {}, 1, 0, false},
      {false, false, {}, 0, 0, false},
      {false, true, {platform::IdNo}, 0, 1, false},
      {false, true, {platform::IdYes}, 1, 1, true},
  };
  for (const Case& c : cases) {
    RecordingUi ui;
    ui.answers.assign(c.answers.begin(), c.answers.end());
    std::filesystem::remove(data);
    std::filesystem::remove(backup);
    if (c.dataExists) WriteBytes(data, "data");
    if (c.backupExists) WriteBytes(backup, "backup");
    CFileIO file;
    EXPECT_EQ(c.expected, file.OpenOrRestore(data, backup));
    EXPECT_EQ(data, file.FileName());
    // Despite the method's name the file is left closed; only its name is set.
    EXPECT_FALSE(file.IsOpen());
    ASSERT_EQ(c.boxes, ui.boxes.size());
    if (c.boxes) {
      EXPECT_EQ("File " + data + " not found\nDo you wish to restore the backup?", ui.boxes[0].text);
      EXPECT_EQ(platform::Buttons::YesNo, ui.boxes[0].buttons);
    }
    if (c.restored) {
      EXPECT_EQ("backup", ReadBytes(data));
      // The restore moves the backup rather than copying it.
      EXPECT_FALSE(filetest::Exists(backup));
    }
    if (c.backupExists && !c.restored) {
      EXPECT_EQ("backup", ReadBytes(backup));
    }
  }
}

TEST(FileioOpenOrRestore, ReportsARestoreThatFails) {
  RecordingUi ui;
  TempDir dir;
  // The backup exists but the data name is taken by a dangling link, so the
  // move cannot happen.
  const std::string data = dir / "T.DAT", backup = dir / "T.BAK";
  WriteBytes(backup, "backup");
  // Following the link finds no file, so the data counts as missing and the question is asked, but
  // the name itself is occupied. The move must refuse rather than replace the link, and the backup
  // has to survive.
  std::filesystem::create_symlink(dir / "nowhere/x", data);
  ui.answers = {platform::IdYes};
  CFileIO file;
  EXPECT_EQ(0, file.OpenOrRestore(data, backup));
  ASSERT_EQ(2u, ui.boxes.size());
  EXPECT_EQ("Restore of backup " + backup + " failed: 0", ui.boxes[1].text);
  EXPECT_EQ("backup", ReadBytes(backup));
}

// A name that starts at a root or a drive ignores the directory, and the drive letter is dropped:
// "C:\\NEWS\\X.DAT" gives "/NEWS/X.DAT". An empty directory stands for FILES, a trailing separator
// is not doubled, and an extension is added with its dot only when it is not empty.
TEST(FileioNames, DataPaths) {
  struct Case {
    const char* directory;
    const char* name;
    const char* extension;
    const char* expected;
  };
  const Case cases[] = {
      {"FILES", "SERVERS.DAT", "", "FILES/SERVERS.DAT"},
      {"", "SERVERS", "DAT", "FILES/SERVERS.DAT"},
      {"FILES\\", "GROUPS.DAT", "", "FILES/GROUPS.DAT"},
      {"FILES/", "GROUPS.DAT", "", "FILES/GROUPS.DAT"},
      {"FILES", "C:\\NEWS\\X.DAT", "", "/NEWS/X.DAT"},
      {"FILES", "\\X.DAT", "", "/X.DAT"},
      {"FILES", "/var/tmp/X", "BAK", "/var/tmp/X.BAK"},
      {"D:\\news\\files", "OUTBOX.DAT", "", "/news/files/OUTBOX.DAT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, MakeDataPath(c.directory, c.name, c.extension)) << c.directory << " " << c.name;
    char out[64];
    EXPECT_STREQ(c.expected, MakeDataPath(out, sizeof out, c.directory, c.name, c.extension));
  }
}

// The number is padded with zeros to seven digits after the letter, so 123 gives F0000123 and
// 9999999 is the largest that fills the field exactly.
TEST(FileioNames, NumberedFileNames) {
  struct Case {
    const char* directory;
    long number;
    const char* extension;
    char letter;
    const char* expected;
  };
  const Case cases[] = {
      {"FILES", 123, "TXT", 'F', "FILES/F0000123.TXT"},
      {"", 0, "TXT", 'F', "FILES/F0000000.TXT"},
      {"FILES\\", 4711, "DAT", 'X', "FILES/X0004711.DAT"},
      {"/data/files/", 9999999, "LOG", 'F', "/data/files/F9999999.LOG"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, MakeNumberedFileName(c.directory, c.number, c.extension, c.letter));
    char out[64];
    EXPECT_STREQ(c.expected, MakeNumberedFileName(out, sizeof out, c.directory, c.number, c.extension, c.letter));
  }
}

// With a null buffer the result lives in storage that the next call of the same function
// overwrites: after the second call, first reads F0000002 too. Callers must copy the text if they
// need it longer.
TEST(FileioNames, WithoutABufferEachFunctionReusesItsOwn) {
  char* first = MakeNumberedFileName(nullptr, 0, "FILES", 1, "TXT", 'F');
  char* path = MakeDataPath(nullptr, 0, "FILES", "A.DAT", "");
  EXPECT_STREQ("FILES/F0000001.TXT", first);
  char* second = MakeNumberedFileName(nullptr, 0, "FILES", 2, "TXT", 'F');
  EXPECT_EQ(first, second);
  EXPECT_STREQ("FILES/F0000002.TXT", first);
  EXPECT_STREQ("FILES/A.DAT", path) << "the other function's buffer is untouched";
  char small[8];
  // Eight bytes hold seven characters and the terminator, so the name is cut off but still
  // terminated.
  EXPECT_STREQ("FILES/F", MakeNumberedFileName(small, sizeof small, "FILES", 3, "TXT", 'F'));
}

// The conventions differ: DeleteFileIfPresent returns 0 for success, which includes a file that is
// not there, while MoveFileIfFree and RenameTo return 1 for success and 0 when nothing was moved.
TEST(FileioFiles, ExistsSizeDeleteAndMove) {
  TempDir dir;
  const std::string a = dir / "a", b = dir / "b";
  EXPECT_EQ(0, FileExists(a));
  EXPECT_EQ(-1, FileSize(a));
  EXPECT_EQ(0, DeleteFileIfPresent(a));
  EXPECT_EQ(0, MoveFileIfFree(a, b));

  WriteBytes(a, "12345");
  EXPECT_EQ(1, FileExists(a));
  EXPECT_EQ(1, FileExists(dir.path + "\\a")) << "backslashes read as separators";
  EXPECT_EQ(5, FileSize(a));

  WriteBytes(b, "other");
  EXPECT_EQ(0, MoveFileIfFree(a, b)) << "never onto an existing file";
  EXPECT_EQ("12345", ReadBytes(a));
  EXPECT_EQ("other", ReadBytes(b));

  EXPECT_EQ(0, DeleteFileIfPresent(b));
  EXPECT_FALSE(filetest::Exists(b));
  EXPECT_EQ(1, MoveFileIfFree(a, b));
  EXPECT_FALSE(filetest::Exists(a));
  EXPECT_EQ("12345", ReadBytes(b));

  CFileIO file;
  // Called only to give the object its file name; b exists, so nothing is asked or restored.
  file.OpenOrRestore(b, "");
  EXPECT_EQ(1, file.RenameTo(a));
  // RenameTo leaves the object's own name at b, so Delete finds nothing to remove and the file now
  // called a survives.
  EXPECT_EQ(0, file.Delete()) << "b is gone already";
  EXPECT_EQ(1, FileExists(a));

  std::filesystem::create_directory(dir / "sub");
  EXPECT_EQ(1, DeleteFileIfPresent(dir / "sub")) << "a directory cannot be deleted as a file";
}

// Returns 1 once every directory of the path exists. A plain file in the place of a directory
// makes it return 0.
TEST(FileioFiles, MakePathDirectories) {
  TempDir dir;
  EXPECT_EQ(1, MakePathDirectories(dir / "x/y/z/file.dat"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "x/y/z"));
  EXPECT_FALSE(filetest::Exists(dir / "x/y/z/file.dat")) << "the last part is a file name";
  EXPECT_EQ(1, MakePathDirectories(dir / "x/y/z/file.dat")) << "existing directories pass";
  WriteBytes(dir / "plain", "");
  EXPECT_EQ(0, MakePathDirectories(dir / "plain/sub/file.dat"));
  EXPECT_FALSE(filetest::Exists(dir / "plain/sub"));
}

TEST(FileioFindFile, MatchesWildcardsCaseInsensitivelyInNameOrder) {
  TempDir dir;
  // Created out of order to show the sorting. "tmp" has no dot and "c.tmp.bak" goes on after the
  // match, so neither fits "*.tmp".
  for (const char* name : {"F0000002.TMP", "F0000001.TMP", "a.tmp", "b.log", "tmp", "c.tmp.bak"})
    WriteBytes(dir / name, "");
  CFindFile find(dir.path, "*.tmp");
  EXPECT_TRUE(find.IsUsable());
  std::vector<std::string> found;
  std::string out;
  while (find.Next(out) == 0) found.push_back(out);
  // Uppercase sorts before lowercase, so names are matched without regard to case but ordered by
  // their character codes.
  EXPECT_EQ((std::vector<std::string>{dir / "F0000001.TMP", dir / "F0000002.TMP", dir / "a.tmp"}), found);
  EXPECT_EQ("", out);
  EXPECT_NE(0, find.Next(out));

  CFindFile all(dir.path + "/", "*.*");
  int count = 0;
  while (all.Next(out) == 0) ++count;
  // All six, "tmp" included: "*.*" does not demand a dot.
  EXPECT_EQ(6, count);
  CFindFile one(dir.path, "F000000?.TMP");
  ASSERT_EQ(0, one.Next(out));
  EXPECT_EQ(dir / "F0000001.TMP", out);
}

TEST(FileioFindFile, LimitsAndEmptyResults) {
  TempDir dir;
  WriteBytes(dir / "abcdefghijk.txt", "");
  std::string out = "unchanged";
  // The pattern would match the file, so the -1 comes from its length alone; 15 characters are the
  // limit.
  CFindFile sixteen(dir.path, "abcdefghijk.txt*");  // 16 characters
  EXPECT_FALSE(sixteen.IsUsable());
  EXPECT_EQ(-1, sixteen.Next(out));
  CFindFile fifteen(dir.path, "abcdefghijk.txt");
  EXPECT_EQ(0, fifteen.Next(out));
  EXPECT_EQ(dir / "abcdefghijk.txt", out);

  // Pads the path to exactly 63 characters, the longest directory accepted. The temporary
  // directory's own path must be shorter than 62, since the count is unsigned and needs at least
  // one "d".
  const std::string deep = dir.path + "/" + std::string(63 - dir.path.size() - 1, 'd');
  ASSERT_EQ(63u, deep.size());
  std::filesystem::create_directory(deep);
  WriteBytes(deep + "/f.tmp", "");
  EXPECT_EQ(0, CFindFile(deep, "*.tmp").Next(out));
  // The same directory, refused only because the trailing slash counts toward the length.
  EXPECT_EQ(-1, CFindFile(deep + "/", "*.tmp").Next(out)) << "64 characters";
  // No match and a missing directory also give -1, so Next alone does not tell a caller why
  // nothing was found.
  EXPECT_EQ(-1, CFindFile(dir.path, "*.none").Next(out));
  EXPECT_EQ(-1, CFindFile(dir / "missing", "*").Next(out));
}

}  // namespace
