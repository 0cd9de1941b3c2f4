// Before any Qt header: the server table has a member named like Qt's "slots" keyword.
#include "servers/ServerTable.h"

#include "ui/OutboxWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/Core.h"
#include "foundation/Config.h"
#include "foundation/Confirmations.h"
#include "platform/UiHost.h"
#include "ui/CommandRegistry.h"
#include "ui/CommandStrings.h"
#include "ui/ComposeWindow.h"
#include "ui/Controls.h"
#include "ui/FramePlugin.h"
#include "ui/LineTable.h"
#include "ui/MainFrame.h"

namespace ui {
namespace {

// The "Outbox" popup in ui/Menus.cpp lists the same ids as plain numbers, so a value changed here
// has to change there as well.
enum OutboxCommand {
  kCmdOutboxOk = 1539,
  kCmdOutboxProperties = 1603,
  kCmdOutboxDelete = 1541,
  kCmdOutboxShowDeleted = 1542,
  kCmdOutboxEmail = 1543,
  kCmdOutboxPost = 1544,
  kCmdOutboxEdit = 1545,
  kCmdOutboxRead = 1546,
  kCmdOutboxQuery = 1547,
  kCmdOutboxUndelete = 1548,
  kCmdOutboxResend = 1549,
  kCmdOutboxSave = 1550,
  kCmdOutboxCancel = 1551,
  kCmdOutboxPurge = 1532,
};

struct BarButton {
  int id;
  const char* text;
};
// The order is that of the tool bar. The table also feeds TextOf, so each id in kMenu needs an
// entry here for its label, and PlugInto registers a handler for each of its ids.
const BarButton kBar[] = {
    {kCmdOutboxOk, "OK"},          {kCmdOutboxProperties, "Properties"}, {kCmdOutboxDelete, "Delete"},
    {kCmdOutboxShowDeleted, "Show Deleted"}, {kCmdOutboxEmail, "EMail"}, {kCmdOutboxPost, "Post"},
    {kCmdOutboxEdit, "Edit"},      {kCmdOutboxRead, "Read"},             {kCmdOutboxQuery, "Query"},
    {kCmdOutboxUndelete, "UnDelete"}, {kCmdOutboxResend, "Resend"},      {kCmdOutboxSave, "Save"},
    {kCmdOutboxCancel, "Cancel"},  {kCmdOutboxPurge, "Purge"},
};
// Popup "Outbox" of the context menus, 0 a separator.
const int kMenu[] = {kCmdOutboxRead, kCmdOutboxQuery,  kCmdOutboxSave, 0, kCmdOutboxEdit, 0, kCmdOutboxResend,
                     kCmdOutboxEmail, kCmdOutboxPost, kCmdOutboxCancel, 0, kCmdOutboxDelete, kCmdOutboxShowDeleted,
                     kCmdOutboxUndelete, kCmdOutboxPurge};
constexpr int kConfirmDeleteKey = 0x200A0;

// An id that has no button gives an empty label, not null.
const char* TextOf(int id) {
  for (const BarButton& b : kBar)
    if (b.id == id) return b.text;
  return "";
}

void NotYet(int id) {
  platform::ShowMessage(S(CommandRegistry::NotAvailableText(id)), platform::AppTitle(), platform::Buttons::Ok,
                        platform::Icon::Information);
}

// A closed or minimised outbox window is only hidden.
class HideOnClose : public QObject {
public:
  using QObject::QObject;

protected:
  // Meant for widgets only, as the cast is unchecked. Ignoring the close event and returning true
  // keeps it from the window, which would otherwise close and might be deleted. The minimized flag
  // is cleared before hiding, so the next show brings back a window and not an icon; the state
  // change this causes comes through here again and finds the flag gone.
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::Close) {
      event->ignore();
      window->hide();
      return true;
    }
    if (event->type() == QEvent::WindowStateChange && (window->windowState() & Qt::WindowMinimized)) {
      window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
      window->hide();
    }
    return false;
  }
};

}  // namespace

