// The group table first: its records use a name that Qt's headers define as a macro.
#include "servers/GroupTable.h"

#include "ui/ComposeWindow.h"

#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include "articles/Rot13.h"
#include "compose/ExternalEditor.h"
#include "compose/OutboxStore.h"
#include "compose/OutboxStorePost.h"
#include "compose/TextLines.h"
#include "core/Core.h"
#include "foundation/Config.h"
#include "foundation/FileIO.h"
#include "ui/CommandRegistry.h"
#include "ui/CommandStrings.h"
#include "ui/ComposeDialogs.h"
#include "ui/Controls.h"
#include "ui/GroupFont.h"
#include "ui/MainFrame.h"

namespace ui {
namespace {

constexpr int kCmdSetFont = 32791;
// The timer counts in milliseconds, hence the factor of 1000 where this is used.
constexpr int kDraftSeconds = 30;
// Each id here is routed to RunCommand and needs a case there, or the command does nothing.
constexpr int kWindowCommands[] = {kCmdUndo, kCmdCut, kCmdCopy, kCmdPaste, kCmdChildDelete, kCmdChildEscape,
                                   kCmdSetFont, 1197, 1583, 1587, 1584, 1588, 1369, 1098, 1346, 1192};

// Offsets of the model are bytes of UTF-8; the editor counts characters.
int CharacterOffset(const std::string& text, std::size_t byteOffset) {
  // With "éa", byte offset 2 lies behind the two-byte é and gives position 1. An offset past the
  // end is cut to the text's length. The result counts UTF-16 units, as QTextCursor does, so a
  // character outside the basic plane counts as two.
  return QString::fromUtf8(text.data(), static_cast<int>(std::min(byteOffset, text.size()))).size();
}

}  // namespace

ComposeWindow::ComposeWindow(std::unique_ptr<Composer> c, std::unique_ptr<OutboxStorePost> o, CMainFrame* f,
                             QWidget* parent)
    : QWidget(parent), composer(std::move(c)), outbox(std::move(o)), frame(f), editor(new QPlainTextEdit(this)) {
  // The window deletes itself once a close is accepted, so code that keeps a pointer to it needs a
  // QPointer, as Show does.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(Q(composer->Title()));
  setAccessibleName(windowTitle());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* bar = new QHBoxLayout;
  for (const auto& b : composer->Buttons()) {
    // The command is copied into the handler, since b refers to the loop's current button only.
    QPushButton* button = Button(Q(b.label), this, [this, cmd = b.command] { RunCommand(cmd); });
    button->setStatusTip(CommandPrompt(b.command));
    button->setToolTip(CommandTip(b.command));
    // A mouse click leaves the focus in the editor, so the user can go on typing after a button
    // command.
    button->setFocusPolicy(Qt::TabFocus);
    bar->addWidget(button);
  }
  QPushButton* external = Button("&Editor", this, [this] { EditExternally(); });
  external->setToolTip("Edit the text in your own editor ($VISUAL or $EDITOR)");
  external->setFocusPolicy(Qt::TabFocus);
  bar->addWidget(external);
  bar->addStretch(1);
  layout->addLayout(bar);

  attachmentBar = new QWidget(this);
  auto* attach = new QHBoxLayout(attachmentBar);
  attach->setContentsMargins(0, 0, 0, 0);
  attachmentEncoding = ShownField("Attachment encoding", "", attachmentBar);
  attachmentPath = ShownField("Attachment file", "", attachmentBar);
  attachmentEncoding->setMaximumWidth(fontMetrics().averageCharWidth() * 14);
  attach->addWidget(attachmentEncoding);
  attach->addWidget(attachmentPath, 1);
  layout->addWidget(attachmentBar);
  attachmentBar->hide();

  editor->setLineWrapMode(QPlainTextEdit::NoWrap);
  NameControl(editor, "Article text");
  // Zeroed properties have neither a face name nor a height, which selects the system's fixed font
  // below when there is no group table or no entry for the group.
  GROUP props{};
  if (CGroups* groups = TheGroups())
    if (auto p = groups->EffectiveProperties(composer->GroupNumber(), false)) props = *p;
  editor->setFont((props.BodyFont.FaceName[0] || props.BodyFont.Height)
                      ? FontOfRecord(props.BodyFont)
                      : QFontDatabase::systemFont(QFontDatabase::FixedFont));
  editor->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(editor, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (frame)
      frame->PopupContextMenu(composer->Mode() == kModeEditOutboxItem ? "Edit Art" : "Post Art", this,
                              editor->mapToGlobal(at));
  });
  // The filter sees the editor's keys before the editor does, which lets it take over Insert,
  // Escape and Enter.
  editor->installEventFilter(this);
  layout->addWidget(editor, 1);
  ShowText();
  ShowAttachmentBar();
  // Connected after the first ShowText. From here on each edit goes to the composer, so its checks
  // and the destructor see the current text; the closing flag holds this back while text is
  // flowing the other way.
  connect(editor->document(), &QTextDocument::contentsChanged, this, [this] {
    if (!closing) composer->SetText(S(editor->toPlainText()));
  });
  if (frame) {
    for (int cmd : kWindowCommands) frame->Commands().SetHandler(cmd, [this, cmd] { RunCommand(cmd); }, this);
    frame->Commands().SetState(kCmdUndo, [this] { return CommandState{editor->document()->isUndoAvailable(), false}; },
                               this);
    frame->Commands().SetState(kCmdCut, [this] { return CommandState{editor->textCursor().hasSelection(), false}; },
                               this);
  }
  draftTimer = new QTimer(this);
  draftTimer->setInterval(kDraftSeconds * 1000);
  connect(draftTimer, &QTimer::timeout, this, [this] { SaveDraftCopy(); });
  draftTimer->start();
  setFocusProxy(editor);
  resize(fontMetrics().averageCharWidth() * 84, fontMetrics().height() * 30);
}

