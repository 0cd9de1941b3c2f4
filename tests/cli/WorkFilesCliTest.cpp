// Work files that killed or cut-off runs left are removed by the next CLI
// run, but never while a running program (the desktop's or another CLI
// run) holds the work-file lock and may be writing them.
#include <gtest/gtest.h>

#include <QDir>

#include "platform/WorkFileLock.h"
#include "tests/support/CliProcess.h"
#include "tests/support/FileBytes.h"

namespace {

class WorkFilesCli : public CliTest {
protected:
  void PlantLeftovers() {
    WriteAll(FilesPath("F0000007.TMP"), "half an overview\r\n");
    WriteAll(FilesPath("F0000008.LOG"), "a log\r\n");
    WriteAll(FilesPath("F0000009.TXT"), "a kept body\r\n");
  }
  QStringList Files() const { return QDir(Data() + "/FILES").entryList({"F*"}, QDir::Files, QDir::Name); }
};

TEST_F(WorkFilesCli, AConnectionRunRemovesLeftoversOnlyWhenNoOtherRunHoldsTheLock) {
  ASSERT_EQ(Run({"connect", "--timeout", "5"}).exitCode, 0);
  {
    // A running program holds the lock: the files it makes are live.
    platform::WorkFileLock running;
    std::string reason;
    ASSERT_GE(running.Take((Data() + "/FILES").toStdString(), reason), 0) << reason;
    PlantLeftovers();
    const CliResult r = Run({"connect", "--timeout", "5"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Files(), QStringList({"F0000007.TMP", "F0000008.LOG", "F0000009.TXT"}));
  }
  const CliResult r = Run({"connect", "--timeout", "5"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Files(), QStringList({"F0000009.TXT"}));
}

TEST_F(WorkFilesCli, AnImportRemovesLeftoversBeforeItMakesItsOwnWorkFile) {
  ASSERT_EQ(Run({"group", "add", "alt.test"}).exitCode, 0);
  PlantLeftovers();
  WriteAll(root.path() + "/in.txt", "1\ts\tf\td\t<a@x>\t\t1\t1\n");
  const CliResult r = Run({"import-overview", "--group", "alt.test", "--server", "40000000", root.path() + "/in.txt"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Files(), QStringList({"F0000009.TXT"}));
}

}  // namespace
