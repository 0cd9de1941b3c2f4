// An article store's saves against a full disk and a kill at any moment:
// what was reported saved always loads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>

#include "tests/support/CliProcess.h"
#include "tests/support/FileBytes.h"

namespace {

class StoreSafety : public CliTest {
protected:
  void SetUp() override {
    CliTest::SetUp();
    ASSERT_EQ(Run({"group", "add", "alt.test"}).exitCode, 0);
  }
  // Overview lines first..first+count-1, each about 130 bytes.
  static QByteArray Overview(int first, int count) {
    std::string out;
    for (int n = first; n < first + count; ++n) {
      char line[256];
      std::snprintf(line, sizeof line,
                    "%d\tan article of the safety test, number %d\tposter@example.com\t"
                    "Tue, 14 Nov 2023 22:%02d:%02d GMT\t<n%d@safety.test>\t\t1000\t20\n",
                    n, n, (n / 60) % 60, n % 60, n);
      out += line;
    }
    return QByteArray::fromStdString(out);
  }
  QString Write(const QByteArray& lines, const QString& name) {
    const QString path = root.path() + "/" + name;
    WriteAll(path, lines);
    return path;
  }
  QStringList ImportArgs(const QString& path) const {
    return {QUORVEL_CLI, "--data-dir", Data(), "import-overview", "--group", "alt.test", "--server", "40000000", path};
  }
  // Imports lines first..first+count-1, killing the run after `waitMs`
  // unless it has ended: the store then holds what the last reported save
  // held (`saved`), or, when the run ended well or the kill came after its
  // save, those and the new ones. `saved` becomes what it holds.
  void ImportKilledAt(int first, int count, int waitMs, int& saved) {
    QProcess p;
    const QStringList args = ImportArgs(Write(Overview(first, count), "k.txt"));
    p.start(args.front(), args.mid(1));
    ASSERT_TRUE(p.waitForStarted());
    const bool ended = p.waitForFinished(waitMs);
    if (!ended) {
      p.kill();
      p.waitForFinished();
    }
    const int now = Stored();
    if (ended && p.exitCode() == 0) {
      EXPECT_EQ(now, saved + count);
    } else {
      EXPECT_TRUE(now == saved || now == saved + count) << now << " after a kill at " << waitMs << " ms";
    }
    saved = now;
  }
  // A file-size limit stands in for a full disk: the write fails with EFBIG,
  // and the import must say its articles could not be saved.
  void ImportFailsWithin(const QString& limitKb, const QByteArray& lines) {
    QProcess p;
    QStringList shell{"-c", "ulimit -f " + limitKb + "; trap '' XFSZ; exec \"$@\"", "sh"};
    shell << ImportArgs(Write(lines, "limited.txt"));
    p.start("sh", shell);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_NE(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
    EXPECT_TRUE(p.readAllStandardError().contains("could not be saved"));
  }
  // The stored articles, by a run that must succeed.
  int Stored() {
    CliResult r = Run({"articles", "alt.test", "--format", "tsv"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return static_cast<int>(std::count(r.out.begin(), r.out.end(), '\n'));
  }
};

// A file-size limit stands in for a full disk: the write fails with EFBIG.
TEST_F(StoreSafety, AFullDiskDuringASaveFailsTheCommandAndKeepsThePreviousGeneration) {
  ASSERT_EQ(Run({"import-overview", "--group", "alt.test", "--server", "40000000", Write(Overview(1, 1000), "a.txt")})
                .exitCode,
            0);
  ASSERT_EQ(Stored(), 1000);
  const qint64 size = QFileInfo(FilesPath("X0000001.DAT")).size();
  ASSERT_GT(size, 0);
  // Room for the store as it is and the work file, not for a store twice its size.
  const QString limitKb = QString::number(size * 3 / 2 / 1024);
  ImportFailsWithin(limitKb, Overview(1001, 1000));
  EXPECT_EQ(Stored(), 1000) << "the previous generation loads";
  EXPECT_FALSE(QFile::exists(FilesPath("X0000001.NEW"))) << "no partial generation is left";
  // With room again the same import goes through.
  ASSERT_EQ(Run({"import-overview", "--group", "alt.test", "--server", "40000000", Write(Overview(1001, 1000), "c.txt")})
                .exitCode,
            0);
  EXPECT_EQ(Stored(), 2000);
}

// Killed at random moments of imports with saves: the store always loads,
// holding a whole generation (what one of the imports had saved).
TEST_F(StoreSafety, AKillAtAnyMomentOfASaveLeavesAStoreThatLoads) {
  std::mt19937 random(20261224);
  int saved = 0;  // articles in the store as of the last reported save
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    ImportKilledAt(1 + round * 20000, 20000, std::uniform_int_distribution<int>(20, 400)(random), saved);
  }
}

// Small imports into a large store go into its journal, and every few a
// larger one folds it into a new store file. Killed at random moments of
// both, the store loads whole: what the last reported save held, or what
// the import that was cut short would have saved.
TEST_F(StoreSafety, AKillAtAnyMomentOfAJournalAppendOrFoldLeavesAStoreThatLoads) {
  ASSERT_EQ(Run({"import-overview", "--group", "alt.test", "--server", "40000000", Write(Overview(1, 40000), "a.txt")})
                .exitCode,
            0);
  // A whole run of a small import, which goes into the journal, sets the
  // window the kills fall in (wider in a slow build).
  QElapsedTimer timer;
  timer.start();
  ASSERT_EQ(Run({"import-overview", "--group", "alt.test", "--server", "40000000", Write(Overview(40001, 1000), "b.txt")})
                .exitCode,
            0);
  const int runMs = static_cast<int>(timer.elapsed());
  ASSERT_TRUE(QFile::exists(FilesPath("X0000001.JNL")));
  std::mt19937 random(20261225);
  int saved = 41000, next = 41001;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const int count = round % 4 == 3 ? 12000 : 1000;
    ImportKilledAt(next, count, std::uniform_int_distribution<int>(1, runMs * 3 / 2 + 1)(random), saved);
    next += count;
  }
}

// A journal append that finds no room fails the command and leaves the
// store as the last save left it; with room again the same import goes in.
TEST_F(StoreSafety, AFullDiskDuringAJournalAppendFailsTheCommandAndKeepsTheStore) {
  ASSERT_EQ(Run({"import-overview", "--group", "alt.test", "--server", "40000000", Write(Overview(1, 8000), "a.txt")})
                .exitCode,
            0);
  ASSERT_EQ(Run({"import-overview", "--group", "alt.test", "--server", "40000000", Write(Overview(8001, 300), "b.txt")})
                .exitCode,
            0);
  const QString journal = FilesPath("X0000001.JNL");
  ASSERT_TRUE(QFile::exists(journal));
  const qint64 journalSize = QFileInfo(journal).size();
  const QByteArray store = ReadAll(FilesPath("X0000001.DAT"));
  // Room for the import's work file (about 8 kB), not for the journal to grow by its records.
  const QString limitKb = QString::number(journalSize / 1024 + 1);
  ImportFailsWithin(limitKb, Overview(8301, 60));
  EXPECT_EQ(QFileInfo(journal).size(), journalSize) << "the cut batch is taken off again";
  EXPECT_EQ(ReadAll(FilesPath("X0000001.DAT")), store);
  EXPECT_EQ(Stored(), 8300) << "the last saved state loads";
  ASSERT_EQ(Run({"import-overview", "--group", "alt.test", "--server", "40000000", Write(Overview(8301, 60), "d.txt")})
                .exitCode,
            0);
  EXPECT_EQ(Stored(), 8360);
}

// The data directory and what the tool writes into it are the user's alone.
TEST_F(StoreSafety, TheDataDirectoryAndEveryFileInItArePrivate) {
  ASSERT_EQ(Run({"import-overview", "--group", "alt.test", "--server", "40000000", Write(Overview(1, 10), "a.txt")})
                .exitCode,
            0);
  struct stat st {};
  ASSERT_EQ(::stat(Data().toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  QDirIterator it(Data(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  int files = 0;
  while (it.hasNext()) {
    const QString path = it.next();
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u) << path.toStdString();
    files += S_ISREG(st.st_mode);
  }
  EXPECT_GE(files, 3);
}

}  // namespace