ComposeWindow::~ComposeWindow() {
  // The process is a child object and is destroyed after this body has run. Its finished handler
  // uses the editor and other members, so it must not fire by then.
  if (externalEditor) externalEditor->disconnect(this);
  // A window the frame's own end deletes finds the frame half gone.
  if (frame && TheFrame() == frame) frame->SetInsertPane("     ");
  // Gone without being closed: the program ended. After an agreed Exit the
  // text is abandoned; else (the session ending, a signal) it is kept for
  // the next start.
  if (closing) return;
  // The editor is still alive in this body, as child widgets are deleted afterwards, so
  // WriteDraftCopy can read its text. The discardDraft flag holds the answer last given to
  // MayExit.
  if (discardDraft) RemoveDraftCopy(DraftPath());
  else if (composer->NeedsAbandonQuestion()) WriteDraftCopy();
}

// Copies the model's text and caret into the editor. It borrows the closing flag and leaves it
// false, so it must not run once a close has begun.
void ComposeWindow::ShowText() {
  closing = true;  // no echo into the model
  editor->setPlainText(Q(composer->Text()));
  closing = false;
  QTextCursor cursor = editor->textCursor();
  // characterCount includes the final paragraph mark, so the last valid position is one less:
  // "abc" counts 4 and ends at 3, and an empty text counts 1 and gives 0.
  cursor.setPosition(std::min(CharacterOffset(composer->Text(), composer->Caret()), editor->document()->characterCount() - 1));
  editor->setTextCursor(cursor);
  editor->ensureCursorVisible();
}

void ComposeWindow::TakeText() { composer->SetText(S(editor->toPlainText())); }

void ComposeWindow::ShowInsertState() {
  if (frame) frame->SetInsertPane(editor->overwriteMode() ? "OVR" : "INS");
}

void ComposeWindow::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  ShowInsertState();
}

