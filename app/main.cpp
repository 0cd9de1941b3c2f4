#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <string>

#include "core/Core.h"
#include "foundation/Config.h"
#include "platform/UiHost.h"
#include "ui/FramePlugin.h"
#include "ui/MainFrame.h"
#include "ui/QtUiHost.h"

namespace {

struct Options {
  QString dataDir;
  int quitAfterMs = -1;  // for tests: close the frame by itself
};

bool ParseOptions(const QStringList& args, Options& options) {
  options.dataDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/quorvel";
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == "--data-dir" && i + 1 < args.size()) {
      options.dataDir = args[++i];
    } else if (args[i] == "--quit-after-ms" && i + 1 < args.size()) {
      bool ok = false;
      options.quitAfterMs = args[++i].toInt(&ok);
      if (!ok || options.quitAfterMs < 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  platform::SetAppTitle("Quorvel");
  Options options;
  if (!ParseOptions(app.arguments(), options)) {
    std::fprintf(stderr, "usage: quorvel [--data-dir DIR] [--quit-after-ms N]\n");
    return 2;
  }
  // The data directory is the working directory from here on.
  if (!QDir().mkpath(options.dataDir) || !QDir::setCurrent(options.dataDir)) {
    QMessageBox::critical(nullptr, "Quorvel", "Cannot use the data directory " + options.dataDir);
    return 1;
  }

  ui::QtUiHost host;
  platform::SetUiHost(&host);
  ui::RunViewPlugins(host);
  int rc = 1;
  {
    // The sheet for a new record; "You must configure..." and out on Cancel.
    core::Core core({[](CConfig& config) { return config.GetConfig(0) != nullptr; }});
    std::string reason;
    if (core.Start(reason)) {
      ui::CMainFrame frame(core);
      frame.ShowAtStoredPlace();
      ui::RunFramePlugins(frame);
      if (options.quitAfterMs >= 0) QTimer::singleShot(options.quitAfterMs, &frame, &ui::CMainFrame::Exit);
      rc = app.exec();
    } else if (!core.ConfigurationDeclined()) {
      QMessageBox::critical(nullptr, "Quorvel", QString::fromStdString(reason));
    }
  }
  platform::SetUiHost(nullptr);
  return rc;
}