// The order matters: the listeners and the first Reopen come after the widgets, because Refresh
// uses the list, the status label and the Show Deleted action. The store has to outlive the
// window, whose destructor still calls it.
OutboxWindow::OutboxWindow(OutboxStore& s, QWidget* parent)
    : QWidget(parent), store(s), model(std::make_unique<OutboxWindowModel>(s)) {
  setWindowTitle(kOutboxTitle);
  setObjectName(kOutboxTitle);
  setAccessibleName(kOutboxTitle);
  setWindowIcon(QIcon::fromTheme("mail-send"));

  bar = new QToolBar("Outbox", this);
  bar->setObjectName("Outbox Bar");
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  menu = new QMenu("Outbox", this);
  menu->setObjectName("Outbox");
  for (const BarButton& b : kBar) {
    const int id = b.id;
    // The id is captured by value, since the loop variable is gone by the time the button is
    // pressed.
    QAction* action = bar->addAction(b.text, this, [this, id] { Invoke(id); });
    action->setStatusTip(CommandPrompt(id));
    if (!CommandTip(id).isEmpty()) action->setToolTip(CommandTip(id));
    if (QWidget* button = bar->widgetForAction(action)) NameControl(button, b.text);
    // Kept because Refresh rewrites this label whenever the deleted messages are shown or hidden.
    if (id == kCmdOutboxShowDeleted) showDeleted = action;
  }
  // In a narrow window the buttons that do not fit are behind this one.
  if (auto* more = bar->findChild<QToolButton*>("qt_toolbar_ext_button")) {
    // The button belongs to Qt's tool bar and is looked up by Qt's internal name for it, so the
    // code also copes with not finding it.
    more->setAccessibleName("More buttons");
    more->setToolTip("More buttons");
  }
  for (int id : kMenu) {
    if (!id) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(TextOf(id), this, [this, id] { Invoke(id); });
    action->setStatusTip(CommandPrompt(id));
    // The one checkable entry of this menu, which is how Refresh finds it again.
    if (id == kCmdOutboxShowDeleted) action->setCheckable(true);
  }

  status = new QLabel(this);
  status->setObjectName("Status");
  status->setAccessibleName("Status");
  status->setIndent(4);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);

  // Rows and texts are fetched from the model through these callbacks, so the model has to be
  // rebuilt before the list is refreshed.
  lines = new LineTableModel({"Servers", "", "Date", "Lines", "Subject", "Groups / To:"},
                             [this] { return model->Rows(); }, [this](int row) { return model->Line(row); }, this);
  list = new LineList("Outbox", lines, model.get(), this);
  // The confirmation is asked here and in the kCmdChildDelete handler. RunCommand does not ask it,
  // so a new way to delete by key has to ask for itself.
  list->SetKeyCommands([this] { Invoke(kCmdOutboxRead); },
                       [this] {
                         if (CConfirm::Ask(kConfirmDeleteKey) == 1) Invoke(kCmdOutboxDelete);
                       });
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Both are watched: key presses go to the list, while context menu events over the rows arrive
  // at its viewport.
  list->installEventFilter(this);
  list->viewport()->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(status);
  layout->addWidget(line);
  layout->addWidget(list, 1);

  // Both listeners capture this window, so the destructor has to take them out again.
  listener = store.AddChangeListener([this] { Refresh(); });
  if (CServers* servers = TheServers()) serverListener = servers->AddChangeListener([this] { Refresh(); });
  // The model calls back here to open a message: mode 3 shows the text read-only, mode 21 opens it
  // for editing, and any other mode reports that Edit is not available. `frame` is read at the
  // time of the call, so PlugInto may set it later.
  model->Commands().openEditor = [this](std::uint32_t id, int mode) {
    if (mode == 3) ShowText(id);
    else if (mode == 21) OpenOutboxEdit(frame, store, id);
    else NotYet(kCmdOutboxEdit);
  };
  Reopen();
  setFocusProxy(list);
}

// A listener left behind would call Refresh on a destroyed window. The server table is asked for
// anew, as it may be gone by now or may not have existed when the window was built.
OutboxWindow::~OutboxWindow() {
  store.RemoveChangeListener(listener);
  if (CServers* servers = TheServers(); servers && serverListener) servers->RemoveChangeListener(serverListener);
}

// Wide enough for the whole tool bar or 110 average characters, whichever is more, and 20 text
// lines high.
QSize OutboxWindow::sizeHint() const {
  const QFontMetrics m(font());
  return {std::max(bar->sizeHint().width(), m.averageCharWidth() * 110), m.height() * 20};
}

