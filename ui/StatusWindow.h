#pragma once
#include <QWidget>

#include <functional>
#include <map>
#include <string>

class NNTPStatus;
class QAction;
class QLabel;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTreeView;

namespace ui {

class StatusLogModel;
class StatusRowsModel;
class WorkProgressPanel;

// The status window: a bar of commands over either the session rows (View 1
// or View 2) or the session log, all live from the status keeper. The
// keeper's title ("Status", " Online" or " Disc" after it) is the window's.
class StatusWindow : public QWidget {
  Q_OBJECT
public:
  explicit StatusWindow(NNTPStatus& keeper, QWidget* parent = nullptr);
  ~StatusWindow() override;

  // The commands by name: "view1", "view2", "tasks", "log", "purge",
  // "saveLog", "tickle", "minimize", "maximize", "restore".
  QAction* Action(const std::string& name) const;
  // The same commands by their ids (1070 View 1 ... 1678 Restore), or null.
  QAction* CommandAction(int id) const;
  static constexpr int kCommandIds[] = {1070, 1071, 1105, 1072, 1383, 1709, 1065, 1676, 1677, 1678};
  QPushButton* Button(const std::string& name) const;
  QTreeView* RowsView() const { return rowsView; }
  QListView* LogView() const { return logView; }
  StatusRowsModel& Rows() const { return *rows; }
  StatusLogModel& Log() const { return *log; }
  WorkProgressPanel& Work() const { return *work; }
  // The context menus of the row list ("Status") and of the log ("Log").
  QMenu* RowsMenu() const { return rowsMenu; }
  QMenu* LogMenu() const { return logMenu; }
  // Who opens the context menus: by default the window's own; the frame
  // puts in its builder of the "Status" and "Log" popups.
  void SetContextMenuHook(std::function<void(const QString& name, const QPoint& globalPos)> hook) {
    menuHook = std::move(hook);
  }
  // The session number of the selected row (the current one first), or 0.
  int SelectedSession() const;

private:
  QAction* AddCommand(const std::string& name, int id, const QString& text);
  void ShowView(int view);
  void TickleSelected();
  void SaveLog();
  void SelectionToKeeper();
  void KeeperRowChanged(int keeperIndex);
  void FollowLogEnd();
  void OpenMenu(QMenu* menu, QWidget* list, const QPoint& at);
  QWidget* Frame();

  NNTPStatus& keeper;
  StatusRowsModel* rows;
  StatusLogModel* log;
  QStackedWidget* pages;
  QTreeView* rowsView;
  QListView* logView;
  QLabel* logHeader;
  WorkProgressPanel* work = nullptr;
  QMenu* rowsMenu;
  QMenu* logMenu;
  std::map<std::string, QAction*> actions;
  std::map<std::string, QPushButton*> buttons;
  std::map<int, QAction*> ids;
  std::function<void(const QString&, const QPoint&)> menuHook;
  bool followLog = true;
  bool followQueued = false;
};

}  // namespace ui
