#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <memory>
#include <string>

#include "platform/DataDirLock.h"
#include "platform/LocalListener.h"
#include "platform/WorkFileLock.h"
#include "tests/support/CliProcess.h"

namespace {

// quorvel itself on a data directory that quorvel-cli prepared: configured,
// a server, a group and the exit question answered for good, so no dialog
// comes up.
class Startup : public CliTest {
protected:
  void SetUp() override {
    CliTest::SetUp();
    runtime = root.path() + "/runtime";
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    Ok({"config", "set", "Flags", "0x32C00000"});  // the defaults, configuration no longer needed
    Ok({"server", "add", "news.invalid"});
    Ok({"group", "add", "alt.test"});
    Ok({"confirmations", "set", "250001", "yes"});
  }

  std::unique_ptr<QProcess> Start(int quitAfterMs) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->start(QUORVEL_APP, {"--data-dir", Data(), "--quit-after-ms", QString::number(quitAfterMs)});
    EXPECT_TRUE(p->waitForStarted(30000));
    return p;
  }
  // Waits for the end; the exit status, -1 for a crash or a time-out.
  static int Finish(QProcess& p, int timeoutMs = 60000) {
    if (!p.waitForFinished(timeoutMs)) {
      p.kill();
      p.waitForFinished();
      return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }
  // The running copy answers on its socket.
  bool WaitForAnswer(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    QDir dir(runtime);
    while (clock.elapsed() < timeoutMs) {
      for (const QString& name : dir.entryList({"quorvel-*"}, QDir::System)) {
        std::string answer;
        if (platform::SendLocalRequest(dir.filePath(name).toStdString(), "Quorvel Instance", 1000, answer) &&
            !answer.empty() && answer != "0")
          return true;
      }
      QThread::msleep(50);
    }
    return false;
  }

  // Files of one byte in the files directory; the first that could not be
  // made, or an empty name.
  QString MakeFiles(const QStringList& names) const {
    for (const QString& name : names) {
      QFile f(FilesPath(name));
      if (!f.open(QIODevice::WriteOnly) || f.write("x") != 1) return name;
    }
    return {};
  }

  QString runtime;
};

TEST_F(Startup, StartsLocksItsDirectoryAndEndsCleanly) {
  QFile::remove(DataPath("CONFIGS.BAK"));
  auto p = Start(400);
  EXPECT_EQ(Finish(*p), 0) << p->readAllStandardError().toStdString();
  EXPECT_TRUE(QFile::exists(DataPath("QUORVEL.LCK")));
  // Saved at exit (a new generation); the socket is gone with the program.
  EXPECT_TRUE(QFile::exists(DataPath("CONFIGS.BAK")));
  EXPECT_TRUE(QDir(runtime).entryList({"quorvel-*"}, QDir::System).isEmpty());
  // Nothing of the program's own in the shared temporary directory.
  EXPECT_TRUE(QDir("/tmp").entryList({"quorvel-*"}, QDir::System).isEmpty());
}

TEST_F(Startup, SecondStartRaisesTheFirstAndLeavesItsDataAlone) {
  auto first = Start(30000);
  ASSERT_TRUE(WaitForAnswer(20000)) << first->readAllStandardError().toStdString();
  const QDateTime stamp = QFileInfo(DataPath("CONFIGS.DAT")).lastModified();
  QElapsedTimer clock;
  clock.start();
  auto second = Start(30000);
  EXPECT_EQ(Finish(*second, 20000), 0) << second->readAllStandardError().toStdString();
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_EQ(QFileInfo(DataPath("CONFIGS.DAT")).lastModified(), stamp);
  EXPECT_EQ(first->state(), QProcess::Running);
  QFile::remove(DataPath("CONFIGS.BAK"));
  first->terminate();  // the desktop session ends: saved without questions
  EXPECT_EQ(Finish(*first), 0);
  EXPECT_TRUE(QFile::exists(DataPath("CONFIGS.BAK")));
}

TEST_F(Startup, LockOfACrashedCopyIsTakenOver) {
  auto crashed = Start(30000);
  ASSERT_TRUE(WaitForAnswer(20000));
  ::kill(static_cast<pid_t>(crashed->processId()), SIGKILL);
  crashed->waitForFinished();
  // The lock file and the socket stay behind; a new start takes both over.
  ASSERT_TRUE(QFile::exists(DataPath("QUORVEL.LCK")));
  auto next = Start(400);
  EXPECT_EQ(Finish(*next), 0) << next->readAllStandardError().toStdString();
}

TEST_F(Startup, SilentFirstCopyGivesAClearMessage) {
  platform::DataDirLock held;  // a holder that never answers
  long holder = 0;
  std::string reason;
  ASSERT_EQ(held.Take(Data().toStdString(), holder, reason), platform::DataDirLock::Taken) << reason;
  auto p = Start(400);
  EXPECT_EQ(Finish(*p, 30000), 1);
  const std::string err = p->readAllStandardError().toStdString();
  EXPECT_NE(err.find("Quorvel is already running on the data directory"), std::string::npos) << err;
  EXPECT_NE(err.find("does not answer"), std::string::npos) << err;
}

TEST_F(Startup, LeftoverWorkFilesGoWhateverTheirCase) {
  const QStringList gone = {"F0000001.TMP", "f0000002.tmp", "SESSION.LOG", "x.Log"};
  const QStringList kept = {"F0000003.TXT", "F0000004.PST", "notes.tmpl", "log"};
  ASSERT_EQ(MakeFiles(gone + kept), QString());
  auto p = Start(400);
  EXPECT_EQ(Finish(*p), 0) << p->readAllStandardError().toStdString();
  for (const QString& name : gone) EXPECT_FALSE(QFile::exists(FilesPath(name))) << name.toStdString();
  for (const QString& name : kept) EXPECT_TRUE(QFile::exists(FilesPath(name))) << name.toStdString();
}

TEST_F(Startup, WorkFilesOfARunStillGoingStay) {
  platform::WorkFileLock other;  // a CLI run fetching into these files
  std::string reason;
  ASSERT_GE(other.Take(FilesPath("").toStdString(), reason), 0) << reason;
  const QStringList live = {"F0000001.TMP", "SESSION.LOG"};
  ASSERT_EQ(MakeFiles(live), QString());
  auto p = Start(400);
  EXPECT_EQ(Finish(*p), 0) << p->readAllStandardError().toStdString();
  for (const QString& name : live) EXPECT_TRUE(QFile::exists(FilesPath(name))) << name.toStdString();
  // Once that run has ended they are leftovers.
  other.Release();
  p = Start(400);
  EXPECT_EQ(Finish(*p), 0) << p->readAllStandardError().toStdString();
  for (const QString& name : live) EXPECT_FALSE(QFile::exists(FilesPath(name))) << name.toStdString();
}

TEST_F(Startup, HelpAndVersionNeedNoDisplay) {
  QProcessEnvironment bare = env;
  bare.remove("QT_QPA_PLATFORM");
  bare.remove("DISPLAY");
  bare.remove("WAYLAND_DISPLAY");
  for (const QString& option : {QString("--help"), QString("--version")}) {
    QProcess p;
    p.setProcessEnvironment(bare);
    p.start(QUORVEL_APP, {option});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    const QString out = p.readAllStandardOutput();
    EXPECT_TRUE(option == "--help" ? out.contains("--data-dir") : out.startsWith("quorvel ")) << out.toStdString();
  }
}

}  // namespace
