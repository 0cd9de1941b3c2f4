/*
 * Shows the group table as a list with a command bar and a context menu. A command from the bar, a
 * key or the own menu goes through Invoke, then through the frame's registry if there is one, and
 * ends in RunCommand, which calls the model and refreshes the list. Changes in the group and
 * server tables reach Refresh through listeners. The model also holds the selection, by zero-based
 * row.
 */
#include "servers/GroupWindow.h"

#include "ui/GroupListWindow.h"

#include <QAction>
#include <QFontMetrics>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "servers/ServerTable.h"
#include "ui/CommandRegistry.h"
#include "ui/CommandStrings.h"
#include "ui/Controls.h"
#include "ui/LineTable.h"
#include "ui/MainFrame.h"

namespace ui {
namespace {

// Closing only minimises the window.
class MinimiseOnClose : public QObject {
public:
  using QObject::QObject;

protected:
  // Returning true ends the handling of the close event, so the window itself never sees it. The
  // cast relies on the filter being installed on widgets only.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Close) return false;
    event->ignore();
    static_cast<QWidget*>(watched)->showMinimized();
    return true;
  }
};

}  // namespace

// List rows count from 0 but GroupAt from 1, so the line source adds one: row 0 shows group 1. The
// group table is held by reference and must outlive the window, whose destructor still uses it.
GroupListWindow::GroupListWindow(CGroups& g, QWidget* parent)
    : QWidget(parent), groups(g), model(std::make_unique<GroupWindowModel>(g)) {
  setWindowTitle("List of subscribed Newsgroups");
  setObjectName("List of subscribed Newsgroups");
  setAccessibleName("List of subscribed Newsgroups");

  bar = new QToolBar("Groups", this);
  bar->setObjectName("Group Bar");
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  menu = new QMenu("Groups", this);
  menu->setObjectName("Groups");

  for (const GroupCommand& c : GroupCommands()) {
    const int id = c.id;
    QAction* action = bar->addAction(c.bar, this, [this, id] { Invoke(id); });
    action->setStatusTip(CommandPrompt(id));
    if (!CommandTip(id).isEmpty()) action->setToolTip(CommandTip(id));
    if (QWidget* button = bar->widgetForAction(action)) NameControl(button, c.bar);
    // An empty menu text keeps a command on the bar only, as with "All Groups".
    if (*c.menu) {
      if (id == kCmdEditGroup) menu->addSeparator();
      menu->addAction(c.menu, this, [this, id] { Invoke(id); })->setStatusTip(CommandPrompt(id));
    }
  }

  // The table's line, and the posts the servers counted.
  auto* lines = new LineTableModel(
      {"Group", "Servers", "Flags", "Group Name", "Posts"}, [this] { return groups.GroupCount(); },
      [this](int row) { return groups.ListLine(*groups.GroupAt(row + 1)) + "\t" + std::to_string(model->Posts(row)); },
      this);
  list = new LineList("Groups", lines, model.get(), this);
  list->SetKeyCommands([this] { Invoke(kCmdArticles); }, [this] { Invoke(kCmdDeleteGroup); });
  // Two filters are needed: key presses arrive at the list itself, context menu events at its
  // viewport.
  list->installEventFilter(this);
  list->viewport()->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(list, 1);

  groupListener = groups.AddChangeListener([this] { Refresh(); });
  if (CServers* servers = TheServers()) serverListener = servers->AddChangeListener([this] { Refresh(); });
  if (groups.GroupCount() > 0) model->SelectOnly(0);
  Refresh();
  setFocusProxy(list);
}

GroupListWindow::~GroupListWindow() {
  // The listeners capture this window, so they must be gone before it is. A serverListener of 0
  // means there was no server table to listen to.
  groups.RemoveChangeListener(groupListener);
  if (CServers* servers = TheServers(); servers && serverListener) servers->RemoveChangeListener(serverListener);
}

QSize GroupListWindow::sizeHint() const {
  // Room for the columns and a dozen groups before the first placement is stored.
  const QFontMetrics m(font());
  return {std::max(bar->sizeHint().width(), m.averageCharWidth() * 90), m.height() * 18};
}

void GroupListWindow::KeepOpenWhenClosed(QWidget* subWindow) {
  // The filter is a child of the window it watches and is deleted with it.
  subWindow->installEventFilter(new MinimiseOnClose(subWindow));
}