// Rebuilds first, so that the row count is current, and selects the first row only when nothing is
// selected; an existing selection is kept.
void OutboxWindow::Reopen() {
  model->Rebuild();
  if (model->Rows() > 0 && model->SelectedCount() == 0) model->SelectOnly(0);
  Refresh();
}

// Brings all that is shown in line with the store; both change listeners and most changing
// commands end here. Rebuild comes first because the rest reads its results.
void OutboxWindow::Refresh() {
  model->Rebuild();
  // The tab stops depend on the number of servers, so they are worked out again only when that
  // number changes.
  if (model->ServerCount() != shownServers) {
    shownServers = model->ServerCount();
    // Adding 0.5 before the cast rounds to the nearest pixel: 7.6 becomes 8, where the cast alone
    // would give 7.
    const int digit = static_cast<int>(DigitWidth(*list) + 0.5);
    list->SetTabStops(OutboxTabStops(shownServers, digit), 1.0);
  }
  list->Refresh();
  // Rewritten only when one of the counts changed.
  const std::string text = model->StatusLine();
  if (text != shownStatus) {
    shownStatus = text;
    status->setText(Q(text));
  }
  showDeleted->setText(model->ShowDeletedText());
  // The accessible name does not follow the action's text, so it is set again with each label.
  if (QWidget* button = bar->widgetForAction(showDeleted)) NameControl(button, model->ShowDeletedText());
  for (QAction* a : menu->actions())
    if (a->isCheckable()) a->setChecked(model->ShowingDeleted());
}

// Inside the frame the parent is the MDI subwindow, and that is what gets hidden; hiding this
// widget alone would leave an empty subwindow. A maximized window is restored first, so it returns
// at its normal size.
void OutboxWindow::HideWindow() {
  QWidget* window = parentWidget() && qobject_cast<QMdiSubWindow*>(parentWidget()) ? parentWidget() : this;
  if (window->isMaximized()) window->showNormal();
  window->hide();
}

// Buttons, menu entries and list keys come through here. Once PlugInto has run, the command goes
// by way of the registry, whose handler calls RunCommand; before that RunCommand is called
// directly.
void OutboxWindow::Invoke(int id) {
  if (registry) registry->Run(id, this);
  else RunCommand(id);
}

// A case that breaks ends in the Refresh at the bottom; one that returns has opened something,
// leaves the list as it is, or has refreshed already. Unknown ids do nothing.
void OutboxWindow::RunCommand(int id) {
  switch (id) {
    case kCmdOutboxOk: HideWindow(); return;
    case kCmdOutboxProperties: Properties(); return;
    case kCmdOutboxShowDeleted: model->ToggleShowDeleted(); break;
    case kCmdOutboxEmail: OpenNewArticle(frame, kModeNewEmail, 0); return;
    case kCmdOutboxPost: OpenNewArticle(frame, kModePostToChosenGroups, 0); return;
    case kCmdOutboxEdit: model->Edit(); return;
    case kCmdOutboxRead: model->Read(); return;
    case kCmdOutboxQuery: Query(); return;
    case kCmdOutboxUndelete: model->Undelete(); break;
    case kCmdOutboxResend: model->Resend(); break;
    case kCmdOutboxSave: model->Save(); return;
    case kCmdOutboxCancel: model->Cancel(); break;
    // Refresh runs before the test so that NothingShown sees the list after the deletion. An empty
    // list hides the window, unless deleted messages are being shown.
    case kCmdOutboxDelete:
      model->Delete(false);
      Refresh();
      if (model->NothingShown() && !model->ShowingDeleted()) HideWindow();
      return;
    // Unlike Delete, this hides an empty window even while deleted messages are being shown.
    case kCmdOutboxPurge:
      model->Purge();
      Refresh();
      if (model->NothingShown()) HideWindow();
      return;
    default: return;
  }
  Refresh();
}

