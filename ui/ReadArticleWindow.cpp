// The group table first: its records use a name that Qt's headers define as a macro.
#include "servers/GroupTable.h"

#include "ui/ReadArticleWindow.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include "articles/ArticleEnvironment.h"
#include "articles/ArticleText.h"
#include "articles/Articles.h"
#include "articles/EncodedWords.h"
#include "articles/KillDialogs.h"
#include "articles/Rot13.h"
#include "compose/TextLines.h"
#include "foundation/Confirmations.h"
#include "ui/ArticlesWindow.h"
#include "ui/CommandRegistry.h"
#include "ui/ComposeWindow.h"
#include "ui/CommandStrings.h"
#include "ui/Controls.h"
#include "ui/GroupFont.h"
#include "ui/MainFrame.h"
#include "ui/QueryArticleDialog.h"

namespace ui {
namespace {

constexpr int kConfirmLinesDeleted = 0x10068;
constexpr int kConfirmRot13Large = 0x20062;
constexpr int kConfirmDeleteRead = 0x20060;
constexpr int kReadCommands[] = {1195, 1368, 1160, 1194, 1556, 1192, 1482, 32791, 32779, 32778};

}  // namespace

// Loads the text before building anything. If the article, its body path or its text cannot be
// had, the constructor returns early without layout, title or command handlers; loaded becomes
// true only when all three succeed.
ReadArticleWindow::ReadArticleWindow(Articles& s, std::uint32_t articleId, CMainFrame* f, QWidget* parent)
    : QWidget(parent), store(s), id(articleId), frame(f), editor(new QPlainTextEdit(this)) {
  const ArticleNode* a = store.FindNode(id);
  std::string path;
  if (!a || !store.BodyPath(id, path)) return;
  ArticleTextOptions options;
  options.lineCount = a->art.lines;
  ArticleText text;
  if (!LoadArticleText(path, options, text)) return;
  loaded = true;
  leftOut = text.linesLeftOut;
  setWindowTitle(Q(DecodeHeaderText(SubjectOfArticle(*a))));
  setAccessibleName(windowTitle());

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* bar = new QHBoxLayout();
  const struct {
    int id;
    const char* label;
  } kButtons[] = {{1195, "OK"}, {1368, "Delete"}, {1160, "Query"}, {1194, "Follow Up"}, {1556, "EMail"}, {1192, "ROT-13"}};
  for (const auto& b : kButtons) {
    // The command number is copied into the handler, as the loop variable is gone by the time the
    // button is clicked.
    QPushButton* button = Button(b.label, this, [this, cmd = b.id] { RunCommand(cmd); });
    button->setStatusTip(CommandPrompt(b.id));
    // A click leaves the keyboard focus in the text; the buttons take it only through Tab.
    button->setFocusPolicy(Qt::TabFocus);
    if (b.id == 1195) button->setDefault(true);
    bar->addWidget(button);
  }
  bar->addStretch(1);
  layout->addLayout(bar);
  editor->setReadOnly(true);
  editor->setLineWrapMode(QPlainTextEdit::NoWrap);
  NameControl(editor, "Article text");
  editor->setPlainText(Q(text.Joined()));
  GROUP props = ArticleGroupProperties(store.Group());
  // Without a face name or a height in the group's record, the system's fixed-width font keeps
  // text laid out in columns aligned.
  QFont body = (props.BodyFont.FaceName[0] || props.BodyFont.Height) ? FontOfRecord(props.BodyFont)
                                                                     : QFontDatabase::systemFont(QFontDatabase::FixedFont);
  editor->setFont(body);
  editor->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(editor, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (frame) frame->PopupContextMenu("Read Art", this, editor->mapToGlobal(at));
  });
  layout->addWidget(editor, 1);
  // The frame's commands end in the same RunCommand as the buttons. Without a frame nothing is
  // registered, and there is no context menu.
  if (frame)
    for (int cmd : kReadCommands) frame->Commands().SetHandler(cmd, [this, cmd] { RunCommand(cmd); }, this);
  setFocusProxy(editor);
}

