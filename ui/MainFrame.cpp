// Before any Qt header: the server table has a member named like Qt's "slots" keyword.
#include "servers/GroupTable.h"

#include "ui/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QWhatsThis>

#include <cstring>

#include "comm/CertificateTrust.h"
#include "comm/ConnectionControl.h"
#include "comm/NntpStatus.h"
#include "core/Core.h"
#include "foundation/Config.h"
#include "platform/UiHost.h"
#include "ui/BubbleTips.h"
#include "ui/CommandRegistry.h"
#include "ui/CommandStrings.h"
#include "ui/Placement.h"

namespace ui {
namespace {

// Builds the main window: a QMdiArea for the child windows, surrounded by menu, tool and status
// bars whose visibility is kept in the configuration's Flags. InstallCommands gives the
// CommandRegistry its handlers and states, and the bars and context menus all show that registry's
// actions. The status bar follows NNTPStatus signals and a one-second tick, set up only when the
// core is running at construction. The children vector keeps each added sub-window with its
// options, for its menus, its stored placement and its question at exit. The close box, the Exit
// command and connection control's auto-exit all lead to Exit(), which asks, saves and ends the
// event loop.
CMainFrame* theFrame = nullptr;

// The tool bar's 18 slots (0 a separator) and their icons: the theme's,
// else the program's own (":/icons/NAME.svg"), sharp at any scale.
struct ToolSlot {
  int id;
  const char* themeIcon;
  const char* ownIcon;
};
const ToolSlot kToolSlots[18] = {
    {kCmdExit, "application-exit", "exit"},
    {0, nullptr, nullptr},
    {0, nullptr, nullptr},
    {0, nullptr, nullptr},
    {kCmdConnect, "network-connect", "connect"},
    {kCmdDisconnect, "network-disconnect", "disconnect"},
    {kCmdSetTimer, "chronometer", "timer"},
    {0, nullptr, nullptr},
    {0, nullptr, nullptr},
    {kCmdGroups, "view-list-details", "groups"},
    {kCmdServers, "network-server", "servers"},
    {kCmdConfig, "configure", "config"},
    {kCmdStatus, "utilities-system-monitor", "status"},
    {kCmdKillFile, "view-filter", "killfile"},
    {kCmdOutbox, "mail-outbox", "outbox"},
    {0, nullptr, nullptr},
    {kCmdAbout, "help-about", "about"},
    {kCmdItemHelp, "help-contextual", "itemhelp"},
};

// The status bar's panes: their command ids (prompt and tip).
const int kPaneIds[5] = {1345, 1347, 1349, 1351, 1613};
// These index both kPaneIds and CMainFrame::panes, so the three must stay in step. The order is
// also the order on screen, with the progress display between the message pane and the resource
// pane.
enum { kMessagePane = 0, kResourcePane = 1, kInsertPane = 2, kLinePane = 3, kClockPane = 4 };

// Runs an edit command on the focused text field.
void EditFocused(const char* method) {
  // QLineEdit and the two text editors have no common base with these edit slots, so the slot is
  // called by name. With no focus widget the casts give null, and with any other kind they fail,
  // so the command then does nothing.
  QWidget* focus = QApplication::focusWidget();
  if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus))
    QMetaObject::invokeMethod(focus, method);
}

}  // namespace

CMainFrame* TheFrame() { return theFrame; }

