#pragma once
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compose/Composer.h"
#include "compose/DraftRecovery.h"

class OutboxStore;
class OutboxStorePost;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProcess;
class QTimer;

namespace ui {

class CMainFrame;

// The composing window: the button bar of its mode, the attachment bar, and
// the editor with the text; every rule is the Composer's.
class ComposeWindow : public QWidget {
  Q_OBJECT
public:
  ComposeWindow(std::unique_ptr<Composer> composer, std::unique_ptr<OutboxStorePost> outbox, CMainFrame* frame,
                QWidget* parent = nullptr);
  ~ComposeWindow() override;

  Composer& Model() { return *composer; }
  QPlainTextEdit& Editor() { return *editor; }
  void RunCommand(int id);
  // Asks before the text is lost; true when the window may go.
  bool MayClose(Composer::Abandon action);
  // The same at the program's Exit; a yes also drops the draft copy.
  bool MayExit();
  // Opens the user's editor ($VISUAL, $EDITOR) on the text; false when none is set.
  bool EditExternally();

protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

private:
  void Submit(bool post);
  void Attachment();
  void Headers();
  void ShowAttachmentBar();
  void TakeText();   // editor -> model
  void ShowText();   // model -> editor, caret from the model
  void ShowInsertState();
  void SaveDraftCopy();   // when changed since the last copy
  void WriteDraftCopy();
  std::string DraftPath() const;
  void CloseWindow();

  std::unique_ptr<Composer> composer;
  std::unique_ptr<OutboxStorePost> outbox;
  CMainFrame* frame;
  QPlainTextEdit* editor;
  QWidget* attachmentBar;
  QLineEdit* attachmentEncoding;
  QLineEdit* attachmentPath;
  QTimer* draftTimer;
  QProcess* externalEditor = nullptr;
  bool closing = false;
  bool discardDraft = false;
};

// Opens a composing window in the frame; false when it was not opened
// (the envelope cancelled, no From address, the source unreadable).
// Modes 11, 13 and 19: a new article (group 0 for 13 and 19).
bool OpenNewArticle(CMainFrame* frame, int mode, std::int32_t groupNumber);
// Modes 12 and 14 on a source text (header lines, empty line, body), with
// the selected lines when only they are quoted.
bool OpenFollowup(CMainFrame* frame, int mode, std::int32_t groupNumber, const std::vector<std::string>& sourceLines,
                  const std::vector<std::string>& selection);
// Mode 21: an outbox item's post file.
bool OpenOutboxEdit(CMainFrame* frame, OutboxStore& store, std::uint32_t itemId);
// A draft copy left by an earlier run, back in the window it came from.
bool OpenLeftDraft(CMainFrame* frame, OutboxStore& store, const LeftDraft& draft, const DraftHome& home);

}  // namespace ui
