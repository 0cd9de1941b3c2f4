/*
 * Puts a command bar and a progress panel above two pages, the session rows and the log, and keeps
 * them in step with the keeper. Commands are actions shared by the bar, the context menus and the
 * lookups by name or id. The view commands only ask the keeper for another view; its viewChanged
 * signal then drives ShowView, which switches the page and the pressed button. Selection runs both
 * ways: the window writes its selected rows to the keeper, and a row the keeper has deselected is
 * deselected in the list.
 */
#include "ui/StatusWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "comm/NntpStatus.h"
#include "comm/SessionTickle.h"
#include "platform/UiHost.h"
#include "ui/CommandStrings.h"
#include "ui/NamedButton.h"
#include "ui/StatusLogModel.h"
#include "ui/StatusRowsModel.h"
#include "ui/WorkProgressPanel.h"

namespace ui {
StatusWindow::StatusWindow(NNTPStatus& k, QWidget* parent)
    : QWidget(parent),
      keeper(k),
      rows(new StatusRowsModel(k, this)),
      log(new StatusLogModel(k, this)),
      pages(new QStackedWidget(this)),
      rowsView(new QTreeView(this)),
      logView(new QListView(this)),
      logHeader(new QLabel(QString::fromUtf8(NNTPStatus::LogHeader()), this)),
      rowsMenu(new QMenu(this)),
      logMenu(new QMenu(this)) {
  setObjectName("statusWindow");
  setWindowTitle(QString::fromStdString(keeper.Title()));
  setWindowIcon(QIcon::fromTheme("network-workgroup"));

  // These ids are also listed in kCommandIds in the header, so a command added here belongs there
  // too. The names are the keys used by the bar, the menus and the connections below.
  AddCommand("view1", 1070, "View &1");
  AddCommand("view2", 1071, "View &2");
  AddCommand("tasks", 1105, "&Tasks");
  AddCommand("log", 1072, "&Log");
  AddCommand("purge", 1383, "&Purge");
  AddCommand("saveLog", 1709, "Sa&ve Log");
  AddCommand("tickle", 1065, "T&ickle");
  AddCommand("minimize", 1676, "Mi&nimize");
  AddCommand("maximize", 1677, "Ma&ximize");
  AddCommand("restore", 1678, "&Restore");
  // The task list has nothing to show yet.
  actions["tasks"]->setEnabled(false);

  auto* bar = new QWidget(this);
  bar->setObjectName("statusBar");
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(0, 0, 0, 0);
  for (const char* name : {"view1", "view2", "tasks", "log", "purge", "saveLog", "tickle"}) {
    QAction* action = actions[name];
    QPushButton* button = NamedButton(action->text(), name, bar);
    button->setToolTip(action->toolTip());
    button->setStatusTip(action->statusTip());
    button->setAutoDefault(false);
    button->setEnabled(action->isEnabled());
    // Qt flips a checkable button before it sends clicked, so pressing View 1 while View 1 is
    // shown would release it. ShowView sets the buttons again from the keeper's view.
    connect(button, &QPushButton::clicked, this, [this, action] {
      action->trigger();
      ShowView(keeper.CurrentView());  // a pressed view button stays pressed
    });
    // The button is not tied to the action by Qt, so a later enabling or disabling of the action
    // has to be passed on here.
    connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
    barLayout->addWidget(button);
    buttons[name] = button;
  }
  barLayout->addStretch(1);
  for (const char* name : {"view1", "view2", "log"}) buttons[name]->setCheckable(true);

  rowsView->setObjectName("rows");
  rowsView->setAccessibleName("Status");
  rowsView->setModel(rows);
  rowsView->setRootIsDecorated(false);
  rowsView->setUniformRowHeights(true);
  rowsView->setAllColumnsShowFocus(true);
  rowsView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  rowsView->setSelectionBehavior(QAbstractItemView::SelectRows);
  rowsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  rowsView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  rowsView->header()->setStretchLastSection(true);
  rowsView->setContextMenuPolicy(Qt::CustomContextMenu);

  logView->setObjectName("log");
  logView->setAccessibleName("NNTP Session Log");
  logView->setModel(log);
  // Qt measures one item and uses its size for the others, which keeps a long log quick to lay
  // out.
  logView->setUniformItemSizes(true);
  logView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  logView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  logView->setContextMenuPolicy(Qt::CustomContextMenu);
  logView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  auto* logPage = new QWidget(this);
  auto* logLayout = new QVBoxLayout(logPage);
  logLayout->setContentsMargins(0, 0, 0, 0);
  logLayout->setSpacing(2);
  logHeader->setIndent(4);
  logHeader->setBuddy(logView);
  logLayout->addWidget(logHeader);
  logLayout->addWidget(logView);
  // ShowView relies on this order: page 0 is the rows, page 1 the log.
  pages->addWidget(rowsView);
  pages->addWidget(logPage);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(bar);
  work = new WorkProgressPanel(keeper, this);
  layout->addWidget(work);
  layout->addWidget(pages, 1);

  for (const char* name : {"view1", "view2", "tasks", "log", "purge", "saveLog", "tickle"})
    rowsMenu->addAction(actions[name]);
  // Tickle works on a selected session row, so the log's menu leaves it out.
  for (const char* name : {"view1", "view2", "tasks", "log", "purge", "saveLog"}) logMenu->addAction(actions[name]);
  for (QMenu* menu : {rowsMenu, logMenu}) {
    menu->addSeparator();
    for (const char* name : {"minimize", "maximize", "restore"}) menu->addAction(actions[name]);
  }
  rowsMenu->setTitle("Status");
  logMenu->setTitle("Log");

  connect(actions["view1"], &QAction::triggered, this, [this] { keeper.SetView(NNTPStatus::View1); });
  connect(actions["view2"], &QAction::triggered, this, [this] { keeper.SetView(NNTPStatus::View2); });
  connect(actions["log"], &QAction::triggered, this, [this] { keeper.SetView(NNTPStatus::LogView); });
  connect(actions["purge"], &QAction::triggered, this, [this] { keeper.Purge(); });
  connect(actions["saveLog"], &QAction::triggered, this, &StatusWindow::SaveLog);
  connect(actions["tickle"], &QAction::triggered, this, &StatusWindow::TickleSelected);
  // Frame() is asked at the moment of the command, not now, because the window may be put into an
  // MDI subwindow after it is built.
  connect(actions["minimize"], &QAction::triggered, this, [this] { Frame()->showMinimized(); });
  connect(actions["maximize"], &QAction::triggered, this, [this] { Frame()->showMaximized(); });
  connect(actions["restore"], &QAction::triggered, this, [this] { Frame()->showNormal(); });

  auto* copy = new QAction("&Copy", this);
  copy->setShortcut(QKeySequence::Copy);
  // The shortcut works only while the log list or a child of it has the focus, so it does not take
  // the copy key from other widgets.
  copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  logView->addAction(copy);
  connect(copy, &QAction::triggered, this, [this] {
    QStringList lines;
    QModelIndexList chosen = logView->selectionModel()->selectedRows();
    // The selected rows come in no promised order; sorting the indexes puts the lines back in log
    // order. With nothing selected the clipboard is left alone.
    std::sort(chosen.begin(), chosen.end());
    for (const QModelIndex& i : chosen) lines << i.data().toString();
    if (!lines.isEmpty()) QApplication::clipboard()->setText(lines.join('\n') + '\n');
  });

  connect(&keeper, &NNTPStatus::viewChanged, this, &StatusWindow::ShowView);
  connect(&keeper, &NNTPStatus::titleChanged, this,
          [this] { setWindowTitle(QString::fromStdString(keeper.Title())); });
  // The rows model connected to the same signal in its own constructor, and Qt calls slots in
  // order of connection. The table has therefore already updated, added or removed the row when
  // KeeperRowChanged looks it up.
  connect(&keeper, &NNTPStatus::rowChanged, this, &StatusWindow::KeeperRowChanged);
  // setModel gives the view a new selection model, so this connection has to come after it and
  // would be lost by another setModel.
  connect(rowsView->selectionModel(), &QItemSelectionModel::selectionChanged, this, &StatusWindow::SelectionToKeeper);
  connect(rowsView, &QTreeView::doubleClicked, this, [this] { TickleSelected(); });
  connect(rowsView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { OpenMenu(rowsMenu, rowsView, at); });
  connect(logView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { OpenMenu(logMenu, logView, at); });
  // Follow the end of the log while it is shown at its end.
  connect(log, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
    // Measured before the insertion, since the new line can raise the maximum and a log at its end
    // would then seem scrolled up.
    QScrollBar* bar = logView->verticalScrollBar();
    followLog = bar->value() >= bar->maximum();
  });
  connect(log, &QAbstractItemModel::rowsInserted, this, [this] {
    // A burst of lines needs only one scroll: the first line queues it, and the others return here
    // until FollowLogEnd clears the flag.
    if (!followLog || followQueued) return;
    followQueued = true;
    QTimer::singleShot(0, this, &StatusWindow::FollowLogEnd);
  });
  connect(log, &QAbstractItemModel::modelReset, this, &StatusWindow::FollowLogEnd);

