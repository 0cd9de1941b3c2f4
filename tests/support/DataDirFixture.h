#pragma once
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/Clock.h"
#include "platform/ScriptedUiHost.h"

// A fresh data directory entered as the working directory, a fixed clock
// (unless the test runs on real time), a scripted UI and the program's own
// secret store keyed under the directory. TearDown puts the working
// directory, the clock and the environment back.
class DataDirFixture : public ::testing::Test {
public:
  static constexpr std::int64_t kNow = 1700000000;

protected:
  explicit DataDirFixture(bool fixedClock = true) : fixedClock(fixedClock) {}

  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    previous = QDir::currentPath();
    ASSERT_TRUE(QDir().mkpath(root.path() + "/data"));
    ASSERT_TRUE(QDir::setCurrent(root.path() + "/data"));
    savedStore = qgetenv("QUORVEL_SECRET_STORE");
    savedConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("QUORVEL_SECRET_STORE", "file");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + "/config"));
    if (fixedClock) platform::SetNowForTest(kNow);
  }
  void TearDown() override {
    if (fixedClock) platform::ClearNowForTest();
    QDir::setCurrent(previous);
    Restore("QUORVEL_SECRET_STORE", savedStore);
    Restore("XDG_CONFIG_HOME", savedConfigHome);
  }

  std::string DataDir() const { return (root.path() + "/data").toStdString(); }
  std::string KeyFile() const { return (root.path() + "/config/quorvel/secret.key").toStdString(); }

  QTemporaryDir root;
  platform::ScopedScriptedUi ui;

private:
  static void Restore(const char* name, const QByteArray& value) {
    if (value.isNull()) qunsetenv(name);
    else qputenv(name, value);
  }

  bool fixedClock;
  QString previous;
  QByteArray savedStore, savedConfigHome;
};
