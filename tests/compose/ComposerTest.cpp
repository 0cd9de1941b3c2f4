// The composing window's model: titles, buttons, placement, abandon codes,
// the attachment and Add Headers, Post and Save into an outbox; the
// attachment dialog's rules and the external editor's command line.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "compose/AttachmentChoice.h"
#include "compose/Composer.h"
#include "compose/ExternalEditor.h"
#include "tests/support/FileBytes.h"

namespace {

// Exercises the composing rules directly, with no window and no server. Composers are built with a
// null last argument and asked for their titles, buttons and codes, or loaded through StartEdit
// and then changed by an attachment and extra headers, with the resulting text compared piece by
// piece. The attachment dialog's state and the editor's argument list are checked on their own;
// only the editor test starts a process and touches a file.
class RecordingOutbox : public PostOutbox {
public:
  std::uint32_t AddItem(const OutboxEntry& e) override {
    added.push_back(e);
    return static_cast<std::uint32_t>(added.size());
  }
  bool ReplaceItem(const OutboxEntry& e, bool) override {
    replaced.push_back(e);
    return true;
  }
  std::vector<OutboxEntry> added, replaced;
};

TEST(ComposerModelTest, TitlesButtonsSlotsAndAbandonCodes) {
  struct Case {
    int mode;
    const char* title;
    const char* first;
    int slot;
    int cancel, esc, exit;
    const char* question;
  } cases[] = {
      {kModePostToGroup, "Post New Article", "Post", 7, 0x20080, 0x20081, 0x20082, "Do you want to abandon this post?"},
      {kModePostToChosenGroups, "Post New Article", "Post", 7, 0x20080, 0x20081, 0x20082, "Do you want to abandon this post?"},
      {kModeFollowup, "(Followup) - ", "Post", 7, 0x20080, 0x20081, 0x20082, "Do you want to abandon this post?"},
      {kModeReplyByEmail, "(Followup) - ", "Mail", 9, 0x20083, 0x20084, 0x20085, "Do you want to abandon this EMail?"},
      {kModeNewEmail, "EMail New Article", "Mail", 9, 0x20083, 0x20084, 0x20085, "Do you want to abandon this EMail?"},
      {kModeEditOutboxItem, "", "Save", 7, 0x20086, 0x20087, 0x20088, "Do you want to abandon this edit?"},
  };
  for (const auto& c : cases) {
    Composer composer(c.mode, 0, nullptr);
    EXPECT_EQ(composer.Title(), c.title) << c.mode;
    const auto buttons = composer.Buttons();
    EXPECT_EQ(buttons.front().label, c.first) << c.mode;
    std::vector<std::string> labels;
    for (const auto& b : buttons) labels.push_back(b.label);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Attachment"), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Headers"), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "ROT-13"), labels.end());
    EXPECT_EQ(composer.PlacementSlot(), c.slot) << c.mode;
    EXPECT_EQ(composer.AbandonCode(Composer::Abandon::CancelButton), c.cancel) << c.mode;
    EXPECT_EQ(composer.AbandonCode(Composer::Abandon::Escape), c.esc) << c.mode;
    EXPECT_EQ(composer.AbandonCode(Composer::Abandon::Exit), c.exit) << c.mode;
    EXPECT_EQ(composer.AbandonQuestion(), c.question) << c.mode;
  }
  Composer draft(kModeEditOutboxItem, 0, nullptr);
  // The IHAVE line supplies the message id and is left out of the editable text, whose CRLF ends
  // become LF. Loading alone doesn't count as a change, so no abandon question is due.
  draft.StartEdit("IHAVE <d@h.example>\r\nSubject: Later\r\nTo: a@b.example\r\n\r\nText\r\n", 5, 9, true, false);
  EXPECT_EQ(draft.Title(), "(DRAFT) - Later");
  EXPECT_EQ(draft.Buttons()[1].label, "EMail");
  EXPECT_EQ(draft.MessageId(), "<d@h.example>");
  EXPECT_EQ(draft.Text(), "Subject: Later\nTo: a@b.example\n\nText\n");
  EXPECT_FALSE(draft.NeedsAbandonQuestion());
}

