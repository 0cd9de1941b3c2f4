// The composing window as the frame opens it: from the outbox window's
// EMail, Post, Edit and Resend of a draft, and a draft copy left by an
// earlier run offered at start.
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>

#include "compose/OutboxStore.h"
#include "foundation/FileIO.h"
#include "foundation/RecordText.h"
#include "servers/GroupTable.h"
#include "tests/support/FileBytes.h"
#include "tests/ui/PluggedFrameFixture.h"
#include "ui/CommandRegistry.h"
#include "ui/ConfigSheetDialog.h"
#include "ui/ComposeWindow.h"
#include "ui/Menus.h"
#include "ui/OutboxWindow.h"

namespace {

class ComposeFrame : public PluggedFrameTest {
protected:
  void SetUp() override {
    PluggedFrameTest::SetUp();
    if (HasFatalFailure()) return;
    // The user has filled in the configuration, so sending asks nothing.
    CConfig::SetSheet([](CONFIG& copy) {
      CopyField(copy.EmailAddress, "me@home.test");
      CopyField(copy.SmtpServer, "localhost:1");
      return int(platform::IdOk);
    });
    ASSERT_EQ(core->Config().EditConfig(), platform::IdOk);
    CConfig::SetSheet(ui::RunConfigSheet);
    GROUP* defaults = core->Groups().GroupAt(0);
    CopyField(defaults->FromAddress, "me@home.test");
    core->Groups().StoreGroup(*defaults);
  }

  std::vector<ui::ComposeWindow*> Composing() const {
    std::vector<ui::ComposeWindow*> found;
    for (QMdiSubWindow* sub : frame->MdiArea()->subWindowList())
      if (auto* w = qobject_cast<ui::ComposeWindow*>(sub->widget())) found.push_back(w);
    return found;
  }
  ui::ComposeWindow* Newest() const {
    const auto all = Composing();
    return all.empty() ? nullptr : all.back();
  }
  ui::OutboxWindow* OpenOutbox() {
    frame->Commands().Run(ui::kCmdOutbox);
    QMdiSubWindow* sub = Child("Outbox posts and EMail");
    return sub ? static_cast<ui::OutboxWindow*>(sub->widget()) : nullptr;
  }
  // A draft in the outbox with its post file.
  std::uint32_t AddDraft(const std::string& subject) {
    CConfig& config = core->Config();
    const long number = config.AllocateFileNumber();
    const std::string text = "IHAVE <draft@home.test>\r\nNewsgroups: misc.test\r\nSubject: " + subject +
                             "\r\n\r\nNot finished.\r\n";
    WriteAll(QString::fromStdString(MakeNumberedFileName(config.FilesDirectory(), number, "OUT", 'F')),
             QByteArray::fromStdString(text));
    OUTBOXITEM item{};
    item.FileNumber = static_cast<std::uint32_t>(number);
    item.Flags = kItemPost | kItemDraft;
    const OutboxItem* added = core->Outbox().AddItem(item, {"<draft@home.test>", subject, "misc.test"});
    return added ? added->Id() : 0;
  }
};

TEST_F(ComposeFrame, OutboxEmailAndPostOpenANewArticleThatGoesIntoTheOutbox) {
  ui::OutboxWindow* outbox = OpenOutbox();
  ASSERT_NE(outbox, nullptr);
  struct Case {
    int command;
    const char* envelope;
    std::vector<std::pair<QString, QString>> fields;
    const char* title;
    const char* destination;  // its header line in the text and the item's destination
    const char* send;
  };
  const Case cases[] = {
      {1543, "Address envelope of new EMail", {{"To:", "friend@far.test"}, {"Subject:", "Hello"}}, "EMail New Article",
       "friend@far.test", "Mail"},
      {1544, "Address envelope of new post", {{"Subject:", "News"}, {"Newsgroups:", "misc.test"}}, "Post New Article",
       "misc.test", "Post"},
  };
  for (const Case& c : cases) {
    OnDialog(c.envelope, [&c](QDialog& d) {
      for (const auto& [label, text] : c.fields) Type(d, label, text);
      Click(d, "OK");
    });
    frame->Commands().Run(c.command, outbox);
    ui::ComposeWindow* w = Newest();
    ASSERT_NE(w, nullptr) << c.title;
    EXPECT_EQ(w->windowTitle(), c.title);
    EXPECT_TRUE(w->Editor().toPlainText().contains(QString(": ") + c.destination + "\n")) << c.title;
    w->Editor().moveCursor(QTextCursor::End);
    w->Editor().insertPlainText("A few words.\n");
    Click(*w, c.send);
    EXPECT_TRUE(Composing().empty()) << c.title;
    ASSERT_FALSE(core->Outbox().Items().empty());
    EXPECT_EQ(core->Outbox().Items().front().Destination(), c.destination);
  }
  EXPECT_EQ(core->Outbox().Items().back().rec.Destinations, kEmailDestination);
  // A cancelled envelope opens nothing.
  OnDialog("Address envelope of new post", [](QDialog& d) { Click(d, "Cancel"); });
  frame->Commands().Run(1544, outbox);
  EXPECT_TRUE(Composing().empty());
}

TEST_F(ComposeFrame, OutboxEditAndResendOfADraftOpenTheItemsText) {
  const std::uint32_t id = AddDraft("Later");
  ui::OutboxWindow* outbox = OpenOutbox();
  ASSERT_NE(outbox, nullptr);
  outbox->Model().SelectOnly(0);
  frame->Commands().Run(1545, outbox);
  ui::ComposeWindow* edit = Newest();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->windowTitle(), "(DRAFT) - Later");
  EXPECT_EQ(edit->Editor().toPlainText(), "Newsgroups: misc.test\nSubject: Later\n\nNot finished.\n");
  ASSERT_NE(edit->findChild<QPushButton*>("Post"), nullptr);
  edit->Editor().moveCursor(QTextCursor::End);
  edit->Editor().insertPlainText("Now it is.\n");
  Click(*edit, "Save");
  EXPECT_TRUE(Composing().empty());
  ASSERT_EQ(core->Outbox().Items().size(), 1u);
  EXPECT_TRUE(core->Outbox().FindById(id)->Draft());
  EXPECT_NE(ReadAll(QString::fromStdString(core->Outbox().GetPostFilePath(id))).indexOf("Now it is."), -1);