void ReadArticleWindow::RunCommand(int cmd) {
  switch (cmd) {
    case 1195:
    case 32778:
      // Inside an MDI area the enclosing subwindow has to be closed; a window standing alone
      // closes itself.
      if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->close();
      else close();
      return;
    case 1368: Delete(false); return;
    case 32779: Delete(true); return;
    case 1160:
      ShowQueryArticle(store, id, this);
      return;
    case 1194:
    case 1556: {
      // The article's whole text, and with a selection only its lines (also
      // copied to the clipboard).
      std::string path;
      std::vector<std::string> lines, selection;
      // Read from the file again, not from the editor, whose text may lack lines left out in
      // loading or be changed by ROT-13. If the file cannot be opened, the lines stay empty and
      // the follow-up still opens.
      if (store.BodyPath(id, path)) {
        QFile file(Q(path));
        if (file.open(QIODevice::ReadOnly)) lines = SplitLines(file.readAll().toStdString());
      }
      QTextCursor cursor = editor->textCursor();
      if (cursor.hasSelection()) {
        editor->copy();
        QTextCursor whole = cursor;
        const int end = cursor.selectionEnd();
        whole.setPosition(cursor.selectionStart());
        whole.movePosition(QTextCursor::StartOfBlock);
        whole.setPosition(end, QTextCursor::KeepAnchor);
        whole.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        // Qt puts a paragraph separator (U+2029) between the lines of selectedText(), so it is
        // turned back into a newline before splitting.
        selection = SplitLines(S(whole.selectedText().replace(QChar::ParagraphSeparator, '\n')));
      }
      OpenFollowup(frame, cmd == 1194 ? kModeFollowup : kModeReplyByEmail, store.Group(), lines, selection);
      return;
    }
    case 1192: Rot13(); return;
    case 1482: {
      CKillFile* kill = store.KillFile();
      const ArticleNode* a = store.FindNode(id);
      if (!kill || !a) return;
      KillRuleDialog dialog(KillRuleDialog::AddNew, *kill, store.Group(), ArticleGroupName(store.Group()));
      dialog.FillFromArticle(*a);
      // The dialog only edits its own rule; the kill file changes after OK alone.
      if (platform::Ui().Run(dialog) == platform::IdOk) kill->AddRule(dialog.Rule());
      return;
    }
    case 32791: {
      bool ok = false;
      const QFont f = QFontDialog::getFont(&ok, editor->font(), this, "Set Font");
      // Changes this window's text only; the group's font record is not written here.
      if (ok) editor->setFont(f);
      return;
    }
    default: return;
  }
}

// Rotates the selection or, without one, the text from BodyStart on. Running it twice on the same
// range restores the text, as ROT-13 is its own inverse.
void ReadArticleWindow::Rot13() {
  QTextCursor cursor = editor->textCursor();
  std::string text = S(editor->toPlainText());
  const int lines = CountLines(text);
  // Only the whole text of a long article asks first; a selection is rotated at once, whatever its
  // size.
  if (!cursor.hasSelection() && lines > kRot13QuietLines) {
    const std::string title = "Warning!  There are " + std::to_string(lines) + " lines!";
    CConfirm::SetTexts(title.c_str(), nullptr);
    if (CConfirm::Ask(kConfirmRot13Large) != 1) return;
  }
  // Replacing the text below resets the cursor and the scroll position, so both are noted first.
  const int top = editor->verticalScrollBar()->value();
  const int selStart = cursor.selectionStart(), selEnd = cursor.selectionEnd();
  if (cursor.hasSelection()) {
    // Positions are characters; ROT-13 touches only ASCII letters, so the
    // UTF-8 of the selected characters is rotated in place.
    const QString all = editor->toPlainText();
    // Counts the bytes before the selection, since the text is rotated as UTF-8: with one "é" in
    // front, character position 1 is byte 2.
    const std::size_t from = all.left(selStart).toUtf8().size();
    const std::size_t to = all.left(selEnd).toUtf8().size();
    ::Rot13(text, from, to);
  } else {
    ::Rot13(text, BodyStart(text));
  }
  editor->setPlainText(Q(text));
  QTextCursor restored = editor->textCursor();
  // The rotation changes no lengths, so the old positions still fit. Without a selection both are
  // equal, and the cursor simply returns to its place.
  restored.setPosition(selStart);
  restored.setPosition(selEnd, QTextCursor::KeepAnchor);
  editor->setTextCursor(restored);
  // Comes last because setting the cursor can scroll the text to make it visible.
  editor->verticalScrollBar()->setValue(top);
}

// The Delete button passes false and deletes at once; the Delete key arrives as 32779 and asks.
// Any answer but 1 keeps the article and the window.
void ReadArticleWindow::Delete(bool ask) {
  if (ask && CConfirm::Ask(kConfirmDeleteRead) != 1) return;
  store.DeleteArticle(id);
  RunCommand(1195);
}

// Receives the keys that the editor leaves unused, because Qt passes ignored key events on to the
// parent widget.
void ReadArticleWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) return RunCommand(32778);
  if (event->key() == Qt::Key_Delete) return RunCommand(32779);
  QWidget::keyPressEvent(event);
}

}  // namespace ui
