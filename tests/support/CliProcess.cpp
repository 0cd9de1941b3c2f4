/*
 * Runs the command-line tool as a child process and turns its exit status and output into a
 * CliResult. Each run passes the same data directory, so successive runs see each other's files.
 * Failures to start, crashes and timeouts are reported as test failures, and the result is still
 * returned.
 */
#include "tests/support/CliProcess.h"

#include <QProcess>

#include "tests/support/FileBytes.h"
#include "tests/support/ScriptedPeer.h"

CliProcess::CliProcess(CliOptions options) : options(options), env(QProcessEnvironment::systemEnvironment()) {
  EXPECT_TRUE(root.isValid());
  env.insert("QUORVEL_SECRET_STORE", "file");
  env.insert("XDG_CONFIG_HOME", root.path() + "/config");
}

CliResult CliProcess::Run(const QStringList& words, const QByteArray& input, const QString& cwd) {
  QProcess p;
  // A copy, so that PWD set for this run does not carry over to later ones.
  QProcessEnvironment runEnv = env;
  if (!cwd.isEmpty()) {
    p.setWorkingDirectory(cwd);
    runEnv.insert("PWD", cwd);
  }
  p.setProcessEnvironment(runEnv);
  if (options.mergeOutput) p.setProcessChannelMode(QProcess::MergedChannels);
  const QStringList args = QStringList{"--data-dir", Data()} + words;
  const std::string line = words.join(' ').toStdString();
  CliResult r;
  p.start(QUORVEL_CLI, args);
  if (!p.waitForStarted(30000)) {
    ADD_FAILURE() << "quorvel-cli did not start: " << line;
    return r;
  }
  if (!input.isEmpty()) p.write(input);
  // Ends standard input, so a tool that reads to the end of it does not wait forever.
  p.closeWriteChannel();
  // waitForFinished does not run the test's event loop, so peers living in the test could not
  // answer the tool.
  const bool finished = options.pumpEvents
                            ? testpeers::RunUntil([&] { return p.state() == QProcess::NotRunning; }, options.timeoutMs)
                            : p.waitForFinished(options.timeoutMs);
  if (!finished) {
    p.kill();
    p.waitForFinished();
    ADD_FAILURE() << "quorvel-cli timed out: " << line;
    r.exitCode = -2;
  } else if (p.exitStatus() != QProcess::NormalExit) {
    // The exit code keeps its initial -1.
    ADD_FAILURE() << "quorvel-cli crashed: " << line;
  } else {
    r.exitCode = p.exitCode();
  }
  r.out = p.readAllStandardOutput().toStdString();
  if (!options.mergeOutput) r.err = p.readAllStandardError().toStdString();
  return r;
}

CliResult CliProcess::RunKilledAfter(const QStringList& words, int ms) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  CliResult r;
  p.start(QUORVEL_CLI, QStringList{"--data-dir", Data()} + words);
  if (!p.waitForStarted(30000)) {
    ADD_FAILURE() << "quorvel-cli did not start: " << words.join(' ').toStdString();
    return r;
  }
  p.closeWriteChannel();
  if (p.waitForFinished(ms)) {
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  } else {
    p.kill();
    // Waits for the killed process to end, so the output it left can be read below.
    p.waitForFinished();
    r.exitCode = -3;
  }
  r.out = p.readAllStandardOutput().toStdString();
  return r;
}

std::string CliProcess::Ok(const QStringList& words, const QByteArray& input) {
  CliResult r = Run(words, input);
  EXPECT_EQ(r.exitCode, 0) << words.join(' ').toStdString() << ": " << r.err;
  return r.out;
}

bool CliProcess::AnyFileContains(const QByteArray& needle) const { return ::AnyFileContains(root.path(), needle); }
