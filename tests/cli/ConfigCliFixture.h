#pragma once
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdint>
#include <string>

struct ConfigCliResult {
  int exitCode;
  std::string out;
  std::string err;
};

// quorvel-cli against one data directory, with the program's own secret
// store keyed inside the test's directory.
class ConfigCli : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(root.isValid()); }

  QString Data() const { return root.path() + "/data"; }
  QString File(const char* name) const { return Data() + "/" + name; }

  ConfigCliResult Run(const QStringList& words, const QByteArray& input = QByteArray()) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVEL_SECRET_STORE", "file");
    env.insert("XDG_CONFIG_HOME", root.path() + "/config");
    p.setProcessEnvironment(env);
    p.start(QUORVEL_CLI, QStringList{"--data-dir", Data()} + words);
    EXPECT_TRUE(p.waitForStarted(30000));
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitCode(), p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
  }

  static QByteArray ReadAll(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static void WriteAll(const QString& name, const QByteArray& bytes) {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  static std::uint32_t Get32(const QByteArray& b, int at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return v;
  }
  static void Put32(QByteArray& b, int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
  }
  bool AnyFileContains(const QByteArray& needle) const {
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
      if (ReadAll(it.next()).contains(needle)) return true;
    return false;
  }

  QTemporaryDir root;
};
