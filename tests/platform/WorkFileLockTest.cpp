// The work-file lock: leftovers go only when no other run holds the lock.
// Locks of two objects in one process stand apart like those of two runs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

#include "platform/WorkFileLock.h"

namespace {

class WorkFileLockTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(root.isValid()); }
  std::string Files() const { return (root.path() + "/FILES").toStdString(); }
  void Plant(const char* name) {
    QDir().mkpath(QString::fromStdString(Files()));
    QFile f(QString::fromStdString(Files()) + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  QStringList Left() const { return QDir(QString::fromStdString(Files())).entryList(QDir::Files, QDir::Name); }
  QTemporaryDir root;
};

TEST_F(WorkFileLockTest, TheOnlyHolderRemovesLeftoversAndNoneGoWhileAnotherRunHoldsIt) {
  for (const char* name : {"F0000001.TMP", "F0000002.tmp", "F0000003.Log", "F0000004.TXT", "X0000001.DAT"})
    Plant(name);
  std::string reason;
  platform::WorkFileLock first;
  EXPECT_EQ(first.Take(Files(), reason), 3) << reason;
  EXPECT_EQ(Left(), QStringList({"F0000004.TXT", "WORKFILE.LCK", "X0000001.DAT"}));

  // The first run's live work file stays while it holds the lock, and after
  // it ends as long as another run holds it.
  Plant("F0000005.TMP");
  platform::WorkFileLock second;
  EXPECT_EQ(second.Take(Files(), reason), 0) << reason;
  first.Release();
  platform::WorkFileLock third;
  EXPECT_EQ(third.Take(Files(), reason), 0) << reason;
  EXPECT_TRUE(Left().contains("F0000005.TMP"));

  // Once every run ended, the next one finds it left behind.
  second.Release();
  third.Release();
  platform::WorkFileLock next;
  EXPECT_EQ(next.Take(Files(), reason), 1) << reason;
  EXPECT_FALSE(Left().contains("F0000005.TMP"));
  EXPECT_TRUE(next.Held());
}

TEST_F(WorkFileLockTest, AFilesDirectoryThatCannotBeMadeIsAReason) {
  Plant("plain");
  std::string reason;
  platform::WorkFileLock lock;
  EXPECT_EQ(lock.Take(Files() + "/plain/FILES", reason), -1);
  EXPECT_NE(reason.find("plain/FILES"), std::string::npos) << reason;
  EXPECT_FALSE(lock.Held());
}

}  // namespace