// The order matters. Handlers are installed before the menus and bars that show their actions, and
// both bars exist before ApplyBars, which dereferences toolBar and sets the visibility of all
// three. The sub-window signal is connected once the menu bar has been built, because its slot
// changes that bar.
CMainFrame::CMainFrame(core::Core& c, QWidget* parent)
    : QMainWindow(parent),
      core(c),
      commands(new CommandRegistry(this)),
      mdi(new QMdiArea(this)),
      toolTips(new BubbleTips(this)),
      paneTips(new BubbleTips(this)) {
  // Set at the start of the body, so TheFrame() already answers while the rest is being built;
  // toolBar and the status panes are still null at that point.
  theFrame = this;
  setObjectName("mainFrame");
  setWindowTitle("Quorvel");
  setWindowIcon(QIcon::fromTheme("quorvel", QIcon(":/icons/quorvel.svg")));
  setAccessibleName("Quorvel");
  mdi->setObjectName("childArea");
  mdi->setAccessibleName("Windows");
  mdi->setBackground(palette().dark());  // the toolkit's own is a fixed grey
  setCentralWidget(mdi);
  OfferBarSwitches(mdi);
  // The registry gets a function instead of a widget, so the active child is looked up when it is
  // needed and not fixed at construction.
  commands->SetScopeSource([this] { return ActiveChild(); });
  InstallCommands();
  BuildMenuBar(*menuBar(), *commands);
  // Opening any top-level menu first checks whether the configuration still has to be filled in.
  // The Window menu also rebuilds its list of open windows each time, so nothing has to track
  // windows being added or closed.
  for (QAction* top : menuBar()->actions()) {
    QMenu* popup = top->menu();
    if (!popup) continue;
    connect(popup, &QMenu::aboutToShow, this, [this] { CheckConfiguration(); });
    if (popup->objectName() == "menuWindow")
      connect(popup, &QMenu::aboutToShow, this, [this, popup] { FillWindowList(*popup); });
  }
  BuildToolBar();
  BuildStatusBar();
  connect(mdi, &QMdiArea::subWindowActivated, this, &CMainFrame::OnSubWindowActivated);
  ApplyBars();
  commands->UpdateActions();
  // The handler belongs to CConfig and not to this object, yet it captures this; the destructor
  // has to clear it. The same holds for the exit route given to connection control.
  CConfig::SetBarsChangedHandler([this](std::uint32_t, std::uint32_t) { ApplyBars(); });
  // Connection control's auto-exit takes the same route as File > Exit.
  if (core.Running()) core.Control().SetExitRoute([this] { Exit(); });
}

CMainFrame::~CMainFrame() {
  // The child windows go with the base class: nothing of this class may hear of it.
  disconnect(mdi, nullptr, this, nullptr);
  // The children vector is destroyed before the base class deletes the sub-windows, and
  // eventFilter searches that vector. Removing the filter here keeps late events from reaching it;
  // entries whose window is already gone are null and are skipped.
  for (const Child& child : children)
    if (child.window) child.window->removeEventFilter(this);
  panes[kResourcePane]->removeEventFilter(this);
  CConfig::SetBarsChangedHandler(nullptr);
  if (core.Running()) core.Control().SetExitRoute(nullptr);
  // Cleared only if it still points here, so destroying one frame cannot wipe the pointer to
  // another that was built later.
  if (theFrame == this) theFrame = nullptr;
}

CConfig& CMainFrame::Config() { return core.Config(); }