  // The signals above report only changes, so the state at opening is fetched here.
  ShowView(keeper.CurrentView());
  FollowLogEnd();
  resize(760, 300);
}

// The views, models, actions and menus are children of the window and Qt deletes them with it; the
// maps only point to them.
StatusWindow::~StatusWindow() = default;

// Enters the action in both maps, so a lookup by name and one by id give the same object. Names
// and ids must be unique, as a repeated one replaces the earlier entry.
QAction* StatusWindow::AddCommand(const std::string& name, int id, const QString& text) {
  auto* action = new QAction(text, this);
  action->setObjectName(QString::fromStdString(name));
  action->setStatusTip(CommandPrompt(id));
  action->setToolTip(CommandTip(id));
  actions[name] = action;
  ids[id] = action;
  return action;
}

QAction* StatusWindow::CommandAction(int id) const {
  auto at = ids.find(id);
  return at == ids.end() ? nullptr : at->second;
}

QAction* StatusWindow::Action(const std::string& name) const {
  auto at = actions.find(name);
  return at == actions.end() ? nullptr : at->second;
}

QPushButton* StatusWindow::Button(const std::string& name) const {
  auto at = buttons.find(name);
  return at == buttons.end() ? nullptr : at->second;
}

// In an MDI area the subwindow is what must be minimised or restored, not the widget inside it.
// Elsewhere the top-level window is used.
QWidget* StatusWindow::Frame() {
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) return sub;
  return window();
}

