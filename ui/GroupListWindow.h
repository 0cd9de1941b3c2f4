#pragma once
#include <QWidget>

#include <memory>

class CGroups;
class GroupWindowModel;
class QMenu;
class QToolBar;

namespace ui {

class LineList;

// "List of subscribed Newsgroups": the group table's lines under its dialog
// bar, following every change of the group and server tables.
class GroupListWindow : public QWidget {
public:
  explicit GroupListWindow(CGroups& groups, QWidget* parent = nullptr);
  ~GroupListWindow() override;

  GroupWindowModel& Model() { return *model; }
  LineList* List() const { return list; }
  // The "Groups" context menu's commands, for the frame's menus too.
  QMenu* ContextMenu() const { return menu; }

  // Makes a window of the frame's area whose close only minimises it.
  static void KeepOpenWhenClosed(QWidget* subWindow);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Run(int (GroupWindowModel::*command)());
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
};

}  // namespace ui
