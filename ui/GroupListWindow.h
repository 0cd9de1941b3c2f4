#pragma once
#include <QWidget>

#include <memory>
#include <vector>

class CGroups;
class GroupWindowModel;
class QMenu;
class QToolBar;

namespace ui {

class CMainFrame;
class CommandRegistry;
class LineList;

// The group window's command ids.
enum GroupWindowCommand {
  kCmdAddGroup = 1041,
  kCmdDeleteGroup = 1042,
  kCmdEditGroup = 1043,
  kCmdAllGroups = 1077,
  kCmdArticles = 1080,
  kCmdGetHeaders = 1130,
  kCmdCatchUp = 1229,
  kCmdEditDefaults = 1466,
  kCmdGroupKillFile = 32786,
};

// "List of subscribed Newsgroups": the group table's lines under its dialog
// bar, following every change of the group and server tables.
class GroupListWindow : public QWidget {
public:
  explicit GroupListWindow(CGroups& groups, QWidget* parent = nullptr);
  ~GroupListWindow() override;

  GroupWindowModel& Model() { return *model; }
  LineList* List() const { return list; }
  // The "Groups" context menu, while the window is outside a frame.
  QMenu* ContextMenu() const { return menu; }
  // Runs one of the window's commands on its model.
  void RunCommand(int id);
  // From here the bar, the keys and the frame's menus run the window's
  // commands through the frame's registry, and the context menu is the
  // frame's "Groups".
  void PlugInto(CMainFrame& frame);

  // Makes a window of the frame's area whose close only minimises it.
  static void KeepOpenWhenClosed(QWidget* subWindow);

  QSize sizeHint() const override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct GroupCommand {
    int id;
    const char* bar;   // the dialog bar's text
    const char* menu;  // the own context menu's, empty when not there
    int (GroupWindowModel::*command)();
  };
  static const std::vector<GroupCommand>& GroupCommands();
  // A command from the bar, a key or the own menu.
  void Invoke(int id);
  void Refresh();
  void ShowMenu(const QPoint& at);

  CGroups& groups;
  std::unique_ptr<GroupWindowModel> model;
  QToolBar* bar;
  LineList* list;
  QMenu* menu;
  int groupListener = 0;
  int serverListener = 0;
  int shownServers = -1;
  CommandRegistry* registry = nullptr;  // the frame's, once plugged in
};

}  // namespace ui
