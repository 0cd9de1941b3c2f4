#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compose/FlowedText.h"
#include "compose/NewArticle.h"
#include "compose/PostFile.h"
#include "compose/PostingChecks.h"

struct GROUP;

// One composing window without widgets: its mode, title and buttons, the
// text in the editor, the attachment, Add Headers, the abandon questions,
// and Post/Save through the checks and the post-file writer into the
// outbox. The window binds its controls to it; the headless tool drives it
// the same way.
class Composer {
public:
  // Command ids of the buttons.
  enum Command {
    kCmdPost = 1197, kCmdMail = 1583, kCmdSave = 1587, kCmdSaveEdit = 1584, kCmdPostEdit = 1588,
    kCmdCancel = 1369, kCmdAttachment = 1098, kCmdHeaders = 1346, kCmdRot13 = 1192,
  };
  struct Button {
    int command;
    std::string label;
  };
  enum class Abandon { CancelButton, Escape, Exit };

  // groupNumber 0 uses the default properties (new e-mail, the outbox's modes).
  Composer(int mode, std::int32_t groupNumber, PostOutbox* outbox);
  ~Composer();

  int Mode() const { return mode; }
  std::int32_t GroupNumber() const { return groupNumber; }

  // Modes 11, 13, 19: the envelope; 12, 14: the quoted article. Generates
  // the header block and shows the notes it calls for. False when the
  // window should not open (no From address, an unknown mode).
  bool Start(const Envelope& envelope, const SourceArticle* source = nullptr);
  // Mode 21: the outbox item's post file text (a leading IHAVE line is
  // taken off), its id and file number.
  bool StartEdit(const std::string& postFileText, std::uint32_t itemId, long fileNumber, bool draft, bool isPost);
  // Modes 11, 13, 19: a text kept from an earlier run under its file
  // number, taken as it stands (its Message-ID line, else a new id).
  bool StartRecovered(const std::string& keptText, long fileNumber);
  // A kept text in place of the one the window opened with; it counts as
  // changed, so closing asks before it is lost.
  void TakeKeptText(const std::string& keptText);

  const std::string& Text() const { return text; }
  void SetText(std::string t) { text = std::move(t); changed = true; }
  bool Changed() const { return changed; }
  std::size_t Caret() const { return caret; }
  int HeaderLines() const { return headerLines; }
  const std::string& MessageId() const { return messageId; }
  long FileNumber() const { return fileNumber; }
  const std::string& SourceSubject() const { return sourceSubject; }

  std::string Title() const;
  std::vector<Button> Buttons() const;
  // Placement slot 7 (posts) or 9 (e-mail).
  int PlacementSlot() const;

  // Attachment.
  const PostAttachment& Attachment() const { return attachment; }
  // Stores the attachment and adds the subject suffix.
  void SetAttachment(const std::string& path, AttachEncoding encoding, bool mime);
  // A recovered draft's attachment, whose subject suffix its text already has.
  void KeepAttachment(const PostAttachment& kept) { attachment = kept; }
  // Asks "Remove attachment from post"; true when it was removed.
  bool RemoveAttachment();
  // The attachment bar's text for the encoding.
  static const char* EncodingName(AttachEncoding encoding);
  void SetYencPartSize(std::uint32_t bytes) { yencPartSize = bytes; }
  void SetWrapColumn(int column) { wrapColumn = column; }
  int WrapColumn() const { return wrapColumn; }

  // Add Headers: the boxes of the dialog, in the order they are applied.
  struct HeaderChoice {
    bool approved = false, distribution = false, expires = false, replyTo = false, followupTo = false,
         followupPoster = false, keywords = false, noArchive = false, newsgroups = false, summary = false,
         to = false, cc = false, bcc = false, supersedes = false;
    bool extra[3] = {false, false, false};
    std::string extraText[3];
    std::string followupToValue;  // chosen in "Set Followup-To: Newsgroup"
    std::vector<std::string> newsgroupsValue;  // chosen in "Set Newsgroups: header"
  };
  bool SupersedesAllowed() const;
  // The group's three extra header lines the dialog starts with.
  std::vector<std::string> ExtraHeaderLines() const;
  // The Followup-To choices: the current value, the group's setting, the
  // group, the current Newsgroups, "poster"; no duplicates.
  std::vector<std::string> FollowupChoices() const;
  void ApplyHeaders(const HeaderChoice& choice);

  // The question asked before the window closes with its text (empty when
  // nothing would be lost) and its code.
  bool NeedsAbandonQuestion() const { return changed || attachment.present; }
  int AbandonCode(Abandon action) const;
  std::string AbandonQuestion() const;
  // Asks when needed; true when the window may close.
  bool MayAbandon(Abandon action);

  // Post (Post, Mail, EMail): checks, then the post file into the outbox
  // to be sent. Save: a draft (checked only for an edited submitted item).
  struct Outcome {
    bool done = false;           // the window closes
    bool openAddHeaders = false; // the checks asked for Add Headers
    std::size_t caret = 0;
    PostFileResult written;
  };
  Outcome Post();
  Outcome Save();

  // The settings of the window's group (for tests and the window's font).
  const ComposeSettings& Settings() const { return settings; }

private:
  Outcome Write(bool submit);
  void LoadSettings();

  int mode;
  std::int32_t groupNumber;
  PostOutbox* outbox;
  ComposeSettings settings;
  std::unique_ptr<GROUP> properties;
  std::string text;
  bool changed = false;
  std::size_t caret = 0;
  int headerLines = 0;
  std::string messageId;
  long fileNumber = 0;
  std::string sourceSubject;
  std::uint32_t itemId = 0;
  bool draft = false, isPost = false;
  bool ownArticle = false, superseded = false, emailHeadersAdded = false;
  PostAttachment attachment;
  std::uint32_t yencPartSize = 0;
  TextPartMode textPartMode = TextPartMode::InFirstPart;
  int wrapColumn = kDefaultWrapColumn;
};
