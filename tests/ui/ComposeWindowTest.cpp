// The composing window as a user works in it: a new post through the
// envelope into the outbox, a follow-up and a reply by e-mail quoting an
// article, an attachment chosen in its dialog, Add Headers, insert and
// overwrite, and the abandon question.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <memory>

#include "compose/OutboxStore.h"
#include "compose/OutboxStorePost.h"
#include "foundation/FileIO.h"
#include "tests/support/FileBytes.h"
#include "tests/ui/WindowsFixture.h"
#include "ui/ComposeDialogs.h"
#include "ui/ComposeWindow.h"

namespace {

constexpr std::uint32_t kA = 0x40000000u;

// Sets up one server, one group, an outbox store and at most one composing window at a time. The
// window's outbox object is built on *store, so the window has to be destroyed before the store.
class ComposeWindowTest : public WindowsTest {
protected:
  void SetUp() override {
    WindowsTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function; without this check the
    // set-up would go on with a half-built fixture.
    if (HasFatalFailure()) return;
    OpenTables();
    AddServer("news.one.test:5119", kServerPostHere);
    // The poster's address and name and the headers to generate go into the record at index 0. The
    // group posted to is appended after it and is therefore found at index 1.
    GROUP* defaults = groups->GroupAt(0);
    std::snprintf(defaults->FromAddress, sizeof defaults->FromAddress, "me@home.test");
    std::snprintf(defaults->PosterName, sizeof defaults->PosterName, "Me Myself");
    defaults->HeaderGenFlags = kHdrDate | kHdrMessageId | kHdrLines;
    groups->StoreGroup(*defaults);
    auto added = groups->NewGroupRecord();
    std::snprintf(added->Name, sizeof added->Name, "misc.test");
    groups->AppendNewGroup(*added);
    // The tests keep the group's number, not its index, because that is what Composer is given.
    group = groups->GroupAt(1)->Number;
    store = std::make_unique<OutboxStore>();
  }
  void TearDown() override {
    // Window first, then store, and both before the base fixture takes down what they were opened
    // on.
    window.reset();
    store.reset();
    WindowsTest::TearDown();
  }

  // Builds the window the way the program's parts fit together: the composer gets a raw pointer to
  // the outbox object, then both are moved into the window. Moving a unique_ptr leaves the object
  // where it is, so that pointer stays valid. A second call replaces the window, and a reference
  // from an earlier call must not be used after it. New e-mail belongs to no group and passes 0.
  ui::ComposeWindow& Open(int mode, const SourceArticle* source = nullptr, Envelope envelope = {}) {
    auto outbox = std::make_unique<OutboxStorePost>(*store);
    auto composer = std::make_unique<Composer>(mode, mode == kModeNewEmail ? 0 : group, outbox.get());
    EXPECT_TRUE(composer->Start(envelope, source));
    window = std::make_unique<ui::ComposeWindow>(std::move(composer), std::move(outbox), nullptr);
    // The unique_ptr owns the window, so Qt must not delete it on close as well. It also lets
    // tests ask isVisible() after the window has been closed.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    return *window;
  }