// A handler runs a command; a state function returns a CommandState whose first value enables the
// action and whose second checks it. The frame can exist without a running core, so handlers and
// states that use connection control test core.Running() first.
void CMainFrame::InstallCommands() {
  CommandRegistry& c = *commands;
  // Every command of the menus and bars has its action in the frame, so its
  // shortcut works with the menu bar hidden.
  for (int id : {kCmdPrint, kCmdPrintPreview, kCmdPrintSetup, kCmdCheats, kCmdConnect, kCmdDisconnect, kCmdSetTimer,
                 kCmdConfig, kCmdPostQueued, kCmdExit, kCmdGroups, kCmdServers, kCmdStatus, kCmdKillFile, kCmdOutbox,
                 kCmdCascade, kCmdTile, kCmdArrangeIcons, kCmdToolBar, kCmdStatusBar, kCmdMenuBar, kCmdHelpIndex,
                 kCmdUsingHelp, kCmdAbout, kCmdItemHelp, kCmdUndo, kCmdCut, kCmdCopy, kCmdPaste, kCmdChildDelete,
                 kCmdChildEscape, kCmdHelp, kCmdNextPane, kCmdPreviousPane})
    addAction(c.Action(id));
  c.Action(kCmdPrint)->setShortcut(QKeySequence::Print);
  c.Action(kCmdUndo)->setShortcut(QKeySequence::Undo);
  c.Action(kCmdCut)->setShortcut(QKeySequence::Cut);
  c.Action(kCmdCopy)->setShortcut(QKeySequence::Copy);
  c.Action(kCmdPaste)->setShortcut(QKeySequence::Paste);
  c.Action(kCmdChildDelete)->setShortcut(Qt::Key_Delete);
  c.Action(kCmdChildEscape)->setShortcut(Qt::Key_Escape);
  c.Action(kCmdHelp)->setShortcut(Qt::Key_F1);
  c.Action(kCmdItemHelp)->setShortcut(Qt::SHIFT | Qt::Key_F1);
  c.Action(kCmdNextPane)->setShortcut(Qt::Key_F6);
  c.Action(kCmdPreviousPane)->setShortcut(Qt::SHIFT | Qt::Key_F6);
  // The way back for a hidden menu bar (the window manager owns the system menu).
  c.Action(kCmdMenuBar)->setShortcut(Qt::CTRL | Qt::Key_M);
  for (int id : {kCmdUndo, kCmdCut, kCmdCopy, kCmdPaste, kCmdChildDelete, kCmdChildEscape})
    c.Action(id)->setShortcutContext(Qt::WindowShortcut);

  c.SetHandler(kCmdExit, [this] { Exit(); });
  c.SetState(kCmdExit, [this] { return CommandState{true, exiting}; });
  c.SetHandler(kCmdConnect, [this] {
    if (!core.Running()) return;
    // Certificates refused since the last command are asked about now, once each.
    RefusedCertificates().AskPending(core.Servers(), Config());
    core.Control().ConnectCommand();
  });
  // Connect is enabled only while no start time is set, and it shows as checked while connected.
  // Without a running core it is disabled and unchecked.
  c.SetState(kCmdConnect, [this] {
    if (!core.Running()) return CommandState{false, false};
    return CommandState{core.Control().TimerStart() == 0, core.Control().Connected()};
  });
  c.SetHandler(kCmdDisconnect, [this] {
    if (core.Running()) core.Control().DisconnectCommand();
  });
  c.SetHandler(kCmdPostQueued, [this] {
    if (!core.Running()) return;
    RefusedCertificates().AskPending(core.Servers(), Config());
    core.Control().PostQueued();
  });
  // Setting either end of the timer is enough to show the command as checked; it stays enabled
  // even without a running core.
  c.SetState(kCmdSetTimer, [this] {
    const bool set = core.Running() && (core.Control().TimerStart() || core.Control().TimerEnd());
    return CommandState{true, set};
  });
  c.SetHandler(kCmdConfig, [this] {
    if (Config().EditConfig() == 2)
      platform::ShowMessage(CommandRegistry::NotAvailableText(kCmdConfig).toStdString(), "Quorvel",
                            platform::Buttons::Ok, platform::Icon::Information);
  });
  c.SetHandler(kCmdCascade, [this] { mdi->cascadeSubWindows(); });
  c.SetHandler(kCmdTile, [this] { mdi->tileSubWindows(); });
  c.SetHandler(kCmdArrangeIcons, [this] { ArrangeIcons(); });
  c.SetHandler(kCmdToolBar, [this] { ToggleFlag(kCfgMainToolBar); });
  c.SetState(kCmdToolBar, [this] { return CommandState{true, (Config().Record().Flags & kCfgMainToolBar) != 0}; });
  c.SetHandler(kCmdStatusBar, [this] { ToggleFlag(kCfgMainStatusBar); });
  c.SetState(kCmdStatusBar, [this] { return CommandState{true, (Config().Record().Flags & kCfgMainStatusBar) != 0}; });
  c.SetHandler(kCmdMenuBar, [this] { SetMenuBarShown(!(Config().Record().Flags & kCfgMainMenuBar)); });
  c.SetState(kCmdMenuBar, [this] { return CommandState{true, (Config().Record().Flags & kCfgMainMenuBar) != 0}; });
  c.SetHandler(kCmdItemHelp, [] { QWhatsThis::enterWhatsThisMode(); });
  c.SetHandler(kCmdNextPane, [this] { mdi->activateNextSubWindow(); });
  c.SetHandler(kCmdPreviousPane, [this] { mdi->activatePreviousSubWindow(); });
  c.SetHandler(kCmdUndo, [] { EditFocused("undo"); });
  c.SetHandler(kCmdCut, [] { EditFocused("cut"); });
  c.SetHandler(kCmdCopy, [] { EditFocused("copy"); });
  c.SetHandler(kCmdPaste, [] { EditFocused("paste"); });
  // Delete and Esc mean what the active child window makes of them.
  c.SetHandler(kCmdChildDelete, [] {});
  c.SetHandler(kCmdChildEscape, [] {});
}

