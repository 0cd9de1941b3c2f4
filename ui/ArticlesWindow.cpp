// The group table first: its records use a name that Qt's headers define as a macro.
#include "servers/GroupTable.h"

#include "ui/ArticlesWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include "articles/ArticleCommands.h"
#include "articles/ArticleEnvironment.h"
#include "articles/Articles.h"
#include "articles/KillPosts.h"
#include "articles/PartsCommand.h"
#include "articles/SaveArticles.h"
#include "decoder/DecodeSelected.h"
#include "decoder/ManualDecode.h"
#include "foundation/Config.h"
#include "platform/UiHost.h"
#include "ui/ArticleListView.h"
#include "ui/CommandRegistry.h"
#include "ui/CommandStrings.h"
#include "ui/ComposeWindow.h"
#include "ui/Controls.h"
#include "ui/GroupFont.h"
#include "ui/MainFrame.h"
#include "ui/QueryArticleDialog.h"

namespace ui {
namespace {

// Shared by every articles window and null until SetReadOpener is called. While it is null,
// command 1182 still runs ReadCommand, but afterwards only the list is refreshed.
void (*readOpener)(Articles&, std::uint32_t, QWidget*) = nullptr;

// A bit of the configuration's Flags (1u << 18 is 262144). It decides only whether the bar buttons
// get tool tips; their status tips are set either way.
constexpr std::uint32_t kChildToolTips = 1u << 18;

// The window's commands: id, the dialog bar's label, its row and column.
struct BarButton {
  // The same id keys `buttons`, looks up the prompt and tip, and selects the case in RunCommand.
  int id;
  const char* label;
  int row, column;
};
// Row 2 starts at column 5 because the constructor lays the status line over its columns 0 to 3
// and the Threads box in column 4. Ids 1193 and 1084 must stay in the table: later code looks them
// up in `buttons` with operator[], which would yield a null pointer for a missing id.
constexpr BarButton kBar[] = {
    {1193, "OK", 0, 0},     {1082, "Fetch", 0, 1},      {1083, "Delete", 0, 2},   {1084, "Show Deleted", 0, 3},
    {1107, "Mark", 0, 4},   {1196, "Post", 0, 5},       {1132, "Decode", 0, 6},   {1182, "Read", 1, 0},
    {1160, "Query", 1, 1},  {1085, "UnDelete", 1, 2},   {1187, "UnExpire", 1, 3}, {1133, "Save", 1, 4},
    {1220, "Kill Posts", 1, 5}, {1134, "Manual", 1, 6}, {1198, "Cancel Post", 2, 5}, {1106, "Parts", 2, 6},
};
// The bar's commands except 1193, followed by six that have no button. An id added here also needs
// a case in RunCommand, or the menu item silently does nothing.
constexpr int kMenuCommands[] = {1182, 1082, 1083, 1107, 1160, 1106, 1132, 1134, 1133, 1196, 1198,
                                 1220, 1084, 1085, 1187, 32792, 1673, 1674, 1675, 32779, 32778};

}  // namespace

void ArticlesWindow::SetReadOpener(void (*open)(Articles&, std::uint32_t, QWidget*)) { readOpener = open; }

ArticlesWindow::ArticlesWindow(Articles& s, CMainFrame* f, QWidget* parent)
    : QWidget(parent), store(s), frame(f), list(new ArticleListView(s, this)), status(new QLineEdit(this)) {
  setWindowTitle(Q(ArticleGroupName(store.Group())));
  setAccessibleName(windowTitle());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  auto* bar = new QWidget(this);
  bar->setAccessibleName("Articles dialog bar");
  auto* grid = new QGridLayout(bar);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(2);
  // Read once while the window is built, so a later change of the flag does not reach buttons that
  // already exist. Without a configuration there are no tips.
  const bool tips = TheConfig() && (TheConfig()->Record().Flags & kChildToolTips);
  for (const BarButton& b : kBar) {
    auto* button = Button(b.label, bar, [this, id = b.id] { RunCommand(id); });
    button->setStatusTip(CommandPrompt(b.id));
    if (tips) button->setToolTip(CommandTip(b.id));
    // Tab reaches the buttons, but a mouse click does not take the focus away from the list.
    button->setFocusPolicy(Qt::TabFocus);
    grid->addWidget(button, b.row, b.column);
    buttons[b.id] = button;
  }
  buttons[1193]->setDefault(true);
  status->setReadOnly(true);
  status->setFocusPolicy(Qt::NoFocus);
  NameControl(status, "Status");
  grid->addWidget(status, 2, 0, 1, 4);
  // The second way of showing the list.
  QCheckBox* threads = CheckBox("T&hreads", store.List().Threaded(), bar, [this](bool on) {
    store.List().SetThreaded(on);
    store.List().BuildList(true);
    list->Refresh();
  });
  threads->setStatusTip("Show the articles by threads");
  grid->addWidget(threads, 2, 4);
  layout->addWidget(bar);
  layout->addWidget(list, 1);

  GROUP props = ArticleGroupProperties(store.Group());
  // A record with neither a face name nor a height sets no font, and the list keeps the one it
  // has.
  if (props.ListFont.FaceName[0] || props.ListFont.Height) list->SetListFont(FontOfRecord(props.ListFont));

  // The model belongs to the store, not to this window, and its callbacks capture `this`; the
  // destructor therefore has to clear them. Each is a single slot, so assigning one replaces
  // whatever was there.
  ArticleListModel& model = store.List();
  model.onReset = [this] { list->Refresh(); };
  model.onRowChanged = [this](int row) { list->RefreshRow(row); };
  model.onStatus = [this] { UpdateStatus(); };
  // The list's keys and double use of commands go through RunCommand too, so they end in the same
  // refresh and focus handling as the buttons.
  connect(list, &ArticleListView::readRequested, this, [this] { RunCommand(1182); });
  connect(list, &ArticleListView::deleteRequested, this, [this] { RunCommand(32779); });
  connect(list, &ArticleListView::escapeRequested, this, [this] { RunCommand(32778); });
  connect(list, &ArticleListView::selectionChanged, this, [this] { UpdateStatus(); });
  connect(list, &ArticleListView::contextMenuRequested, this, [this](const QPoint& at) {
    if (frame) frame->PopupContextMenu("Articles", this, at);
  });
  if (frame) {
    // Registered with this window as scope, so the registry drops the handlers when the window is
    // destroyed. Without a frame the bar still works, because its buttons call RunCommand
    // directly.
    for (int id : kMenuCommands) frame->Commands().SetHandler(id, [this, id] { RunCommand(id); }, this);
    frame->Commands().SetState(1084, [this] { return CommandState{true, store.List().ShowDeleted()}; }, this);
  }
  setFocusProxy(list);
  // Comes last because it uses the 1084 button, the list and the status line, which must all exist
  // by now.
  RefreshAll();
}

// The store can outlive the window; a callback left in its model would run on a destroyed object.
ArticlesWindow::~ArticlesWindow() {
  ArticleListModel& model = store.List();
  model.onReset = nullptr;
  model.onRowChanged = nullptr;
  model.onStatus = nullptr;
}

// The cached status is dropped before the text is worked out again, so the line is not built from
// old values.
void ArticlesWindow::RefreshAll() {
  buttons[1084]->setText(store.List().ShowDeletedButtonText());
  NameControl(buttons[1084], store.List().ShowDeletedButtonText());
  list->SetTabStops();
  store.List().ResetStatusCache();
  store.List().UpdateStatus();
  UpdateStatus();
}

void ArticlesWindow::UpdateStatus() {
  store.List().UpdateStatus();
  status->setText(Q(store.List().StatusText()));
}

// Cases that `break` share the refresh, status and focus steps at the end. Cases that `return`
// skip them, because the window is being hidden, the focus belongs elsewhere or the id is unknown.
void ArticlesWindow::RunCommand(int id) {
  switch (id) {
    case 1193:
    case 32778: store.HideArticlesWindow(); return;
    case 1082: FetchCommand(store); break;
    case 1083: DeleteCommand(store); break;
    case 32779: DeleteKeyCommand(store); break;
    case 1084:
      ShowDeletedCommand(store);
      buttons[1084]->setText(store.List().ShowDeletedButtonText());
      NameControl(buttons[1084], store.List().ShowDeletedButtonText());
      break;
    case 1107: MarkCommand(store); break;
    case 1196:
      // The compose window opens only when PostCommand returns true.
      if (PostCommand(store)) OpenNewArticle(frame, kModePostToGroup, store.Group());
      break;
    case 1132: DecodeCommand(store); break;
    case 1182:
      if (ArticleNode* node = ReadCommand(store); node && readOpener) {
        readOpener(store, node->art.id, this);
        return;  // the reading view keeps the focus
      }
      break;
    case 1160:
      if (ArticleNode* node = QueryCommand(store)) ShowQueryArticle(store, node->art.id, this);
      break;
    case 1085: UndeleteCommand(store); break;
    case 1187: UnexpireCommand(store); break;
    case 1133: SaveCommand(store); break;
    case 1220: KillPostsCommand(store); break;
    case 1134: ManualCommand(store); break;
    case 1198: CancelPostCommand(store); break;
    case 1106: PartsCommand(store); break;
    case 32792: RefetchCommand(store); break;
    case 1673:
      // Outside an MDI frame the cast gives null and the window state is left alone; the store
      // still hides the window here.
      if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->showMinimized();
      store.HideArticlesWindow();
      return;
    case 1674:
      if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->showMaximized();
      break;
    case 1675:
      if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->showNormal();
      break;
    default: return;
  }
  if (!store.List().Visible()) return;  // the window was hidden (every article deleted)
  list->Refresh();
  UpdateStatus();
  // A command started from a button reached with Tab would otherwise leave the focus on the bar.
  list->setFocus();
}

// Ignoring the event keeps the widget and its state; the store does the hiding, as it does for OK
// and Esc.
void ArticlesWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  store.HideArticlesWindow();
}

void ArticlesWindow::focusInEvent(QFocusEvent*) { list->setFocus(); }

}  // namespace ui
