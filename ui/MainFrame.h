#pragma once
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <vector>

#include "ui/Menus.h"

class CConfig;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QProgressBar;
class QToolBar;

namespace core {
class Core;
}

namespace ui {

class BubbleTips;
class CommandRegistry;

// How a child window sits in the frame.
struct ChildWindowOptions {
  // The configuration's placement slot (kSlot*), 0 for none: restored when
  // the window is added, stored when it closes and at exit.
  int placementSlot = 0;
  // Menu 2/3 or, for reading and composing windows, menu 4.
  MenuKind menu = MenuKind::Main;
  // Asked at exit (and before a logout); false keeps the program running.
  std::function<bool()> mayExit;
};

// The main frame: the child windows' area, the menu bar, the tool bar, the
// status bar with its five panes, the bar switches, and the one exit route
// every close path takes. Windows plug in through Commands(), Core(),
// AddChildWindow() and ContextMenu().
class CMainFrame : public QMainWindow {
  Q_OBJECT
public:
  explicit CMainFrame(core::Core& core, QWidget* parent = nullptr);
  ~CMainFrame() override;

  core::Core& Core() { return core; }
  CConfig& Config();
  CommandRegistry& Commands() { return *commands; }
  QMdiArea* MdiArea() const { return mdi; }
  QToolBar* ToolBar() const { return toolBar; }
  BubbleTips& ToolBarTips() { return *toolTips; }
  BubbleTips& StatusBarTips() { return *paneTips; }

  // Puts `window` into the frame as a child window (the frame owns it from
  // here) and shows it. Returns its sub-window.
  QMdiSubWindow* AddChildWindow(QWidget* window, const ChildWindowOptions& options = {});
  // The active child window's widget, or null.
  QWidget* ActiveChild() const;

  // Popup `name` of menu 130 whose commands go to `owner`; while the menu bar
  // is hidden it ends with "&Main Menu" and "E&xit". The menu deletes itself
  // when closed.
  QMenu* ContextMenu(const QString& name, QWidget* owner);
  void PopupContextMenu(const QString& name, QWidget* owner, const QPoint& globalPos);

  // The INS/OVR pane, set by the editors ("OVR" or blanks).
  void SetInsertPane(const QString& text);
  // Long work in the status bar: what is being done and how far; total 0
  // shows activity without a figure; Progress("", 0, -1) ends it.
  void Progress(const QString& what, qint64 done, qint64 total);

  // Shows or hides the bars as the configuration's Flags say.
  void ApplyBars();
  // Restores the stored place and shows the frame.
  void ShowAtStoredPlace();
  // Brings the frame (and a modal dialog it shows) forward.
  void Activate();

  // The one exit route: the end-of-session questions, placements and
  // configuration saved, groups saved and stores closed, the frame closed
  // and the event loop ended. False when refused (everything keeps running).
  bool Exit();
  bool Exiting() const { return exiting; }
  // The session manager asks before a logout; false cancels it. Without
  // interaction no question is asked and only the data is saved.
  bool CommitData(bool interactionAllowed);

protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct Child {
    QPointer<QMdiSubWindow> window;
    ChildWindowOptions options;
  };

  void InstallCommands();
  void BuildToolBar();
  void BuildStatusBar();
  void RefreshPanes();
  void RefreshTransfers();
  void FillWindowList(QMenu& menu);
  void OfferBarSwitches(QWidget* widget);
  void ToggleFlag(std::uint32_t bit);
  void SetMenuBarShown(bool shown);
  void ArrangeIcons();
  void StoreAllPlacements();
  void SaveSession();
  void CheckConfiguration();
  void OnSubWindowActivated(QMdiSubWindow* window);
  const Child* ChildOf(const QMdiSubWindow* window) const;

  core::Core& core;
  CommandRegistry* commands;
  QMdiArea* mdi;
  QToolBar* toolBar = nullptr;
  BubbleTips* toolTips;
  BubbleTips* paneTips;
  QLabel* panes[5] = {};
  QProgressBar* progress = nullptr;
  QLabel* progressText = nullptr;
  bool transferShown = false;  // the progress shows the sessions' transfers
  std::vector<Child> children;
  bool exiting = false;
  bool closing = false;
};

// The frame of this process (null before it is built and after it is gone).
CMainFrame* TheFrame();

}  // namespace ui