void CMainFrame::BuildToolBar() {
  toolBar = new QToolBar("Toolbar", this);
  toolBar->setObjectName("toolBar");
  toolBar->setAccessibleName("Toolbar");
  toolBar->setMovable(false);
  for (const ToolSlot& slot : kToolSlots) {
    if (slot.id == 0) {
      toolBar->addSeparator();
      continue;
    }
    QAction* action = commands->Action(slot.id);
    // The icon from the program's resources is only the fallback, used when the desktop theme has
    // none under the given name.
    action->setIcon(QIcon::fromTheme(slot.themeIcon, QIcon(QString(":/icons/%1.svg").arg(slot.ownIcon))));
    toolBar->addAction(action);
    if (QWidget* button = toolBar->widgetForAction(action)) {
      button->setObjectName(QString("toolButton%1").arg(slot.id));
      // The accessible name is the menu text without its access key mark and dots, so a text such
      // as "&Servers..." would be read out as "Servers".
      button->setAccessibleName(QString(action->text()).remove('&').remove("..."));
      toolTips->Watch(button, BubbleTips::Place::AtPointer);
    }
  }
  addToolBar(Qt::TopToolBarArea, toolBar);
  OfferBarSwitches(toolBar);
}

void CMainFrame::OfferBarSwitches(QWidget* widget) {
  // The window manager owns the system menu: this context menu is the way
  // back for a hidden menu bar (with Ctrl+M).
  widget->setContextMenuPolicy(Qt::CustomContextMenu);
  // A new menu is made for each request and deletes itself on close. It holds the registry's own
  // actions, the same ones the main menus use, so UpdateActions runs before the popup to make the
  // check marks match the current flags.
  connect(widget, &QWidget::customContextMenuRequested, this, [this, widget](const QPoint& at) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName("barSwitches");
    menu->addAction(commands->Action(kCmdMenuBar));
    menu->addAction(commands->Action(kCmdToolBar));
    menu->addAction(commands->Action(kCmdStatusBar));
    commands->UpdateActions();
    menu->popup(widget->mapToGlobal(at));
  });
}