// Changes only the widgets and does not call the keeper's SetView, so running it from viewChanged
// cannot start a loop; setChecked does not send clicked either. While the log is shown the table
// keeps its last view.
void StatusWindow::ShowView(int view) {
  // The button of the list shown stays pressed.
  buttons["view1"]->setChecked(view == NNTPStatus::View1);
  buttons["view2"]->setChecked(view == NNTPStatus::View2);
  buttons["log"]->setChecked(view == NNTPStatus::LogView);
  if (view == NNTPStatus::LogView) {
    pages->setCurrentIndex(1);
    FollowLogEnd();
  } else {
    rows->SetView(view == NNTPStatus::View2 ? 2 : 1);
    pages->setCurrentIndex(0);
  }
}

// The current row goes first, but only if it is selected, since Ctrl+click can leave it
// unselected. With sessions 4 and 7 selected and 7 current the answer is 7. The current row is
// then listed twice, which does no harm because the first valid row wins.
int StatusWindow::SelectedSession() const {
  std::vector<int> chosen;
  const QModelIndex current = rowsView->currentIndex();
  if (current.isValid() && rowsView->selectionModel()->isRowSelected(current.row(), QModelIndex()))
    chosen.push_back(current.row());
  for (const QModelIndex& i : rowsView->selectionModel()->selectedRows()) chosen.push_back(i.row());
  for (int row : chosen) {
    const int index = rows->KeeperIndex(row);
    if (index >= 0) return keeper.Rows()[static_cast<std::size_t>(index)].number;
  }
  return 0;
}

void StatusWindow::TickleSelected() {
  const int number = SelectedSession();
  if (number <= 0) {
    platform::ShowMessage("No session selected", "Tickle");
    return;
  }
  TickleSession(number);
}

void StatusWindow::SaveLog() {
  const std::string name = keeper.SaveLog();
  // An empty name is taken to mean that nothing was saved, and then no line is logged.
  if (!name.empty()) keeper.Log(0, "Log saved in " + name);
}

// Writes the state of each table row and not just the changed ones, so the keeper's flags match
// the list after any change of selection.
void StatusWindow::SelectionToKeeper() {
  for (int row = 0; row < rows->rowCount(); ++row)
    keeper.SetRowSelected(rows->KeeperIndex(row), rowsView->selectionModel()->isRowSelected(row, QModelIndex()));
}

void StatusWindow::KeeperRowChanged(int keeperIndex) {
  // A transfer that ended deselected its row in the keeper.
  const int row = rows->RowOf(keeperIndex);
  // The row is -1 when the keeper's row has gone out of use and has left the table.
  if (row < 0 || keeperIndex >= static_cast<int>(keeper.Rows().size())) return;
  // Only deselecting is carried over; a row selected in the keeper alone is not selected here. The
  // call below runs SelectionToKeeper again, which writes back for this row the value the keeper
  // already has.
  if (!keeper.Rows()[static_cast<std::size_t>(keeperIndex)].selected &&
      rowsView->selectionModel()->isRowSelected(row, QModelIndex()))
    rowsView->selectionModel()->select(rows->index(row, 0),
                                       QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

void StatusWindow::FollowLogEnd() {
  // Cleared before the test for an empty log; otherwise the early return would leave it set and
  // later lines would never queue a scroll.
  followQueued = false;
  const int last = log->rowCount() - 1;
  if (last < 0) return;
  logView->setCurrentIndex(log->index(last));
  logView->scrollToBottom();
}

void StatusWindow::OpenMenu(QMenu* menu, QWidget* list, const QPoint& at) {
  // With nothing selected, the row under the mouse is selected first, so that Tickle has a session
  // to act on. An existing selection stays, even when the click is outside it.
  if (list == rowsView && !rowsView->selectionModel()->hasSelection()) {
    const QModelIndex under = rowsView->indexAt(at);
    if (under.isValid())
      rowsView->selectionModel()->select(under, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  QAbstractScrollArea* area = qobject_cast<QAbstractScrollArea*>(list);
  // For a scroll area the position is relative to the viewport. Mapping it from the list itself
  // would open the menu too high by the height of the column header.
  const QPoint global = (area ? area->viewport() : list)->mapToGlobal(at);
  // The menu title serves as the key for the hook, so the titles set in the constructor are more
  // than labels.
  if (menuHook) menuHook(menu->title(), global);
  else menu->popup(global);
}

}  // namespace ui
