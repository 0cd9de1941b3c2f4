/*
 * Runs Panic and the zeroed-memory helpers and checks what comes out: log line, dump, message box,
 * return value or the end of the process. TestSink and RecordingUi put themselves in place of the
 * global sink and UI host while they live and restore the previous ones afterwards, so tests keep
 * them as locals. Where the process must end, the code runs in a child process, and its results
 * come back through files, the exit status and stderr.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Diagnostics.h"
#include "foundation/ZeroAlloc.h"
#include "foundation/Panic.h"
#include "tests/foundation/FileIOTestSupport.h"

using filetest::Exists;
using filetest::ReadBytes;
using filetest::RecordingUi;
using filetest::TempDir;
using filetest::WriteBytes;

namespace {

// TestSink returns this path without writing a file there; the box text only has to quote it.
constexpr const char* kDumpPath = "FILES/PANICS/12122500.PAN";

// Installs itself as the global sink and puts the previous one back when destroyed, so nested
// sinks must end in reverse order of creation. Log lines also go to stderr, which is what the
// death tests match their patterns against.
class TestSink : public DiagnosticsSink {
public:
  TestSink() : previous(GetDiagnosticsSink()) { SetDiagnosticsSink(this); }
  ~TestSink() override { SetDiagnosticsSink(previous); }

  void AppendLogLine(const std::string& line) override {
    logLines.push_back(line);
    // WriteBytes truncates, so the file holds just the latest line.
    if (!logFile.empty()) WriteBytes(logFile, line);
    std::fprintf(stderr, "log: %s\n", line.c_str());
    // Runs after the line is stored, so if a report raised from here were logged as well, it would
    // show up as a second entry.
    if (onLog) onLog();
  }
  std::string WriteDump(const std::string& kind, const std::vector<std::string>& lines) override {
    dumps.emplace_back(kind, lines);
    return kDumpPath;
  }

  std::vector<std::string> logLines;
  std::vector<std::pair<std::string, std::vector<std::string>>> dumps;
  std::function<void()> onLog;
  std::string logFile;  // written too, for a process that ends

private:
  DiagnosticsSink* previous;
};

class TitleGuard {
public:
  explicit TitleGuard(const std::string& title) : saved(platform::AppTitle()) { platform::SetAppTitle(title); }
  // The placeholder is what AppTitle gives when no title is set. Storing it back would make it a
  // real title, so an empty string is set instead.
  ~TitleGuard() { platform::SetAppTitle(saved == "<unknown application>" ? std::string() : saved); }

private:
  std::string saved;
};

// One report and its three expected lines. The code splits at 10000: 250001 is shown as 25 and 1,
// and 42 as 0 and 42. Only the first count values of p may appear in the third line; the others
// are filled in so that a surplus one would show.
struct ReportCase {
  const char* module;
  int line;
  int code;
  int count;
  std::array<std::int32_t, 7> p;
  const char* first;
  const char* second;
  const char* third;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name a failing parameter;
// without it the struct would be printed as raw bytes.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.module << " " << c.code; }

class PanicReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(PanicReportTest, LogsDumpsAndShowsTheThreeLines) {
  const ReportCase& c = GetParam();
  TestSink sink;
  RecordingUi ui;
  TitleGuard title("Quorvel");
  const int answer = Panic(c.module, c.line, PanicWarning, c.code, c.count, c.p[0], c.p[1], c.p[2], c.p[3],
                           c.p[4], c.p[5], c.p[6]);
  // No answer is queued, so RecordingUi replies with the request's own default, and the return
  // value shows which button that was.
  EXPECT_EQ(platform::IdIgnore, answer) << "Ignore is the default button";
  ASSERT_EQ(1u, sink.logLines.size());
  EXPECT_EQ(std::string(c.first) + " - " + c.second + " - " + c.third, sink.logLines[0]);
  ASSERT_EQ(1u, sink.dumps.size());
  EXPECT_EQ("PAN", sink.dumps[0].first);
  EXPECT_EQ((std::vector<std::string>{c.first, c.second, c.third}), sink.dumps[0].second);
  ASSERT_EQ(1u, ui.boxes.size());
  const std::string bare = std::string(c.second).substr(5, std::string(c.second).find("  Line") - 5);
  EXPECT_EQ("Quorvel: File " + bare + ", Line " + std::to_string(c.line) + "\n" + c.first + "\n" + c.third +
                "\nDump is in " + kDumpPath,
            ui.boxes[0].text);
  EXPECT_EQ(platform::Buttons::AbortRetryIgnore, ui.boxes[0].buttons);
  EXPECT_EQ(platform::IdIgnore, ui.boxes[0].defaultAnswer);
  EXPECT_EQ(platform::Icon::Error, ui.boxes[0].icon);
}

// The module may come with a path in either separator style, and just its last part is shown.
// Negative parameters appear as 32-bit two's complement, so -2 becomes FFFFFFFE, and a count of 0
// gives "none" whatever p holds.
INSTANTIATE_TEST_SUITE_P(
    Reports, PanicReportTest,
    ::testing::Values(
        ReportCase{"Fileio", 123, 60009, 2, {5, -1, -1, -1, -1, -1, -1},
                   "Warning PANIC 6 9", "File Fileio  Line 123", "Parms: 00000005 FFFFFFFF"},
        ReportCase{"C:\\quorvel\\Utils", 7, 250001, 1, {0x1234abcd, 9, 9, 9, 9, 9, 9},
                   "Warning PANIC 25 1", "File Utils  Line 7", "Parms: 1234ABCD"},
        ReportCase{"/work/foundation/Config.cpp", 88, 160002, 7, {1, 2, 3, 4, 5, 6, -2},
                   "Warning PANIC 16 2", "File Config.cpp  Line 88",
                   "Parms: 00000001 00000002 00000003 00000004 00000005 00000006 FFFFFFFE"},
        ReportCase{"Misc", 1, 42, 0, {1, 2, 3, 4, 5, 6, 7}, "Warning PANIC 0 42", "File Misc  Line 1",
                   "Parms: none"}));

TEST(Panic, RetryAndIgnoreLetTheCallerGoOn) {
  TestSink sink;
  RecordingUi ui;
  ui.answers = {platform::IdRetry, platform::IdIgnore};
  EXPECT_EQ(platform::IdRetry, Panic("Groups", 10, PanicWarning, 70001, 0));
  EXPECT_EQ(platform::IdIgnore, Panic("Groups", 11, PanicWarning, 70002, 0));
  EXPECT_EQ(2u, ui.boxes.size()) << "the second report is not suppressed";
  EXPECT_EQ(2u, sink.logLines.size());
}

TEST(Panic, WithoutAStatusKeeperTheBoxSaysThereIsNoDump) {
  // Relies on earlier tests having put the empty sink back, which TestSink does in its destructor.
  ASSERT_EQ(nullptr, GetDiagnosticsSink());
  RecordingUi ui;
  TitleGuard title("");
  EXPECT_EQ(platform::IdIgnore, Panic("Servers", 3, PanicWarning, 140001, 0));
  ASSERT_EQ(1u, ui.boxes.size());
  EXPECT_EQ("<unknown application>: File Servers, Line 3\nWarning PANIC 14 1\nParms: none\nDump is in <no dump>",
            ui.boxes[0].text);
}

// A box that raises another panic while it is open, as a timer might.
class ReentrantUi : public RecordingUi {
public:
  int MessageBox(const platform::MessageBoxRequest& request) override {
    // The base class stores the request after this line, so boxes is empty for the first box alone
    // and the nested report is raised once.
    if (boxes.empty()) nested = Panic("Nntpstat", 99, PanicWarning, 110001, 0);
    return RecordingUi::MessageBox(request);
  }
  int nested = -1;
};

TEST(Panic, AReportRaisedDuringAnotherIsDropped) {
  TestSink sink;
  int fromLog = -1;
  sink.onLog = [&] {
    sink.onLog = nullptr;
    fromLog = Panic("Commgr", 5, PanicWarning, 20001, 0);
  };
  ReentrantUi ui;
  EXPECT_EQ(platform::IdIgnore, Panic("Articles", 1, PanicWarning, 10025, 0));
  // A dropped report returns 0 and no button. Both variables start at -1, so these checks also
  // show that the nested calls were really made.
  EXPECT_EQ(0, fromLog);
  EXPECT_EQ(0, ui.nested);
  EXPECT_EQ(1u, ui.boxes.size());
  EXPECT_EQ(1u, sink.logLines.size());
  EXPECT_EQ(1u, sink.dumps.size());
  // Once the first report is answered, reports are shown again.
  EXPECT_EQ(platform::IdIgnore, Panic("Articles", 2, PanicWarning, 10026, 0));
  EXPECT_EQ(2u, sink.logLines.size());
}

// Held at namespace scope because std::atexit takes a plain function without arguments, so the
// path cannot be passed to it.
std::string exitMarker;
void MarkNormalExit() { WriteBytes(exitMarker, "exit handlers ran"); }

// Stands for an object that saves its data when it goes out of scope; its file appears if the
// stack is unwound or the scope is left normally.
struct SaveOnScopeEnd {
  std::string path;
  ~SaveOnScopeEnd() { WriteBytes(path, "saved"); }
};

TEST(Panic, FatalAndAbortEndTheProcessAtOnceWithoutSaving) {
  struct Case {
    const char* name;
    int severity;
    int answer;
  };
  const Case cases[] = {
      {"fatal answered OK", PanicFatal, platform::IdOk},
      {"fatal answered Ignore", PanicFatal, platform::IdIgnore},
      {"fatal answered Retry", PanicFatal, platform::IdRetry},
      {"warning answered Abort", PanicWarning, platform::IdAbort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The parent chooses the paths and the child writes to them, since objects changed in the
    // child are not seen here.
    const std::string log = dir / "log", saved = dir / "saved", returned = dir / "returned";
    exitMarker = dir / "exit";
    EXPECT_EXIT(
        {
          std::atexit(MarkNormalExit);
          SaveOnScopeEnd save{saved};
          TestSink sink;
          sink.logFile = log;
          RecordingUi ui;
          ui.answers = {c.answer};
          Panic("Decodart", 321, c.severity, 30004, 1, 0x10);
          WriteBytes(returned, "the caller went on");
        },
        ::testing::ExitedWithCode(kPanicExitStatus), "");
    const std::string severity = c.severity == PanicFatal ? "Fatal" : "Warning";
    // The line is on disk although the process ended, so it was logged before the exit. Code 30004
    // splits into 3 and 4.
    EXPECT_EQ(severity + " PANIC 3 4 - File Decodart  Line 321 - Parms: 00000010", ReadBytes(log));
    EXPECT_FALSE(Exists(saved)) << "no destructor ran";
    EXPECT_FALSE(Exists(exitMarker)) << "no exit handler ran";
    EXPECT_FALSE(Exists(returned));
  }
}

TEST(ZeroAlloc, ZeroAllocGivesClearedMemoryAndFreeAndClearNullsThePointer) {
  auto* block = static_cast<unsigned char*>(ZeroAlloc(4096));
  ASSERT_NE(nullptr, block);
  int nonZero = 0;
  for (int i = 0; i < 4096; ++i) nonZero += block[i] != 0;
  EXPECT_EQ(0, nonZero);
  FreeAndClear(&block);
  EXPECT_EQ(nullptr, block);
  // A request for no bytes still gives a pointer that FreeAndClear accepts; a null one would be a
  // fatal panic there, as the next test shows.
  void* raw = ZeroAlloc(0);
  EXPECT_NE(nullptr, raw);
  FreeAndClear(&raw);
  EXPECT_EQ(nullptr, raw);
}

TEST(ZeroAlloc, AllocationFaultsAreFatalPanics) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer ends an impossible allocation itself, before the panic can";
#endif
  // The pattern is matched against the child's stderr, where TestSink copies the log line. It
  // stops before the line number, so edits to the allocator do not break it. The volatile size
  // keeps the compiler from judging the impossible request in advance.
  EXPECT_EXIT(
      {
        TestSink sink;
        RecordingUi ui;
        volatile std::size_t huge = SIZE_MAX;
        ZeroAlloc(huge);
      },
      ::testing::ExitedWithCode(kPanicExitStatus), "log: Fatal PANIC 8 1 - File Memalc32");
  EXPECT_EXIT(
      {
        TestSink sink;
        RecordingUi ui;
        char* none = nullptr;
        FreeAndClear(&none);
      },
      ::testing::ExitedWithCode(kPanicExitStatus), "log: Fatal PANIC 8 3 - File Memalc32");
}

}  // namespace