// Creates the five panes and the hidden progress display, then connects them to the status object
// if the core is running. Without a core there are no timers or signals, and the panes keep the
// initial texts given here.
void CMainFrame::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("statusBar");
  bar->setAccessibleName("Status Bar");
  progressText = new QLabel(bar);
  progressText->setObjectName("progressText");
  progress = new QProgressBar(bar);
  progress->setObjectName("progress");
  progress->setAccessibleName("Progress");
  // Measured in average characters of the current font, so the limit grows with the font size.
  progress->setMaximumWidth(fontMetrics().averageCharWidth() * 24);
  progressText->hide();
  progress->hide();
  for (int i = 0; i < 5; ++i) {
    auto* pane = new QLabel(bar);
    pane->setObjectName(QString("pane%1").arg(kPaneIds[i]));
    pane->setAccessibleName(CommandTip(kPaneIds[i]));
    pane->setToolTip(CommandTip(kPaneIds[i]));
    pane->setStatusTip(CommandPrompt(kPaneIds[i]));
    pane->setWhatsThis(CommandPrompt(kPaneIds[i]));
    pane->setFrameShape(QFrame::StyledPanel);
    pane->setFrameShadow(QFrame::Sunken);
    panes[i] = pane;
    paneTips->Watch(pane, BubbleTips::Place::AboveCentre);
    // The message pane takes all spare width through its stretch of 1. The progress text and bar
    // are added in this same pass, before the other panes, which places them to the left of those.
    if (i == kMessagePane) {
      bar->addWidget(pane, 1);
      bar->addPermanentWidget(progressText);
      bar->addPermanentWidget(progress);
    } else {
      bar->addPermanentWidget(pane);
    }
  }
  // A QLabel has no click signal, so presses on the resource pane are caught in eventFilter.
  panes[kResourcePane]->installEventFilter(this);
  panes[kInsertPane]->setText("   ");
  panes[kClockPane]->setText("00:00");
  OfferBarSwitches(bar);
  if (core.Running()) {
    NNTPStatus& status = core.Status();
    connect(&status, &NNTPStatus::paneChanged, this, [this] { RefreshPanes(); });
    connect(&status, &NNTPStatus::titleChanged, this, [this] { RefreshPanes(); });
    // Transfers move many times a second: the bar follows at most five times a second.
    auto* coalesce = new QTimer(this);
    coalesce->setSingleShot(true);
    coalesce->setInterval(200);
    connect(coalesce, &QTimer::timeout, this, [this] { RefreshTransfers(); });
    // The timer is started only when idle. Restarting it at each change would keep pushing the
    // refresh back during a steady transfer; this way changes at 0, 50 and 190 ms give one refresh
    // at 200 ms.
    connect(&status, &NNTPStatus::rowChanged, coalesce, [coalesce] {
      if (!coalesce->isActive()) coalesce->start();
    });
    connect(&status, &NNTPStatus::rowsReset, coalesce, [coalesce] { coalesce->start(); });
    // The count-down and the line state change with the tick.
    auto* tick = new QTimer(this);
    connect(tick, &QTimer::timeout, this, [this] {
      RefreshPanes();
      RefreshTransfers();
    });
    tick->start(1000);
  }
  RefreshPanes();
}

// Visibility comes from the configuration and is set even when no core is running; the texts need
// the core. This runs on each status signal and each tick, so a changed CommFlags value shows
// within a second while the tick runs.
void CMainFrame::RefreshPanes() {
  const std::uint32_t comm = Config().Record().CommFlags;
  panes[kLinePane]->setVisible(comm & kCommShowDcd);
  panes[kClockPane]->setVisible(comm & kCommShowTime);
  if (!core.Running()) return;
  NNTPStatus& status = core.Status();
  const std::string& countdown = core.Control().CountdownText();
  // A running count-down takes the place of the message; once its text is empty, the normal
  // message comes back at the next refresh.
  const std::string& message = countdown.empty() ? status.PaneText(NNTPStatus::MessagePane) : countdown;
  panes[kMessagePane]->setText(PromptPart(QString::fromStdString(message)));
  panes[kResourcePane]->setText(QString::fromStdString(status.PaneText(NNTPStatus::ResourcePane)));
  panes[kLinePane]->setText(QString::fromStdString(core.Control().LineSuffix()));
  const std::string& clock = status.PaneText(NNTPStatus::ClockPane);
  // An empty clock text is ignored, so the pane keeps its last value, or the initial "00:00".
  if (!clock.empty()) panes[kClockPane]->setText(QString::fromStdString(clock));
}

// Sums the active rows of the status table into one figure for Progress. Two transfers at 50 of
// 200 lines and 300 of 300 lines give 350 of 500, which Progress shows as 700 per mille. A row
// with no expected size counts as active but adds nothing; if no row has one, the total stays 0
// and the bar only shows activity.
void CMainFrame::RefreshTransfers() {
  if (!core.Running()) return;
  // What the sessions receive, over all active transfers: lines where the
  // count is known (overviews, bodies), else bytes.
  qint64 done = 0, total = 0;
  int active = 0;
  QString what;
  for (const StatusRow& row : core.Status().Rows()) {
    if (row.number < 0 || !row.Active()) continue;
    ++active;
    if (row.expectedLines) {
      // Capped at the expected count, so a transfer that delivers more than announced cannot hide
      // what the others still lack.
      done += std::min(row.receivedLines, row.expectedLines);
      total += row.expectedLines;
    } else if (row.expectedBytes) {
      done += std::min(row.receivedBytes, row.expectedBytes);
      total += row.expectedBytes;
    }
    if (what.isEmpty()) {
      // The label and host are fixed-size arrays that may be filled to the last byte, so the
      // length is bounded by the array size and no terminator is relied on.
      const QString label = QString::fromLatin1(row.label, static_cast<int>(strnlen(row.label, sizeof row.label)));
      const QString host = QString::fromLatin1(row.host, static_cast<int>(strnlen(row.host, sizeof row.host)));
      what = (label.trimmed().isEmpty() ? QString("Receiving") : label.trimmed()) + " " + host;
    }
  }
  if (active == 0) {
    // The display is ended only if transfers put it there. This method runs every second, and
    // without the flag it would hide progress that other work reports through Progress() while no
    // transfer is active.
    if (transferShown) Progress(QString(), 0, -1);
    transferShown = false;
    return;
  }
  if (active > 1) what = QString("Receiving on %1 sessions").arg(active);
  transferShown = true;
  Progress(what, done, total);
}