bool ComposeWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor && event->type() == QEvent::FocusIn) ShowInsertState();
  if (watched == editor && event->type() == QEvent::FocusOut && frame) frame->SetInsertPane("     ");
  if (watched == editor && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Insert with Shift, Ctrl or Alt is left to the editor, where such combinations can mean paste
    // or copy.
    const bool plain = !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
    if (key->key() == Qt::Key_Insert && plain) {
      editor->setOverwriteMode(!editor->overwriteMode());
      ShowInsertState();
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      RunCommand(kCmdChildEscape);
      return true;
    }
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Enter in overwrite mode (and Ctrl+Enter always) goes to the next line's start.
    if (enter && (editor->overwriteMode() || (key->modifiers() & Qt::ControlModifier))) {
      QTextCursor cursor = editor->textCursor();
      if (cursor.block().next().isValid()) {
        cursor.movePosition(QTextCursor::NextBlock);
        editor->setTextCursor(cursor);
        return true;
      }
      // On the last line there is nowhere to go: Ctrl+Enter is swallowed, while a plain Enter in
      // overwrite mode passes on to the editor, which starts a new line.
      if (key->modifiers() & Qt::ControlModifier) return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Shared by the buttons, the frame's commands and the Escape key. Ids without a case are ignored.
void ComposeWindow::RunCommand(int id) {
  switch (id) {
    case 1197: case 1583: case 1588: Submit(true); return;
    case 1587: case 1584: Submit(false); return;
    case 1369:
      if (MayClose(Composer::Abandon::CancelButton)) CloseWindow();
      return;
    case kCmdChildEscape:
      if (MayClose(Composer::Abandon::Escape)) CloseWindow();
      return;
    case 1098: Attachment(); return;
    case 1346: Headers(); return;
    case 1192: {
      QTextCursor cursor = editor->textCursor();
      std::string text = S(editor->toPlainText());
      if (cursor.hasSelection()) {
        // Rot13 works on byte offsets while the cursor counts characters, so each end is converted
        // by measuring the UTF-8 length of the text before it. With one é in front, a selection
        // starting at character 1 starts at byte 2.
        const QString all = editor->toPlainText();
        ::Rot13(text, all.left(cursor.selectionStart()).toUtf8().size(), all.left(cursor.selectionEnd()).toUtf8().size());
      } else {
        ::Rot13(text, BodyStart(text));
      }
      // Saved before the whole text is replaced, which moves the cursor. ROT13 swaps letters one
      // for one, so the same positions still fit afterwards.
      const int start = cursor.selectionStart(), end = cursor.selectionEnd();
      QTextCursor all(editor->document());
      all.select(QTextCursor::Document);
      all.insertText(Q(text));  // one undo step
      QTextCursor restored = editor->textCursor();
      restored.setPosition(start);
      restored.setPosition(end, QTextCursor::KeepAnchor);
      editor->setTextCursor(restored);
      return;
    }
    case kCmdSetFont: {
      bool ok = false;
      const QFont font = QFontDialog::getFont(&ok, editor->font(), this, "Set Font");
      if (ok) editor->setFont(font);
      return;
    }
    case kCmdUndo: editor->undo(); return;
    case kCmdCut: editor->cut(); return;
    case kCmdCopy: editor->copy(); return;
    case kCmdPaste: editor->paste(); return;
    case kCmdChildDelete: {
      QTextCursor cursor = editor->textCursor();
      // Without a selection the character after the caret is taken. At the end of the text the
      // move fails, the selection stays empty and nothing is removed.
      if (!cursor.hasSelection()) cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
      cursor.removeSelectedText();
      return;
    }
    default: return;
  }
}

// The text is taken over first because MayAbandon judges the composer's copy. The action tells it
// which route asked: the cancel command, Escape or the program's exit.
bool ComposeWindow::MayClose(Composer::Abandon action) {
  TakeText();
  if (!editor->document()->isUndoAvailable() && !composer->Attachment().present) return true;
  return composer->MayAbandon(action);
}

void ComposeWindow::CloseWindow() {
  // Set before close() so that closeEvent does not ask a second time and the destructor does not
  // write the draft again.
  closing = true;
  RemoveDraftCopy(DraftPath());
  // Inside the frame the surrounding subwindow has to be closed; closing just this widget would
  // leave an empty shell.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->close();
  else close();
}

void ComposeWindow::closeEvent(QCloseEvent* event) {
  // A close that did not come through CloseWindow, such as the title bar's button, has not been
  // asked about yet and is refused here if the user wants to stay.
  if (!closing && !MayClose(Composer::Abandon::CancelButton)) {
    event->ignore();
    return;
  }
  closing = true;
  RemoveDraftCopy(DraftPath());
  event->accept();
}

// Posts or saves through the composer, and closes only if the outcome says done. Otherwise the
// window stays open with the caret at the place the outcome names.
void ComposeWindow::Submit(bool post) {
  TakeText();
  const Composer::Outcome outcome = post ? composer->Post() : composer->Save();
  if (outcome.done) {
    CloseWindow();
    return;
  }
  // The checks may have rewritten lines; show where to look.
  ShowText();
  QTextCursor cursor = editor->textCursor();
  // Replaces the caret ShowText has just set from the model; outcome.caret is a byte offset too
  // and needs the same conversion and limit.
  cursor.setPosition(std::min(CharacterOffset(composer->Text(), outcome.caret), editor->document()->characterCount() - 1));
  editor->setTextCursor(cursor);
  editor->setFocus();
  if (outcome.openAddHeaders) Headers();
}

// Works as a toggle: with an attachment present the command removes it, otherwise it asks for one.
// If RemoveAttachment returns false, nothing on screen changes.
void ComposeWindow::Attachment() {
  TakeText();
  if (composer->Attachment().present) {
    if (composer->RemoveAttachment()) {
      ShowText();
      ShowAttachmentBar();
      // SaveDraftCopy skips an unmodified document, so this mark makes the next tick rewrite the
      // copy without the attachment.
      editor->document()->setModified(true);
    }
    return;
  }
  AttachmentDialog dialog(this);
  if (dialog.exec() != QDialog::Accepted) return;
  composer->SetAttachment(dialog.Path(), dialog.Choice().Encoding(), dialog.Choice().Mime());
  ShowText();
  ShowAttachmentBar();
  // A yEnc attachment leaves the text as it was; the copy still has to change.
  editor->document()->setModified(true);
}

void ComposeWindow::ShowAttachmentBar() {
  const PostAttachment& a = composer->Attachment();
  attachmentBar->setVisible(a.present);
  attachmentEncoding->setText(a.present ? Composer::EncodingName(a.encoding) : "");
  attachmentPath->setText(Q(a.path));
}

void ComposeWindow::Headers() {
  TakeText();
  std::vector<std::string> subscribed;
  // Slots count from 1, and a slot may hold no group. Without a group table the list stays empty
  // and the dialog offers the article's own groups.
  if (CGroups* groups = TheGroups())
    for (int slot = 1; slot <= groups->GroupCount(); ++slot)
      if (GROUP* g = groups->GroupAt(slot)) subscribed.push_back(FieldText(g->Name));
  AddHeadersDialog dialog(*composer, this);
  Composer::HeaderChoice choice;
  if (!dialog.Ask(choice, subscribed)) return;
  composer->ApplyHeaders(choice);
  ShowText();
}

// The timer, the external editor and the closing code all build the path here from the composer's
// file number, so they work on the same file.
std::string ComposeWindow::DraftPath() const {
  CConfig* config = TheConfig();
  return MakeNumberedFileName(config ? config->FilesDirectory() : std::string(), composer->FileNumber(), "DRF", 'F');
}

// The document's modified flag serves the draft timer alone: it marks a change since the last
// tick, not whether the article was posted or saved.
void ComposeWindow::SaveDraftCopy() {
  if (!editor->document()->isModified()) return;
  WriteDraftCopy();
  editor->document()->setModified(false);
}

void ComposeWindow::WriteDraftCopy() {
  CFileIO file;
  const std::string text = S(editor->toPlainText());
  // Open and Write return 0 on success, so the chain stops at the first error.
  if (file.Open(DraftPath(), CreateWrite) == 0 && file.Write(text.data(), text.size()) == 0) file.Close();
  WriteDraftAttachment(DraftPath(), composer->Attachment());
}

bool ComposeWindow::MayExit() {
  // The answer is remembered because the destructor may run later without a close, and then needs
  // to know whether the text was given up.
  discardDraft = MayClose(Composer::Abandon::Exit);
  return discardDraft;
}

// Hands the text over through the draft file and reads it back when the process finishes. A second
// call while an editor is running changes nothing and returns true.
bool ComposeWindow::EditExternally() {
  if (externalEditor) return true;
  TakeText();
  const std::string path = DraftPath();
  // Clears the modified flag as well, so the timer has no pending change to write over the file
  // while the other program has it.
  SaveDraftCopy();
  {
    // The file is written again from the model, because SaveDraftCopy skips an unmodified text and
    // might have left no file. The block ends before the process starts, so the file is closed by
    // then.
    CFileIO file;
    const std::string& text = composer->Text();
    if (file.Open(path, CreateWrite) || file.Write(text.data(), text.size()) || file.Close()) return false;
  }
  const std::vector<std::string> command = ExternalEditorCommand(path);
  if (command.empty()) {
    platform::ShowMessage("Set VISUAL or EDITOR to the editor you want to use.", platform::AppTitle());
    return false;
  }
  externalEditor = new QProcess(this);
  QStringList args;
  for (std::size_t i = 1; i < command.size(); ++i) args << Q(command[i]);
  // Typing is blocked meanwhile, since the text that comes back replaces the whole document.
  editor->setReadOnly(true);
  connect(externalEditor, &QProcess::finished, this, [this, path](int, QProcess::ExitStatus) {
    QFile file(Q(path));
    // If the file cannot be read, the text in the window stays as it was. Otherwise the insertion
    // raises contentsChanged, which carries the new text to the composer.
    if (file.open(QIODevice::ReadOnly)) {
      QTextCursor all(editor->document());
      all.select(QTextCursor::Document);
      all.insertText(QString::fromUtf8(file.readAll()));  // one undo step
    }
    editor->setReadOnly(false);
    // The process is still delivering its own signal here, so deletion waits for the event loop.
    // Clearing the pointer allows the next run.
    externalEditor->deleteLater();
    externalEditor = nullptr;
  });
  externalEditor->start(Q(command[0]), args);
  return true;
}

namespace {

// The window takes over both objects. Without a frame it stands alone as a top-level window and
// gets no frame commands.
bool Show(CMainFrame* frame, std::unique_ptr<Composer> composer, std::unique_ptr<OutboxStorePost> outbox) {
  auto* window = new ComposeWindow(std::move(composer), std::move(outbox), frame);
  if (!frame) {
    window->show();
    return true;
  }
  ChildWindowOptions options;
  // Read through the window, as the composer parameter has been moved from and is null by now.
  options.placementSlot = window->Model().PlacementSlot();
  options.menu = MenuKind::Text;
  QPointer<ComposeWindow> guard(window);
  // The frame may ask after the window is gone; the QPointer is null then, and the answer is that
  // nothing stands in the way of exit.
  options.mayExit = [guard] { return !guard || guard->MayExit(); };
  frame->AddChildWindow(window, options);
  window->setFocus();
  return true;
}

std::unique_ptr<OutboxStorePost> FrameOutbox(CMainFrame* frame) {
  if (!frame) return nullptr;
  return std::make_unique<OutboxStorePost>(frame->Core().Outbox());
}

}  // namespace

bool OpenNewArticle(CMainFrame* frame, int mode, std::int32_t groupNumber) {
  Envelope envelope;
  EnvelopeDialog dialog(mode, envelope, frame);
  if (dialog.exec() != QDialog::Accepted) return false;
  auto outbox = FrameOutbox(frame);
  // The composer gets a plain pointer to the outbox, so both must be passed on together. Moving
  // the unique_ptr leaves the object where it is, and the pointer stays valid.
  auto composer = std::make_unique<Composer>(mode, groupNumber, outbox.get());
  if (!composer->Start(envelope)) return false;
  return Show(frame, std::move(composer), std::move(outbox));
}

bool OpenFollowup(CMainFrame* frame, int mode, std::int32_t groupNumber, const std::vector<std::string>& sourceLines,
                  const std::vector<std::string>& selection) {
  auto outbox = FrameOutbox(frame);
  auto composer = std::make_unique<Composer>(mode, groupNumber, outbox.get());
  // No envelope is asked for here; an empty one goes to Start with the source. The source is a
  // local, so its address holds only during this call.
  SourceArticle source{sourceLines, selection};
  if (!composer->Start(Envelope{}, &source)) return false;
  return Show(frame, std::move(composer), std::move(outbox));
}

namespace {

// Mode 21 over the item's post file; false (shown) when it cannot be read.
bool StartOutboxEdit(OutboxStore& store, std::uint32_t itemId, std::unique_ptr<OutboxStorePost>& outbox,
                     std::unique_ptr<Composer>& composer) {
  const OutboxItem* item = store.FindById(itemId);
  if (!item) return false;
  CFileIO file;
  const std::string path = store.GetPostFilePath(itemId);
  if (file.Open(path, ReadShared)) {
    file.ShowError();
    return false;
  }
  // A negative size is treated as 0, and an empty file skips the read and opens as empty text.
  std::string text(static_cast<std::size_t>(std::max<std::int64_t>(file.GetSize(), 0)), '\0');
  if (!text.empty() && file.Read(text.data(), text.size())) {
    file.ShowError();
    return false;
  }
  // Both outputs are set only after the file has been read, so an earlier failure leaves the
  // caller's pointers null.
  outbox = std::make_unique<OutboxStorePost>(store);
  composer = std::make_unique<Composer>(kModeEditOutboxItem, 0, outbox.get());
  return composer->StartEdit(text, itemId, static_cast<long>(item->rec.FileNumber), item->Draft(),
                             (item->rec.Flags & kItemPost) != 0);
}

}  // namespace

bool OpenOutboxEdit(CMainFrame* frame, OutboxStore& store, std::uint32_t itemId) {
  std::unique_ptr<OutboxStorePost> outbox;
  std::unique_ptr<Composer> composer;
  if (!StartOutboxEdit(store, itemId, outbox, composer)) return false;
  return Show(frame, std::move(composer), std::move(outbox));
}

bool OpenLeftDraft(CMainFrame* frame, OutboxStore& store, const LeftDraft& draft, const DraftHome& home) {
  std::unique_ptr<OutboxStorePost> outbox;
  std::unique_ptr<Composer> composer;
  // A draft of an outbox item first opens that item as a normal edit would, then brings in the
  // kept text. Any other draft starts a fresh composer from the recovered text and its file
  // number.
  if (home.mode == kModeEditOutboxItem) {
    if (!StartOutboxEdit(store, home.itemId, outbox, composer)) return false;
    composer->TakeKeptText(draft.text);
  } else {
    outbox = std::make_unique<OutboxStorePost>(store);
    composer = std::make_unique<Composer>(home.mode, home.groupNumber, outbox.get());
    if (!composer->StartRecovered(draft.text, draft.fileNumber)) return false;
  }
  // The attachment comes last, when either route has a started composer to receive it.
  if (draft.attachment.present) composer->KeepAttachment(draft.attachment);
  return Show(frame, std::move(composer), std::move(outbox));
}

}  // namespace ui