// Connects the window to the frame; until then `frame` and `registry` are not to be relied on. The
// handlers call RunCommand and not Invoke, which would go back to the registry and run the same
// handler again.
void OutboxWindow::PlugInto(CMainFrame& f) {
  frame = &f;
  registry = &f.Commands();
  for (const BarButton& b : kBar) {
    const int id = b.id;
    registry->SetHandler(id, [this, id] { RunCommand(id); }, this);
  }
  registry->SetState(kCmdOutboxShowDeleted, [this] { return CommandState{true, model->ShowingDeleted()}; }, this);
  registry->SetHandler(kCmdChildEscape, [this] { HideWindow(); }, this);
  registry->SetHandler(kCmdChildDelete, [this] {
    if (CConfirm::Ask(kConfirmDeleteKey) == 1) RunCommand(kCmdOutboxDelete);
  }, this);
}

// Escape hides the window from either watched widget. The context menu is taken from the viewport
// alone, so the position is already in the coordinates that ShowMenu expects.
bool OutboxWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    HideWindow();
    return true;
  }
  if (watched == list->viewport() && event->type() == QEvent::ContextMenu) {
    ShowMenu(static_cast<QContextMenuEvent*>(event)->pos());
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// `at` is in viewport coordinates, as indexAt needs. An existing selection stays even when the
// pointer is on another line, so the commands then act on that selection.
void OutboxWindow::ShowMenu(const QPoint& at) {
  // With nothing selected the line under the pointer is taken.
  if (model->SelectedCount() == 0) {
    const QModelIndex index = list->indexAt(at);
    if (index.isValid()) {
      model->SelectOnly(index.row());
      list->ShowSelection();
    }
  }
  const QPoint global = list->viewport()->mapToGlobal(at);
  // In the frame the shared "Outbox" popup is used; the window's own menu serves only when no
  // frame is set.
  if (frame) frame->PopupContextMenu("Outbox", this, global);
  else menu->popup(global);
}

// The dialog edits a local copy, and the store is written only on OK, so Cancel needs nothing
// undone.
void OutboxWindow::Properties() {
  OutboxProperties values = OutboxProperties::Of(store);
  QDialog dialog(this);
  dialog.setWindowTitle("OutBox Properties");
  dialog.setObjectName("OutBox Properties");
  auto* form = new QFormLayout;
  auto* remove = CheckBox("&Delete messages when sent", values.deleteWhenSent, &dialog,
                          [&values](bool on) { values.deleteWhenSent = on; });
  const struct {
    const char* label;
    std::int32_t* target;
  } fields[] = {{"Expire &Posted messages after", &values.expirePosted},
                {"Expire &Failed messages after", &values.expireFailed},
                {"Expire &Shown messages after", &values.expireShown},
                {"Expire D&eleted messages after", &values.expireDeleted}};
  form->addRow(remove);
  for (const auto& f : fields) {
    auto* row = new QWidget(&dialog);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    QLineEdit* edit = NumberField(f.label, *f.target, row);
    // Room for six digits plus 16 pixels for the frame and margins.
    edit->setMaximumWidth(QFontMetrics(edit->font()).horizontalAdvance("000000") + 16);
    h->addWidget(edit);
    h->addWidget(new QLabel("days", row));
    h->addStretch(1);
    AddRow(form, f.label, row);
    // The form's row is a container, so the label is tied to the edit field inside it; otherwise
    // its access key would not reach the field.
    if (auto* label = qobject_cast<QLabel*>(form->labelForField(row))) label->setBuddy(edit);
  }
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(form);
  layout->addWidget(OkCancel(
      &dialog,
      [&] {
        std::string problem;
        // When the values are refused the dialog stays open with the input in place, and the
        // message gives the reason.
        if (values.Store(store, problem)) dialog.accept();
        else platform::ShowMessage(problem, "OutBox Properties", platform::Buttons::Ok, platform::Icon::Warning);
      },
      [&dialog] { dialog.reject(); }));
  dialog.exec();
}

void OutboxWindow::ShowText(std::uint32_t id) {
  // The text as it goes out, without the line the senders read first; a
  // long one is cut, as the reading view cuts it.
  constexpr qint64 kShownBytes = 64000;
  QFile file(Q(store.GetPostFilePath(id)));
  if (!file.open(QIODevice::ReadOnly)) {
    platform::ShowMessage("Cannot read " + S(file.fileName()), "Read article", platform::Buttons::Ok,
                          platform::Icon::Warning);
    return;
  }
  // Reads past the first line and drops it; the read below goes on from there.
  file.readLine();
  const QString text = QString::fromUtf8(file.read(kShownBytes));
  // Shown without blocking, so it lives on the heap and deletes itself on closing. Several
  // messages can be open at once.
  auto* dialog = new QDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(Q(store.GetSubject(id)));
  dialog->setObjectName("Read article");
  auto* editor = new QPlainTextEdit(text, dialog);
  editor->setReadOnly(true);
  editor->setObjectName("Article");
  editor->setAccessibleName("Article");
  editor->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
  NameControl(buttons->button(QDialogButtonBox::Ok), "OK");
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(editor, 1);
  layout->addWidget(buttons);
  const QFontMetrics m(editor->font());
  dialog->resize(m.averageCharWidth() * 84, m.height() * 30);
  dialog->show();
}

// No dialog appears when the model has nothing to report. `q` is declared before the dialog
// because the destinations table reads from it through its callbacks.
void OutboxWindow::Query() {
  OutboxQuery q;
  if (!model->Query(q)) return;
  QDialog dialog(this);
  dialog.setWindowTitle("Query Outbox Article");
  dialog.setObjectName("Query Outbox Article");
  auto* form = new QFormLayout;
  // Pads to eight digits in upper case: 0x1a2b is shown as 00001A2B.
  const auto hex = [](std::uint32_t v) { return QString("%1").arg(v, 8, 16, QChar('0')).toUpper(); };
  const struct {
    QString label;
    QString value;
  } fields[] = {{"Subject:", Q(q.subject)},
                {Q(q.destinationLabel), Q(q.destination)},
                {"Message-Id:", Q(q.messageId)},
                {"Id", QString::number(q.id)},
                {"File", QString::number(q.file)},
                {"Flags", hex(q.flags)},
                {"Servers", hex(q.servers)},
                {"Sent", hex(q.sent)},
                {"Failed", hex(q.failed)},
                {"First posted", hex(q.firstPosted) + "  " + Q(q.firstPostedText)},
                {"Last posted", hex(q.lastPosted) + "  " + Q(q.lastPostedText)},
                {"Lines", QString::number(q.lines)},
                {"Bytes", QString::number(q.bytes)}};
  for (const auto& f : fields) AddRow(form, f.label, ShownField(f.label, f.value, &dialog));
  auto* destinations = new LineTableModel(
      {"Server", "Date", "Status"}, [&q] { return static_cast<int>(q.destinations.size()); },
      [&q](int row) { return q.destinations[static_cast<std::size_t>(row)]; }, &dialog);
  auto* view = new LineList("Destinations", destinations, nullptr, &dialog);
  view->Refresh();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  NameControl(buttons->button(QDialogButtonBox::Ok), "OK");
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(form);
  layout->addWidget(view, 1);
  layout->addWidget(buttons);
  dialog.resize(dialog.sizeHint().width() * 3 / 2, dialog.sizeHint().height());
  dialog.exec();
}

namespace {

// The window in the frame: "OutBox" opens it (or brings it forward).
void PlugIntoFrame(CMainFrame& frame) {
  // There is one outbox window for the whole program, made at the first use of the command. The
  // QPointer turns null if the subwindow is destroyed, and the next command then builds a new one;
  // `window` is good only as long as `sub` is set.
  frame.Commands().SetHandler(kCmdOutbox, [&frame] {
    static QPointer<QMdiSubWindow> sub;
    static OutboxWindow* window = nullptr;
    if (!sub) {
      window = new OutboxWindow(frame.Core().Outbox());
      sub = frame.AddChildWindow(window, {kSlotOutbox, MenuKind::Main, nullptr});
      // The filter goes on the subwindow, which receives the close and minimize events, and is
      // owned by it.
      sub->installEventFilter(new HideOnClose(sub));
      window->PlugInto(frame);
    } else {
      window->Reopen();
      sub->show();
    }
    if (sub->isMinimized()) sub->showNormal();
    frame.MdiArea()->setActiveSubWindow(sub);
    // The constructor made the list the focus proxy, so the keyboard lands in the list.
    window->setFocus();
  });
}

// Nothing else here refers to PlugIntoFrame: this static object is what hands it to the frame's
// plugins.
FramePlugin plugin("outbox", nullptr, PlugIntoFrame);

}  // namespace

}  // namespace ui
