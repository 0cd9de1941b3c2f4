#pragma once
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Clock.h"
#include "platform/ScriptedUiHost.h"

// A fresh data directory entered as the working directory, a fixed clock, a
// scripted UI and the program's own secret store keyed under the directory.
class ConfigDirTest : public ::testing::Test {
protected:
  static constexpr std::int64_t kNow = 1700000000;

  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    previous = QDir::currentPath();
    ASSERT_TRUE(QDir().mkpath(root.path() + "/data"));
    ASSERT_TRUE(QDir::setCurrent(root.path() + "/data"));
    savedStore = qgetenv("QUORVEL_SECRET_STORE");
    savedConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("QUORVEL_SECRET_STORE", "file");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + "/config"));
    platform::SetNowForTest(kNow);
  }
  void TearDown() override {
    platform::ClearNowForTest();
    QDir::setCurrent(previous);
    Restore("QUORVEL_SECRET_STORE", savedStore);
    Restore("XDG_CONFIG_HOME", savedConfigHome);
  }

  std::string DataDir() const { return (root.path() + "/data").toStdString(); }
  std::string KeyFile() const { return (root.path() + "/config/quorvel/secret.key").toStdString(); }

  static QByteArray ReadAll(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static void WriteAll(const QString& name, const QByteArray& bytes) {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  static int Mode(const QString& name) {
    struct stat st{};
    return ::stat(QFile::encodeName(name).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  }
  // Every file under dir that contains needle.
  static QStringList FilesContaining(const QString& dir, const QByteArray& needle) {
    QStringList hits;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QString path = it.next();
      if (ReadAll(path).contains(needle)) hits << path;
    }
    return hits;
  }

  // Little-endian pokes into a hand-built file image.
  static void Put32(QByteArray& b, int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
  }
  static void Put16(QByteArray& b, int at, std::uint16_t v) {
    b[at] = static_cast<char>(v & 0xff);
    b[at + 1] = static_cast<char>(v >> 8);
  }
  static void PutText(QByteArray& b, int at, const char* text) {
    std::memcpy(b.data() + at, text, std::strlen(text));
  }
  static std::uint32_t Get32(const QByteArray& b, int at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return v;
  }
  // A stored record of `size` bytes with signature and version, and the
  // flags that keep the load's upgrades out of the way.
  static QByteArray Image(int size = 4096) {
    QByteArray b(size, '\0');
    Put32(b, 0, 0xFADEC0D2u);
    Put32(b, 4, 256);
    if (size > 2328) {
      Put32(b, 8, 1u << 28);            // disk rows built
      Put32(b, 1864, 1u);               // slots 8 and 9 set
      Put32(b, 2120, 1234);             // instance number
      Put16(b, 2124, 45);               // reconnect delay
      Put32(b, 2324, 0x08000000u);      // save-article defaults set
    }
    return b;
  }

  static void Restore(const char* name, const QByteArray& value) {
    if (value.isNull()) qunsetenv(name);
    else qputenv(name, value);
  }

  QTemporaryDir root;
  QString previous;
  QByteArray savedStore, savedConfigHome;
  platform::ScopedScriptedUi ui;
};