void CMainFrame::SetInsertPane(const QString& text) { panes[kInsertPane]->setText(text.isEmpty() ? "   " : text); }

void CMainFrame::Progress(const QString& what, qint64 done, qint64 total) {
  if (total < 0) {
    progress->hide();
    progressText->hide();
    return;
  }
  progressText->setText(what);
  progress->setAccessibleDescription(what);
  if (total == 0) {
    // A range of 0 to 0 makes QProgressBar show its busy animation; a later call with a known
    // total sets a real range again.
    progress->setRange(0, 0);
  } else {
    // Kept in int range for the widget: per mille of the work.
    progress->setRange(0, 1000);
    // The product is formed in 64 bits before dividing: 3,000,000,000 of 4,000,000,000 bytes gives
    // 750, although neither number fits an int. The cap covers callers that report more done than
    // the total.
    progress->setValue(static_cast<int>(std::min<qint64>(1000, done * 1000 / total)));
  }
  progressText->show();
  progress->show();
}

// The one place where the Flags become visible bars and enabled tips. Code that changes a flag
// goes through here afterwards, and the closing UpdateActions brings the check marks of the bar
// commands into line.
void CMainFrame::ApplyBars() {
  const std::uint32_t flags = Config().Record().Flags;
  statusBar()->setVisible(flags & kCfgMainStatusBar);
  toolBar->setVisible(flags & kCfgMainToolBar);
  menuBar()->setVisible(flags & kCfgMainMenuBar);
  toolTips->SetEnabled(flags & kCfgMainToolBarTips);
  paneTips->SetEnabled(flags & kCfgMainStatusBarTips);
  commands->UpdateActions();
}

// SetFlags takes the bits to set and then the bits to clear. A bit that is on is passed as (0,
// bit), one that is off as (bit, 0), so the other flags are left alone.
void CMainFrame::ToggleFlag(std::uint32_t bit) {
  const bool on = Config().Record().Flags & bit;
  Config().SetFlags(on ? 0 : bit, on ? bit : 0);
  ApplyBars();
}

void CMainFrame::SetMenuBarShown(bool shown) {
  Config().SetFlags(shown ? kCfgMainMenuBar : 0, shown ? 0 : kCfgMainMenuBar);
  // The menus are matched to the active child window before the bar appears, so it does not come
  // up with the set of another window.
  if (shown) OnSubWindowActivated(mdi->activeSubWindow());
  ApplyBars();
}

void CMainFrame::ShowAtStoredPlace() {
  RestorePlacement(Config(), kSlotMainFrame, *this);
  show();
}

void CMainFrame::Activate() {
  // showNormal is used only for a minimised frame; calling it otherwise would take a maximised
  // frame out of that state.
  if (isMinimized()) showNormal();
  else show();
  raise();
  activateWindow();
  // The modal dialog is raised after the frame. In the other order the frame could cover the
  // dialog that is blocking its input.
  if (QWidget* modal = QApplication::activeModalWidget()) {
    modal->raise();
    modal->activateWindow();
  }
}

