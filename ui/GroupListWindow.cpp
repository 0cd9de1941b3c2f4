#include "servers/GroupWindow.h"

#include "ui/GroupListWindow.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "servers/ServerTable.h"
#include "ui/Controls.h"
#include "ui/LineTable.h"

namespace ui {
namespace {

// Closing only minimises the window.
class MinimiseOnClose : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Close) return false;
    event->ignore();
    static_cast<QWidget*>(watched)->showMinimized();
    return true;
  }
};

}  // namespace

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

  const struct {
    const char* bar;     // the dialog bar's text
    const char* menu;    // the context menu's, empty when not there
    const char* prompt;  // the status bar's, and the tip's
    const char* tip;
    int (GroupWindowModel::*command)();
  } commands[] = {
      {"Get Headers", "Get Headers", "Get new headers for group(s)", "Get headers", &GroupWindowModel::GetHeaders},
      {"Articles", "Articles", "View articles in group", "Articles", &GroupWindowModel::Articles},
      {"Catch Up", "Catch Up", "", "", &GroupWindowModel::CatchUp},
      {"Add", "Add Group", "Add new group", "Add group", &GroupWindowModel::Add},
      {"Delete", "Delete", "Delete group", "Delete group", &GroupWindowModel::Delete},
      {"Edit", "Edit", "Edit group properties", "Group properties", &GroupWindowModel::Edit},
      {"Defaults", "Edit Defaults", "", "", &GroupWindowModel::Defaults},
      {"All Groups", "", "List of all known groups", "All groups", &GroupWindowModel::AllGroups},
      {"KillFile", "KillFile", "", "", &GroupWindowModel::KillFile},
  };
  for (const auto& c : commands) {
    auto command = c.command;
    QAction* action = bar->addAction(c.bar, this, [this, command] { Run(command); });
    action->setStatusTip(c.prompt);
    if (*c.tip) action->setToolTip(c.tip);
    if (QWidget* button = bar->widgetForAction(action)) NameControl(button, c.bar);
    if (*c.menu) {
      if (command == &GroupWindowModel::Edit) menu->addSeparator();
      QAction* item = menu->addAction(c.menu, this, [this, command] { Run(command); });
      item->setStatusTip(c.prompt);
    }
  }

  auto* lines = new LineTableModel({"Group", "Servers", "Flags", "Group Name"},
                                   [this] { return groups.GroupCount(); },
                                   [this](int row) { return groups.ListLine(*groups.GroupAt(row + 1)); }, this);
  list = new LineList("Groups", lines, model.get(), this);
  list->SetKeyCommands([this] { Run(&GroupWindowModel::Articles); }, [this] { Run(&GroupWindowModel::Delete); });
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
  groups.RemoveChangeListener(groupListener);
  if (CServers* servers = TheServers(); servers && serverListener) servers->RemoveChangeListener(serverListener);
}

void GroupListWindow::KeepOpenWhenClosed(QWidget* subWindow) {
  subWindow->installEventFilter(new MinimiseOnClose(subWindow));
}

void GroupListWindow::Run(int (GroupWindowModel::*command)()) {
  ((*model).*command)();
  Refresh();
}

void GroupListWindow::Refresh() {
  // The tab stops follow the number of servers.
  const int servers = TheServers() ? TheServers()->CountServers(false) : 0;
  if (servers != shownServers) {
    shownServers = servers;
    const int digit = static_cast<int>(DigitWidth(*list) + 0.5);
    list->SetTabStops(groups.TabStops(digit), 1.0);
  }
  // Rows beyond the table (after a delete) are no longer selected.
  for (int row : model->SelectedRows())
    if (row >= groups.GroupCount()) model->Select(row, false);
  list->Refresh();
}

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
  menu->popup(at);
}

bool GroupListWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list->viewport() && event->type() == QEvent::ContextMenu) {
    ShowMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
    return true;
  }
  if (watched == list && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Insert) {
      Run(&GroupWindowModel::Add);
      return true;
    }
    if (key == Qt::Key_Menu) {
      const QRect r = list->visualRect(list->currentIndex());
      ShowMenu(list->viewport()->mapToGlobal(r.isValid() ? r.center() : QPoint(0, 0)));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace ui