  std::int32_t group = 0;
  std::unique_ptr<OutboxStore> store;
  std::unique_ptr<ui::ComposeWindow> window;
};

// The empty line ends the headers. The line "-- ", with its trailing space, starts the signature,
// which the follow-up test expects to be left out of the quote.
SourceArticle Source() {
  SourceArticle s;
  s.lines = {"From: Other <other@far.test>", "Newsgroups: misc.test", "Subject: The question",
             "Message-ID: <q1@far.test>", "", "Is this the question?", "", "-- ", "other's signature"};
  return s;
}

TEST_F(ComposeWindowTest, NewPostGoesThroughTheEnvelopeIntoTheOutbox) {
  Envelope envelope;
  // Registered before exec(), which blocks until the dialog is closed; the handler fills it in
  // meanwhile. The dialog writes the subject back into envelope.
  OnDialog("Address envelope of new post", [](QDialog& d) {
    Type(d, "Subject:", "Hello world");
    Click(d, "OK");
  });
  ui::EnvelopeDialog dialog(kModePostToGroup, envelope, nullptr);
  ASSERT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_EQ(envelope.subject, "Hello world");

  ui::ComposeWindow& w = Open(kModePostToGroup, nullptr, envelope);
  EXPECT_EQ(w.windowTitle(), "Post New Article");
  ExpectNamedControls(w);
  for (const char* b : {"Post", "Save", "Cancel", "Attachment", "Headers", "ROT-13"}) Find<QPushButton>(w, b);
  const QString text = w.Editor().toPlainText();
  EXPECT_TRUE(text.contains("Newsgroups: misc.test\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("Subject: Hello world\n"));
  // The Message-ID takes its host from the server's address without the port: "news.one.test:5119"
  // gives "@news.one.test>".
  EXPECT_TRUE(text.contains("@news.one.test>"));
  EXPECT_FALSE(text.contains("5119"));
  w.Editor().moveCursor(QTextCursor::End);
  w.Editor().insertPlainText("The body of the post.\n");
  Shot(w, "compose-new-post");
  Click(w, "Post");
  ASSERT_EQ(store->Items().size(), 1u);
  const OutboxItem& item = store->Items().front();
  EXPECT_EQ(item.Subject(), "Hello world");
  EXPECT_EQ(item.Destination(), "misc.test");
  EXPECT_EQ(item.rec.Destinations, kA);
  EXPECT_TRUE(item.Unsent());
  EXPECT_NE(ReadAll(QString::fromStdString(store->GetPostFilePath(item.Id()))).indexOf("The body of the post."), -1);
  EXPECT_FALSE(w.isVisible());
}

TEST_F(ComposeWindowTest, FollowupAndReplyQuoteTheArticle) {
  const SourceArticle source = Source();
  ui::ComposeWindow& f = Open(kModeFollowup, &source);
  EXPECT_EQ(f.windowTitle(), "(Followup) - The question");
  const QString text = f.Editor().toPlainText();
  EXPECT_TRUE(text.contains("Subject: Re: The question\n"));
  EXPECT_TRUE(text.contains("References: <q1@far.test>\n"));
  EXPECT_TRUE(text.contains("Other <other@far.test> wrote in <q1@far.test>:\n> Is this the question?\n"));
  EXPECT_FALSE(text.contains("signature"));
  // The caret waits below the quote.
  EXPECT_EQ(f.Editor().textCursor().position(), f.Editor().document()->characterCount() - 1);
  f.Editor().insertPlainText("Yes.\n");
  Shot(f, "compose-followup");
  Click(f, "Post");
  ASSERT_EQ(store->Items().size(), 1u);

  // Opening the reply destroys the follow-up window, so f is not used from here on.
  ui::ComposeWindow& r = Open(kModeReplyByEmail, &source);
  Find<QPushButton>(r, "Mail");
  EXPECT_TRUE(r.Editor().toPlainText().contains("To: other@far.test\n"));
  r.Editor().insertPlainText("Private answer.\n");
  Click(r, "Mail");
  ASSERT_EQ(store->Items().size(), 2u);
  // The newest item is at the front: the reply comes before the follow-up stored earlier. Its
  // destination bit is not the kA of a group post.
  EXPECT_EQ(store->Items().front().rec.Destinations, 0x80000000u);
  EXPECT_EQ(store->Items().front().Destination(), "other@far.test");
}

TEST_F(ComposeWindowTest, AttachmentDialogBarAndSubjectSuffix) {
  const QString file = QString::fromStdString(DataDir()) + "/photo.jpg";
  WriteAll(file, QByteArray(1000, 'x'));
  ui::ComposeWindow& w = Open(kModePostToGroup, nullptr, {"Photo", "", ""});
  OnDialog("Add Attachment", [file](QDialog& d) {
    Type(d, "File Name", file);
    // Before an encoding is clicked, MIME selects Base 64.
    Click(d, "Mime Encoding");
    auto* base64 = Find<QRadioButton>(d, "Base 64");
    if (base64) {
      EXPECT_TRUE(base64->isChecked());
    }
    ExpectNamedControls(d);
    Shot(d, "compose-attachment-dialog");
    Click(d, "Attach");
  });
  Click(w, "Attachment");
  EXPECT_TRUE(w.Model().Attachment().present);
  EXPECT_EQ(Find<QLineEdit>(w, "Attachment encoding")->text(), "Base 64");
  // The file name and part count are appended to the subject: "Photo" becomes "Photo - photo.jpg
  // (1/1)". Removing the attachment has to bring back the plain "Photo".
  EXPECT_TRUE(w.Editor().toPlainText().contains("Subject: Photo - photo.jpg (1/1)\n"));
  Shot(w, "compose-attachment-bar");
  // Removing asks first.
  ui.host.QueueConfirmReply({1, false});
  // The same button adds and removes: with an attachment present, a click takes it away once the
  // question is answered with 1.
  Click(w, "Attachment");
  EXPECT_FALSE(w.Model().Attachment().present);
  EXPECT_TRUE(w.Editor().toPlainText().contains("Subject: Photo\n"));
}

TEST_F(ComposeWindowTest, AddHeadersInsertAndOverwriteAndAbandon) {
  ui::ComposeWindow& w = Open(kModeNewEmail, nullptr, {"Subject", "", "a@b.test"});
  EXPECT_EQ(w.windowTitle(), "EMail New Article");
  OnDialog("Add Headers", [](QDialog& d) {
    ExpectNamedControls(d);
    Shot(d, "compose-add-headers");
    Click(d, "Cc:");
  });
  Click(w, "Headers");
  EXPECT_TRUE(w.Editor().toPlainText().contains("\nCc: \n"));

  EXPECT_FALSE(w.Editor().overwriteMode());
  // Each press of Insert flips the mode, so the second one must return to inserting.
  Press(&w.Editor(), Qt::Key_Insert);
  EXPECT_TRUE(w.Editor().overwriteMode());
  Press(&w.Editor(), Qt::Key_Insert);
  EXPECT_FALSE(w.Editor().overwriteMode());

  // A changed text asks before Cancel throws it away; No keeps the window.
  w.Editor().insertPlainText("something");
  ui.host.asked.clear();
  // The first value is the answer: 0 is No and keeps the window, 1 is Yes and lets it close.
  ui.host.QueueConfirmReply({0, false});
  Click(w, "Cancel");
  ASSERT_FALSE(ui.host.asked.empty());
  EXPECT_EQ(ui.host.asked.back().code, 0x20083);
  EXPECT_EQ(ui.host.asked.back().text, "Do you want to abandon this EMail?");
  EXPECT_TRUE(w.isVisible());
  ui.host.QueueConfirmReply({1, false});
  Press(&w.Editor(), Qt::Key_Escape);
  // Escape asks the abandon question too, but under its own code: 0x20084, where the Cancel button
  // gives 0x20083.
  EXPECT_EQ(ui.host.asked.back().code, 0x20084);
  EXPECT_FALSE(w.isVisible());
}

TEST_F(ComposeWindowTest, ADraftCopyKeepsItsAttachmentThroughAnEndAndARecovery) {
  const QString file = QString::fromStdString(DataDir()) + "/clip.bin";
  WriteAll(file, QByteArray(3000, 'y'));
  ui::ComposeWindow& w = Open(kModePostToGroup, nullptr, {"Clip", "", ""});
  OnDialog("Add Attachment", [file](QDialog& d) {
    Type(d, "File Name", file);
    Click(d, "UU Encoding");
    Click(d, "Attach");
  });
  Click(w, "Attachment");
  // The name is worked out while the window still exists, because the file number comes from its
  // model.
  const std::string draft = MakeNumberedFileName(config->FilesDirectory(), w.Model().FileNumber(), "DRF", 'F');
  window.reset();  // the program ends without questions
  ASSERT_TRUE(QFile::exists(QString::fromStdString(draft)));

  const std::vector<LeftDraft> left = FindLeftDrafts(config->FilesDirectory());
  ASSERT_EQ(left.size(), 1u);
  ASSERT_TRUE(left[0].attachment.present);
  EXPECT_EQ(left[0].attachment.path, file.toStdString());
  EXPECT_EQ(left[0].attachment.encoding, AttachEncoding::Uu);
  // With no parent given, the recovered window is a top-level one, which is why it can be looked
  // up among the application's top-level widgets.
  ASSERT_TRUE(ui::OpenLeftDraft(nullptr, *store, left[0], HomeOfDraft(left[0], store.get(), groups.get())));
  ui::ComposeWindow* back = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* c = qobject_cast<ui::ComposeWindow*>(top)) back = c;
  ASSERT_NE(back, nullptr);
  // Ownership is taken at once, so the window is freed even if a check fails. Being local, it also
  // goes before TearDown resets the store it works on.
  std::unique_ptr<ui::ComposeWindow> owned(back);
  EXPECT_TRUE(back->Model().Attachment().present);
  EXPECT_EQ(Find<QLineEdit>(*back, "Attachment file")->text(), file);
  EXPECT_EQ(Find<QLineEdit>(*back, "Attachment encoding")->text(), "UUEncoded");
  // The subject names the file once, as it did before the end.
  EXPECT_EQ(back->Editor().toPlainText().count("clip.bin (1/1)"), 1);
  // Closed by the user, the copy and its attachment file go.
  ui.host.QueueConfirmReply({1, false});
  // Needed before Cancel closes the window, or Qt and owned would both delete it.
  back->setAttribute(Qt::WA_DeleteOnClose, false);
  Click(*back, "Cancel");
  EXPECT_TRUE(FindLeftDrafts(config->FilesDirectory()).empty());
  // The attachment is kept beside the draft under the same name, with the last three letters DRF
  // replaced by DRA.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(draft.substr(0, draft.size() - 3) + "DRA")));
}

// Runs each way a window can end and looks for its draft file afterwards. Changed text survives an
// end without questions; an untouched window leaves no file, and neither does text given up at
// Exit or by Cancel.
TEST_F(ComposeWindowTest, TheDraftCopyOutlivesTheProgramOnlyWhenTheTextWasNotGivenUp) {
  auto draftOf = [&](ui::ComposeWindow& w) {
    return QString::fromStdString(MakeNumberedFileName(config->FilesDirectory(), w.Model().FileNumber(), "DRF", 'F'));
  };
  struct Case {
    const char* what;
    bool changed;
    int exitAnswer;  // -1: the program ends without asking (a signal, the session going away)
    bool kept;
  };
  const Case cases[] = {
      {"ended without questions", true, -1, true},
      {"nothing typed", false, -1, false},
      {"abandoned at Exit", true, 1, false},
  };
  for (const Case& c : cases) {
    ui::ComposeWindow& w = Open(kModePostToGroup, nullptr, {"Kept", "", ""});
    const QString draft = draftOf(w);
    if (c.changed) {
      w.Editor().moveCursor(QTextCursor::End);
      w.Editor().insertPlainText("Words worth keeping.\n");
    }
    if (c.exitAnswer >= 0) {
      // Only a case with an answer goes through MayExit(), which asks about the changed text; 1
      // abandons it and allows the exit. The -1 cases go straight to the destruction below.
      ui.host.QueueConfirmReply({c.exitAnswer, false});
      EXPECT_TRUE(w.MayExit()) << c.what;
    }
    window.reset();  // the frame and its windows go as the program ends
    EXPECT_EQ(QFile::exists(draft), c.kept) << c.what;
    if (c.kept) {
      EXPECT_NE(ReadAll(draft).indexOf("Words worth keeping."), -1) << c.what;
      EXPECT_NE(ReadAll(draft).indexOf("Subject: Kept"), -1) << c.what;
    }
    // Cleared away so that a copy kept by one case cannot be found by the next.
    QFile::remove(draft);
  }
  // A window closed by the user takes its copy with it.
  ui::ComposeWindow& w = Open(kModeNewEmail, nullptr, {"Gone", "", "a@b.test"});
  // The typed letter makes the text count as changed, so that Cancel asks its question.
  w.Editor().insertPlainText("x");
  const QString draft = draftOf(w);
  // Written by hand in place of a timed copy. With a file surely there, the last check proves a
  // deletion and not merely that no copy was ever made.
  WriteAll(draft, "the copy of 30 seconds ago");
  ui.host.QueueConfirmReply({1, false});
  Click(w, "Cancel");
  EXPECT_FALSE(w.isVisible());
  window.reset();
  EXPECT_FALSE(QFile::exists(draft));
}

}  // namespace