QMdiSubWindow* CMainFrame::AddChildWindow(QWidget* window, const ChildWindowOptions& options) {
  QMdiSubWindow* sub = mdi->addSubWindow(window);
  sub->setObjectName(window->objectName() + "SubWindow");
  // The child's own icon, else the program's (never the toolkit's).
  sub->setWindowIcon(window->testAttribute(Qt::WA_SetWindowIcon) ? window->windowIcon() : windowIcon());
  sub->installEventFilter(this);
  // Recorded before show(), because showing can activate the window, and OnSubWindowActivated then
  // looks here for its menu kind. The stored placement is likewise applied before show(), so the
  // window does not appear in one place and jump to another.
  children.push_back({sub, options});
  if (options.placementSlot) RestorePlacement(Config(), options.placementSlot, *sub);
  sub->show();
  return sub;
}

QWidget* CMainFrame::ActiveChild() const {
  QMdiSubWindow* sub = mdi->activeSubWindow();
  return sub ? sub->widget() : nullptr;
}

// The result points into the children vector, so it is valid only until the next AddChildWindow,
// which may move the elements. Use it at once and do not keep it.
const CMainFrame::Child* CMainFrame::ChildOf(const QMdiSubWindow* window) const {
  for (const Child& child : children)
    if (child.window == window) return &child;
  return nullptr;
}

void CMainFrame::OnSubWindowActivated(QMdiSubWindow* window) {
  // While the menu bar is switched off, activating a window puts none back.
  const Child* child = ChildOf(window);
  // A sub-window that did not come in through AddChildWindow has no entry, and gets the main
  // menus.
  ShowMenuKind(*menuBar(), child ? child->options.menu : MenuKind::Main);
  commands->UpdateActions();
}

