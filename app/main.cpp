/*
 * Turns the command line into StartOptions, prepares the data directory and hands over to
 * RunDesktop. Options are read first, so a request for help or a bad argument ends the program
 * before a display is needed or a directory is made. The process then moves into the data
 * directory, which later code finds as the current directory. Exit status 2 means a bad command
 * line, 1 a directory that cannot be used; otherwise RunDesktop decides.
 */
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QStandardPaths>

#include <cstdio>

#include "app/Startup.h"
#include "platform/UiHost.h"

namespace {

enum class Parsed { Run, Done, Bad };

// Reads the command line without a display, so --help and --version work
// anywhere.
Parsed ParseOptions(int argc, char** argv, StartOptions& options, int& rc) {
  // Lives only for this function. Qt allows one application object at a time, so it must be gone
  // before main creates the QApplication.
  QCoreApplication probe(argc, argv);
  QCoreApplication::setApplicationName("quorvel");
  QCoreApplication::setApplicationVersion(QUORVEL_VERSION);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Quorvel, a Usenet newsreader for many news servers at once.\n"
      "It keeps its settings and tables in the data directory, and one copy runs per data directory:\n"
      "starting it again brings the running copy forward.");
  const QCommandLineOption help({"h", "help"}, "Show this help and exit.");
  const QCommandLineOption version({"v", "version"}, "Show the version and exit.");
  const QCommandLineOption dataDir("data-dir", "Keep the data in DIR (default: ~/.local/share/quorvel).", "DIR");
  QCommandLineOption quitAfter("quit-after-ms", "Exit by itself after N milliseconds (for tests).", "N");
  quitAfter.setFlags(QCommandLineOption::HiddenFromHelp);
  parser.addOption(help);
  parser.addOption(version);
  parser.addOption(dataDir);
  parser.addOption(quitAfter);
  // parse() reports errors instead of exiting, which leaves the message and status to this code.
  // Positional arguments are not a parse error, so they are tested separately; the empty
  // errorText() below tells the two cases apart.
  if (!parser.parse(probe.arguments()) || !parser.positionalArguments().isEmpty()) {
    const QString error = parser.errorText().isEmpty() ? "unexpected argument " + parser.positionalArguments().first()
                                                       : parser.errorText();
    std::fprintf(stderr, "quorvel: %s\n%s", error.toLocal8Bit().constData(), parser.helpText().toLocal8Bit().constData());
    rc = 2;
    return Parsed::Bad;
  }
  if (parser.isSet(help)) {
    std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
    rc = 0;
    return Parsed::Done;
  }
  if (parser.isSet(version)) {
    std::printf("quorvel %s\n", QUORVEL_VERSION);
    rc = 0;
    return Parsed::Done;
  }
  options.dataDir = parser.isSet(dataDir)
                        ? parser.value(dataDir)
                        : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/quorvel";
  if (parser.isSet(quitAfter)) {
    bool ok = false;
    options.quitAfterMs = parser.value(quitAfter).toInt(&ok);
    // A negative number is refused because RunDesktop takes one to mean no timed exit; 0 is valid
    // and ends the program as soon as the event loop gets to it.
    if (!ok || options.quitAfterMs < 0) {
      std::fprintf(stderr, "quorvel: --quit-after-ms takes a number of milliseconds\n");
      rc = 2;
      return Parsed::Bad;
    }
  }
  return Parsed::Run;
}

}  // namespace

int main(int argc, char** argv) {
  StartOptions options;
  int rc = 0;
  if (ParseOptions(argc, argv, options, rc) != Parsed::Run) return rc;

  QApplication app(argc, argv);
  QApplication::setApplicationName("quorvel");
  QApplication::setApplicationDisplayName("Quorvel");
  QApplication::setApplicationVersion(QUORVEL_VERSION);
  QApplication::setDesktopFileName("quorvel");
  QApplication::setWindowIcon(QIcon::fromTheme("quorvel"));
  platform::SetAppTitle("Quorvel");
  // The data directory is the working directory from here on; a new one is
  // the user's alone.
  const bool created = !QDir(options.dataDir).exists();
  if (!QDir().mkpath(options.dataDir) || !QDir::setCurrent(options.dataDir)) {
    ReportStartProblem("Cannot use the data directory " + options.dataDir);
    return 1;
  }
  // "." is the data directory now. Only a new one gets these permissions; an existing one keeps
  // what its owner chose.
  if (created) QFile::setPermissions(".", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return RunDesktop(app, options);
}
