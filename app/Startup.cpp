// Before any Qt header: the server table has a member named like Qt's "slots" keyword.
#include "servers/ServerTable.h"

#include "app/Startup.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSessionManager>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "comm/DialerLink.h"
#include "core/Core.h"
#include "foundation/Config.h"
#include "foundation/FileIO.h"
#include "platform/UiHost.h"
#include "platform/WorkFileLock.h"
#include "servers/GroupTable.h"
#include "servers/ServersDialog.h"
#include "ui/FramePlugin.h"
#include "ui/MainFrame.h"
#include "ui/QtUiHost.h"

namespace {

constexpr int kFirstCopyAnswerMs = 5000;

// Whatever window of this copy is up comes forward: the frame, or before
// it the first configuration sheet.
void ActivateThisCopy() {
  if (ui::CMainFrame* frame = ui::TheFrame()) {
    frame->Activate();
    return;
  }
  QWidget* window = QApplication::activeModalWidget();
  if (!window) window = QApplication::activeWindow();
  if (!window) return;
  if (window->isMinimized()) window->showNormal();
  window->raise();
  window->activateWindow();
}

// The first-use dialogs: a server when the table holds no record at all
// (deleted ones count), then a group when there is none.
void FirstUse(core::Core& core) {
  if (core.Servers().CountServers(true) == 0) ServersDialogModel(core.Servers()).Add();
  if (core.Groups().GroupCount() == 0) core.Groups().AddGroup();
}

}  // namespace

void ReportStartProblem(const QString& text) {
  std::fprintf(stderr, "quorvel: %s\n", text.toLocal8Bit().constData());
  const QString platform = QGuiApplication::platformName();
  if (platform != "offscreen" && platform != "minimal") QMessageBox::critical(nullptr, "Quorvel", text);
}

int RunDesktop(QApplication& app, const StartOptions& options) {
  // 1. The lock on the data directory, before anything reads or writes it.
  SingleInstance instance;
  QString message;
  switch (instance.Claim(kFirstCopyAnswerMs, message)) {
    case SingleInstance::Alone: break;
    case SingleInstance::RaisedFirst: return 0;
    case SingleInstance::FirstSilent:
    case SingleInstance::Failed: ReportStartProblem(message); return 1;
  }
  unsigned instanceNumber = 0;
  instance.Listen(ActivateThisCopy, [&instanceNumber] { return instanceNumber; });

  ui::QtUiHost host;
  platform::SetUiHost(&host);
  ui::RunViewPlugins(host);
  int rc = 1;
  // Held until the core is gone: the work files are this run's meanwhile.
  platform::WorkFileLock workFiles;
  {
    // 2. The configuration: the sheet for a new record; on Cancel "You must
    // configure your News Client" (shown by GetConfig) and out, nothing written.
    core::Core core({[](CConfig& config) { return config.GetConfig(0) != nullptr; }});
    std::string reason;
    if (!core.OpenConfiguration(reason)) {
      if (!core.ConfigurationDeclined()) ReportStartProblem(QString::fromStdString(reason));
      platform::SetUiHost(nullptr);
      return 1;
    }
    instanceNumber = core.Config().Record().InstanceNumber;
    // 3. Work files of an earlier run go before this run can make any,
    // unless a CLI run that is making its own holds the lock too.
    std::string lockProblem;
    if (workFiles.Take(MakeDataPath(core.Config().FilesDirectory(), ""), lockProblem) < 0)
      std::fprintf(stderr, "quorvel: %s\n", lockProblem.c_str());
    // 4. The tables, the status keeper, the kill file and the managers.
    if (!core.Start(reason)) {
      ReportStartProblem(QString::fromStdString(reason));
      platform::SetUiHost(nullptr);
      return 1;
    }
    DialerLink dialer;
    dialer.Open(instanceNumber);
    {
      // 5. The frame, the plugged-in windows, then the first-use dialogs
      // once the frame is on the screen.
      ui::CMainFrame frame(core);
      frame.ShowAtStoredPlace();
      ui::RunFramePlugins(frame);
      QTimer::singleShot(0, &frame, [&core] { FirstUse(core); });
      if (options.quitAfterMs >= 0) QTimer::singleShot(options.quitAfterMs, &frame, &ui::CMainFrame::Exit);
      // A logout asks the same questions as Exit; a refusal cancels it.
      QObject::connect(&app, &QGuiApplication::commitDataRequest, &frame, [&frame](QSessionManager& manager) {
        const bool interact = manager.allowsInteraction();
        const bool agreed = frame.CommitData(interact);
        if (interact) manager.release();
        if (!agreed) manager.cancel();
      });
      // A signal to end (the session going away) saves without questions.
      TerminationSignals signals([&frame] {
        frame.CommitData(false);
        QCoreApplication::exit(0);
      });
      rc = app.exec();
    }
    dialer.Close();
  }
  platform::SetUiHost(nullptr);
  return rc;
}