// Builds the popup but does not show it, so a caller can still add to it; PopupContextMenu does
// both. The listed commands are scoped to owner, while the Main Menu and Exit entries at the end
// use the registry's general actions. A name without an item list gives a menu without those
// commands.
QMenu* CMainFrame::ContextMenu(const QString& name, QWidget* owner) {
  auto* menu = new QMenu(owner ? owner : this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setObjectName("contextMenu" + QString(name).remove(' '));
  menu->setTitle(name);
  if (const std::vector<int>* items = ContextMenuItems(name)) {
    for (int id : *items) {
      if (id == 0) menu->addSeparator();
      else menu->addAction(commands->ScopedAction(id, owner, menu));
    }
  }
  // Called before the Main Menu and Exit entries are added, so it works on the context commands
  // alone.
  AssignAccessKeys(*menu);
  if (!(Config().Record().Flags & kCfgMainMenuBar)) {
    menu->addSeparator();
    menu->addSeparator();
    QMenu* main = menu->addMenu("&Main Menu");
    main->setObjectName("mainMenu");
    AddMainMenu(*main, *commands);
    menu->addSeparator();
    menu->addAction(commands->Action(kCmdExit));
    commands->UpdateActions();
  }
  return menu;
}

void CMainFrame::PopupContextMenu(const QString& name, QWidget* owner, const QPoint& globalPos) {
  ContextMenu(name, owner)->popup(globalPos);
}

void CMainFrame::FillWindowList(QMenu& menu) {
  // The open child windows at the end of the Window menu, the active one checked.
  for (QAction* a : menu.actions())
    if (a->property("quorvelWindowItem").toBool()) delete a;
  const QList<QMdiSubWindow*> windows = mdi->subWindowList();
  int n = 0;
  for (QMdiSubWindow* sub : windows) {
    if (!sub->isVisible() && !sub->isMinimized()) continue;
    if (n == 0) menu.addSeparator()->setProperty("quorvelWindowItem", true);
    ++n;
    const QString title = sub->windowTitle().isEmpty() ? sub->widget()->windowTitle() : sub->windowTitle();
    // The first nine windows get their number as access key, as in "&3 Title"; from the tenth on
    // the title stands alone, since one digit no longer suffices.
    QAction* item = menu.addAction(n < 10 ? QString("&%1 %2").arg(n).arg(title) : title);
    item->setProperty("quorvelWindowItem", true);
    item->setCheckable(true);
    item->setChecked(sub == mdi->activeSubWindow());
    item->setStatusTip("Activate this window");
    // The window may be destroyed before the entry is chosen or replaced, so the action holds a
    // QPointer and does nothing once that is null.
    QPointer<QMdiSubWindow> target = sub;
    connect(item, &QAction::triggered, this, [this, target] {
      if (!target) return;
      if (target->isMinimized()) target->showNormal();
      mdi->setActiveSubWindow(target);
    });
  }
}

void CMainFrame::CheckConfiguration() {
  if (Config().Record().Flags & kCfgConfigurationNeeded) Config().EditConfig();
}

void CMainFrame::ArrangeIcons() {
  // Minimised windows in a row along the bottom, wrapping upwards.
  int x = 0;
  int y = mdi->viewport()->height();
  int rowHeight = 0;
  for (QMdiSubWindow* sub : mdi->subWindowList()) {
    if (!sub->isMinimized()) continue;
    const QSize size = sub->size();
    if (x > 0 && x + size.width() > mdi->viewport()->width()) {
      x = 0;
      y -= rowHeight;
      rowHeight = 0;
    }
    if (rowHeight == 0) y -= size.height();
    rowHeight = std::max(rowHeight, size.height());
    sub->move(x, y);
    x += size.width();
  }
}

void CMainFrame::StoreAllPlacements() {
  StorePlacement(Config(), kSlotMainFrame, *this);
  // Entries stay in the vector after their window is destroyed, with the QPointer turned null, so
  // the window is tested before use. A slot of 0 means that the child has no stored placement.
  for (const Child& child : children)
    if (child.window && child.options.placementSlot)
      StorePlacement(Config(), child.options.placementSlot, *child.window);
}

void CMainFrame::SaveSession() {
  // Placements are written into the configuration first, so that Save() includes them. Groups are
  // saved before their stores are closed.
  StoreAllPlacements();
  Config().Save();
  if (core.Running()) {
    core.Groups().Save();
    core.Groups().CloseAllStores();
  }
}

bool CMainFrame::Exit() {
  // The questions below can run their own event loop, in which the user may choose Exit again. The
  // flag turns such a nested call away and also shows the Exit command as checked.
  if (exiting) return false;
  exiting = true;
  commands->UpdateActions();
  bool agreed = !core.Running() || core.Control().ExitCommand();
  // Connection control is asked first, then the children in the order they were added. After the
  // first refusal nobody else is asked, nothing is saved here and the flag is reset, so Exit can
  // be tried again.
  for (const Child& child : children)
    if (agreed && child.window && child.options.mayExit) agreed = child.options.mayExit();
  if (!agreed) {
    exiting = false;
    commands->UpdateActions();
    return false;
  }
  SaveSession();
  // Must be set before close(): closeEvent would otherwise ignore the event and queue another
  // Exit().
  closing = true;
  close();
  // Ends the event loop explicitly, so the program does not depend on this being the last open
  // window.
  QCoreApplication::exit(0);
  return true;
}

bool CMainFrame::CommitData(bool interactionAllowed) {
  // With interaction allowed, a logout is a full Exit() and the frame closes. Without it only
  // SaveSession runs, and the frame stays open.
  if (interactionAllowed) return Exit();
  SaveSession();
  return true;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // The close box takes the Exit route, with its questions.
  if (closing) {
    event->accept();
    return;
  }
  event->ignore();
  // Exit() may open dialogs and calls close() itself, so it is put off until this close event has
  // been dealt with.
  QTimer::singleShot(0, this, [this] { Exit(); });
}

void CMainFrame::changeEvent(QEvent* event) {
  // The area holds its own copy of the brush, so it has to be set again when the colour scheme
  // changes.
  if (event->type() == QEvent::PaletteChange) mdi->setBackground(palette().dark());
  QMainWindow::changeEvent(event);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == panes[kResourcePane] && event->type() == QEvent::MouseButtonPress) {
    if (core.Running()) core.Status().RefreshResources();
    // False lets the press go on to the label, so the refresh does not swallow the click.
    return false;
  }
  if (event->type() == QEvent::Close) {
    auto* sub = qobject_cast<QMdiSubWindow*>(watched);
    // The filter sees the close before the sub-window handles it, while its geometry is still
    // intact. Windows still open at exit are covered by StoreAllPlacements.
    if (const Child* child = ChildOf(sub); child && child->options.placementSlot)
      StorePlacement(Config(), child->options.placementSlot, *sub);
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace ui