TEST(ComposerModelTest, AttachmentSuffixAndAddHeaders) {
  Composer composer(kModeEditOutboxItem, 0, nullptr);
  composer.StartEdit("From: me@h.example\nNewsgroups: misc.test\nSubject: Hello\nDistribution: world\n\nbody\n", 1, 1,
                     true, true);
  // Just the file name, without its directory, goes into the subject. The mime flag is expected on
  // with Base64 although the last argument is false, and attaching counts as a change, so
  // abandoning now needs a question.
  composer.SetAttachment("/tmp/NAME.EXT", AttachEncoding::Base64, false);
  EXPECT_TRUE(composer.Attachment().mime);
  EXPECT_NE(composer.Text().find("Subject: Hello - NAME.EXT (1/1)\n"), std::string::npos);
  EXPECT_TRUE(composer.NeedsAbandonQuestion());

  Composer::HeaderChoice choice;
  choice.keywords = true;
  choice.distribution = true;  // present: the caret goes there, nothing added
  choice.followupPoster = true;
  composer.ApplyHeaders(choice);
  const std::string& t = composer.Text();
  // New fields go after the existing headers and before the blank line, while Distribution keeps
  // its place and its value.
  EXPECT_NE(t.find("Distribution: world\nFollowup-to: poster\nKeywords: \n\n"), std::string::npos) << t;
  EXPECT_NE(t.find("\n\n\n  [ Followups set to: poster ]\n\nbody\n"), std::string::npos) << t;
  EXPECT_EQ(t.find("Distribution: na"), std::string::npos);
  // "Keywords: " is 10 characters long, so the caret stands right after the space, where the value
  // is to be typed.
  EXPECT_EQ(composer.Caret(), t.find("Keywords: ") + 10);
  EXPECT_EQ(composer.HeaderLines(), 7);
}

TEST(ComposerModelTest, AttachmentDialogRules) {
  AttachmentChoice opened;
  EXPECT_EQ(opened.Encoding(), AttachEncoding::Uu);
  EXPECT_FALSE(opened.Mime());
  AttachmentChoice a;
  // Until an encoding is picked by hand, turning MIME on moves the choice from Uu to Base64. A
  // fresh object is used for each case because a pick has a lasting effect.
  a.SetMime(true);
  EXPECT_EQ(a.Encoding(), AttachEncoding::Base64);
  AttachmentChoice b;
  b.ChooseEncoding(AttachEncoding::Base64);
  EXPECT_TRUE(b.Mime());
  // Picking Xx by hand fixes the encoding, so switching MIME off and on again no longer brings
  // Base64 back.
  b.ChooseEncoding(AttachEncoding::Xx);
  b.SetMime(false);
  b.SetMime(true);
  EXPECT_EQ(b.Encoding(), AttachEncoding::Xx);  // independent after a click
}

TEST(ComposerModelTest, ExternalEditorCommandKeepsTheFileNameOutOfTheShellText) {
  // With no editor named, null and empty alike, the command is empty and there is nothing to run.
  EXPECT_TRUE(ExternalEditorCommand(nullptr, "", "/tmp/x").empty());
  const auto visual = ExternalEditorCommand("emacs -nw", "vi", "/tmp/a b;rm -rf x");
  ASSERT_EQ(visual.size(), 5u);
  // The shell text holds only the editor and a quoted "$1"; the file name is a separate argument,
  // at index 4. The shell thus never parses the name, and its spaces and semicolon stay plain
  // characters.
  EXPECT_EQ(visual[2], "emacs -nw \"$1\"");
  EXPECT_EQ(visual[4], "/tmp/a b;rm -rf x");
  // An empty first choice falls through to the second, just as a null one would.
  EXPECT_EQ(ExternalEditorCommand("", "vi", "/tmp/x")[2], "vi \"$1\"");
  // Run for real: an "editor" that appends a line to the file it is given.
  QTemporaryDir dir;
  const QString file = dir.path() + "/odd $(name) ;.txt";
  WriteAll(file, "text\n");
  // The quoted "$1" is appended to this editor text, so the inner sh gets the file name as the
  // word after its script, which it sees as $0. If the name were expanded on the way, the line
  // would land in another file and the last check would fail.
  const auto cmd = ExternalEditorCommand("sh -c 'echo edited >> \"$0\"'", nullptr, file.toStdString());
  QStringList args;
  // Starts at 1 because element 0 is the program itself, passed separately.
  for (std::size_t i = 1; i < cmd.size(); ++i) args << QString::fromStdString(cmd[i]);
  // execute waits for the process to end, so the appended line is there when the file is read.
  ASSERT_EQ(QProcess::execute(QString::fromStdString(cmd[0]), args), 0);
  EXPECT_EQ(ReadAll(file), QByteArray("text\nedited\n"));
}

}  // namespace
