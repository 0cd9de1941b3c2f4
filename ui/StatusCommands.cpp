// The status window, the server test and the connect timer in the frame:
// their dialog views, the Status and Set Timer commands, and the server
// test the server lists run.
// Before any Qt keyword header: the server table has a member named like Qt's "slots".
#include "comm/ServerTest.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>

#include "comm/ConnectionControl.h"
#include "comm/NntpStatus.h"
#include "core/Core.h"
#include "foundation/Config.h"
#include "core/MaintenanceCommands.h"
#include "platform/UiHost.h"
#include "ui/AboutBox.h"
#include "ui/CheatsDialog.h"
#include "ui/CommandRegistry.h"
#include "ui/FramePlugin.h"
#include "ui/MainFrame.h"
#include "ui/StatusCommands.h"
#include "ui/StatusDialogs.h"
#include "foundation/WorkProgress.h"
#include "ui/StatusWindow.h"
#include "ui/WorkProgressPanel.h"

namespace ui {
namespace {

QPointer<StatusWindow> statusWindow;

// The server test lives as long as the frame.
class ServerTesterHolder : public QObject {
public:
  using QObject::QObject;
  ServerTestRunner runner;
};

// Imports and decoding in the frame's status bar: what waits longest and how far it is.
class StatusBarProgress : public QObject {
public:
  explicit StatusBarProgress(CMainFrame& f) : QObject(&f), frame(f) {
    listener = AddWorkListener([this] { Schedule(); });
    connect(&frame.Core().Status(), &NNTPStatus::rowChanged, this, &StatusBarProgress::Schedule);
    timer.setSingleShot(true);
    timer.setInterval(250);
    connect(&timer, &QTimer::timeout, this, &StatusBarProgress::Show);
  }
  ~StatusBarProgress() override { RemoveWorkListener(listener); }

private:
  void Schedule() {
    if (!timer.isActive()) timer.start();
  }
  void Show() {
    // While sessions receive, the frame shows their transfers there.
    if (frame.Core().Status().ActiveTransfers().count > 0) {
      shown = false;
      return;
    }
    const WorkSummary s = SummarizeWork();
    if (s.total < 0 && !shown) return;
    shown = s.total >= 0;
    frame.Progress(s.what, s.done, s.total);
  }

  CMainFrame& frame;
  QTimer timer;
  int listener = 0;
  bool shown = false;
};

void InstallFrame(CMainFrame& frame) {
  if (!frame.Core().Running()) return;
  new ServerTesterHolder(&frame);
  new StatusBarProgress(frame);
  CommandRegistry& c = frame.Commands();
  c.SetHandler(kCmdStatus, [&frame] { OpenStatusWindow(frame); });
  c.SetHandler(kCmdSetTimer, [&frame] { frame.Core().Control().TimerCommand(); });
  c.SetHandler(kCmdCheats, [] {
    CheatsModel model;
    platform::Ui().Run(model);
  });
  c.SetHandler(kCmdAbout, [&frame] { AboutBox(&frame).exec(); });
  // The status window exists from the start of the run.
  OpenStatusWindow(frame);
}

FramePlugin plugin("status", RegisterStatusDialogs, InstallFrame);

}  // namespace

StatusWindow* OpenStatusWindow(CMainFrame& frame) {
  if (statusWindow) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(statusWindow->parentWidget())) {
      if (sub->isMinimized()) sub->showNormal();
      frame.MdiArea()->setActiveSubWindow(sub);
    }
    return statusWindow;
  }
  auto* window = new StatusWindow(frame.Core().Status());
  frame.AddChildWindow(window, {kSlotStatus, MenuKind::Main, nullptr});
  window->SetContextMenuHook(
      [&frame, window](const QString& name, const QPoint& at) { frame.PopupContextMenu(name, window, at); });
  CommandRegistry& c = frame.Commands();
  for (int id : StatusWindow::kCommandIds)
    c.SetHandler(id, [window, id] { window->CommandAction(id)->trigger(); }, window);
  c.SetState(1105, [] { return CommandState{false, false}; }, window);
  statusWindow = window;
  return window;
}

}  // namespace ui
