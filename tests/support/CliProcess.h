#pragma once
// quorvel-cli run from a test against a data directory of its own, with the
// program's own secret store keyed inside the test's temporary root.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

struct CliResult {
  int exitCode = -1;  // -1: did not start or crashed; -2: timed out
  std::string out;
  std::string err;
};

struct CliOptions {
  int timeoutMs = 30000;
  bool mergeOutput = false;  // standard error into out, in the order written
  bool pumpEvents = false;   // serve this process's event loop while waiting (peers living in the test)
};

class CliProcess {
public:
  explicit CliProcess(CliOptions options = {});

  // `--data-dir Data()` and then words; input goes to standard input.
  CliResult Run(const QStringList& words, const QByteArray& input = QByteArray(), const QString& cwd = QString());
  // Run, killed (SIGKILL) after `ms` milliseconds unless it ended before:
  // exitCode -3 when it was killed.
  CliResult RunKilledAfter(const QStringList& words, int ms);
  // Run that must succeed; its standard output.
  std::string Ok(const QStringList& words, const QByteArray& input = QByteArray());

  QString Data() const { return root.path() + "/data"; }
  QString DataPath(const QString& name) const { return Data() + "/" + name; }
  QString FilesPath(const QString& name) const { return Data() + "/FILES/" + name; }
  // Whether any file under the root, configuration and key included, holds needle.
  bool AnyFileContains(const QByteArray& needle) const;

  CliOptions options;
  QProcessEnvironment env;  // what the tool runs with
  QTemporaryDir root;
};

// A test fixture around one CliProcess.
class CliTest : public ::testing::Test, public CliProcess {
public:
  using CliProcess::Run;  // not the Test's own

protected:
  void SetUp() override { ASSERT_TRUE(root.isValid()); }
};