// One table drives the bar, the menu and the dispatch, so a new command needs just one line here
// besides its id. The order is that of the buttons.
const std::vector<GroupListWindow::GroupCommand>& GroupListWindow::GroupCommands() {
  static const std::vector<GroupCommand> commands = {
      {kCmdGetHeaders, "Get Headers", "Get Headers", &GroupWindowModel::GetHeaders},
      {kCmdArticles, "Articles", "Articles", &GroupWindowModel::Articles},
      {kCmdCatchUp, "Catch Up", "Catch Up", &GroupWindowModel::CatchUp},
      {kCmdAddGroup, "Add", "Add Group", &GroupWindowModel::Add},
      {kCmdDeleteGroup, "Delete", "Delete", &GroupWindowModel::Delete},
      {kCmdEditGroup, "Edit", "Edit", &GroupWindowModel::Edit},
      {kCmdEditDefaults, "Defaults", "Edit Defaults", &GroupWindowModel::Defaults},
      {kCmdAllGroups, "All Groups", "", &GroupWindowModel::AllGroups},
      {kCmdGroupKillFile, "KillFile", "KillFile", &GroupWindowModel::KillFile},
  };
  return commands;
}

// An id outside the table does nothing. The command's return value is not used; the list is
// refreshed in any case.
void GroupListWindow::RunCommand(int id) {
  for (const GroupCommand& c : GroupCommands())
    if (c.id == id) {
      ((*model).*(c.command))();
      Refresh();
      return;
    }
}

// The registry's handlers, set in PlugInto, call RunCommand and not Invoke, which would send the
// command back to the registry without end.
void GroupListWindow::Invoke(int id) {
  if (registry) registry->Run(id, this);
  else RunCommand(id);
}

void GroupListWindow::PlugInto(CMainFrame& frame) {
  registry = &frame.Commands();
  for (const GroupCommand& c : GroupCommands()) {
    const int id = c.id;
    registry->SetHandler(id, [this, id] { RunCommand(id); }, this);
  }
  // The frame's general delete command removes groups here.
  registry->SetHandler(kCmdChildDelete, [this] { RunCommand(kCmdDeleteGroup); }, this);
}

void GroupListWindow::Refresh() {
  // The tab stops follow the number of servers.
  const int servers = TheServers() ? TheServers()->CountServers(false) : 0;
  // shownServers starts at -1, so the first call sets the stops even with no servers.
  if (servers != shownServers) {
    shownServers = servers;
    const int digit = static_cast<int>(DigitWidth(*list) + 0.5);
    // The name runs to the last stop; the posts follow it.
    std::vector<int> stops = groups.TabStops(digit);
    // Drops the fourth stop; TabStops must therefore return at least four.
    stops.erase(stops.begin() + 3);
    list->SetTabStops(stops, 1.0);
  }
  // Rows beyond the table (after a delete) are no longer selected.
  for (int row : model->SelectedRows())
    if (row >= groups.GroupCount()) model->Select(row, false);
  list->Refresh();
}

// The point is in global coordinates, hence the mapping to the viewport before the row lookup. An
// existing selection is kept, even when the pointer is over another line.
void GroupListWindow::ShowMenu(const QPoint& at) {
  // With nothing selected the line under the pointer is taken.
  if (model->SelectedCount() == 0) {
    const QModelIndex index = list->indexAt(list->viewport()->mapFromGlobal(at));
    if (index.isValid()) {
      model->SelectOnly(index.row());
      list->ShowSelection();
    }
  }
  activateWindow();
  if (CMainFrame* frame = TheFrame(); frame && registry) frame->PopupContextMenu("Groups", this, at);
  else menu->popup(at);
}

bool GroupListWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list->viewport() && event->type() == QEvent::ContextMenu) {
    ShowMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
    return true;
  }
  if (watched == list && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Insert) {
      Invoke(kCmdAddGroup);
      return true;
    }
    if (key == Qt::Key_Menu) {
      // Without a current row the rectangle is invalid, and the menu opens at the viewport's top
      // left corner.
      const QRect r = list->visualRect(list->currentIndex());
      ShowMenu(list->viewport()->mapToGlobal(r.isValid() ? r.center() : QPoint(0, 0)));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace ui