  // Resend of a draft asks to edit it first; Yes opens it.
  ui.host.asked.clear();
  ui.host.QueueConfirmReply({1, false});
  outbox->Model().SelectOnly(0);
  frame->Commands().Run(1549, outbox);
  ASSERT_FALSE(ui.host.asked.empty());
  EXPECT_EQ(ui.host.asked.back().code, 0x200a4);
  ASSERT_NE(Newest(), nullptr);
  EXPECT_EQ(Newest()->windowTitle(), "(DRAFT) - Later");
}

TEST_F(ComposeFrame, ADraftLeftByAnEndedRunIsOfferedOnceAtStart) {
  // What a composing window had written when the program was killed.
  const std::string path = MakeNumberedFileName(core->Config().FilesDirectory(), 90, "DRF", 'F');
  WriteAll(QString::fromStdString(path), "Newsgroups: misc.test\nSubject: Half done\n\nThe first lines.\n");
  // The frame's plugins have run; the question comes once the event loop turns.
  ui.host.QueueBoxAnswer(platform::IdYes);
  QApplication::processEvents();
  ASSERT_EQ(ui.host.asked.size(), 1u);
  EXPECT_EQ(ui.host.asked[0].caption, "Recover draft");
  ui::ComposeWindow* w = Newest();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle(), "Post New Article");
  EXPECT_EQ(w->Model().FileNumber(), 90);
  EXPECT_TRUE(w->Editor().toPlainText().contains("The first lines."));
  if (!qEnvironmentVariableIsEmpty("QUORVEL_SCREENSHOT_DIR"))
    frame->grab().save(qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR") + "/frame-recovered-draft.png");
  // Once taken back it is the window's own copy again: Save keeps the text
  // in the outbox and the copy goes with the window.
  Click(*w, "Save");
  EXPECT_TRUE(Composing().empty());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
  ASSERT_EQ(core->Outbox().Items().size(), 1u);
  EXPECT_EQ(core->Outbox().Items().front().Subject(), "Half done");
  EXPECT_EQ(core->Outbox().Items().front().rec.FileNumber, 90u);
}

}  // namespace
