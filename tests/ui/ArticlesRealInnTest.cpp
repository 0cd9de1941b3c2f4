// The articles window over a group fetched from a real news server: Decode,
// Fetch and Save, and Cancel Post through the window's buttons, with the
// decoded file, the saved text and the server's answer checked.
// The group table first: its records use a name that Qt's headers define as a macro.
#include "servers/GroupTable.h"

#include <QDirIterator>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>

#include "articles/Articles.h"
#include "comm/CommManager.h"
#include "comm/ConnectionControl.h"
#include "comm/NntpStatus.h"
#include "servers/GroupWindow.h"
#include "servers/ServerTable.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RealPeers.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/YencPart.h"
#include "tests/ui/PluggedFrameFixture.h"
#include "ui/ArticleListView.h"
#include "ui/ArticlesWindow.h"
#include "ui/CommandRegistry.h"
#include "ui/GroupListWindow.h"
#include "ui/Menus.h"

namespace {

using testpeers::RunUntil;

// Compared with the code of each question asked, to tell the cancel question from the others.
constexpr int kConfirmCancelPost = 0x20032;

// Builds a complete article with a fixed date; the empty line ends the headers. Lines end in a
// bare LF here, while the Save check further down expects CRLF.
std::string Article(const std::string& id, const std::string& from, const std::string& subject,
                    const std::string& body) {
  return "Path: quorvel.test!not-for-mail\nFrom: " + from + "\nNewsgroups: misc.test\nSubject: " + subject +
         "\nMessage-ID: " + id + "\nDate: Mon, 21 Dec 2026 10:00:00 +0000\n\n" + body + "\n";
}

// Delivers the event at once, so its handler has run on return. A release reports no button as
// held, since Qt gives the state after the event.
void MouseAt(QWidget* w, QEvent::Type type, QPoint at, Qt::KeyboardModifiers mods) {
  QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, mods);
  QApplication::sendEvent(w, &e);
}

class ArticlesRealInn : public PluggedFrameTest {
protected:
  void SetUp() override {
    QUORVEL_REQUIRE_PEER(testpeers::InnMissing());
    PluggedFrameTest::SetUp();
  }
  // The window's list row of the article with this subject, clicked as a user would.
  void ClickRow(ui::ArticlesWindow& window, const std::string& subject, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Looks only through the rows on the visible page, so an article scrolled out of view counts
    // as missing. The click lands in the middle of the row: row 2 with a height of 20 is clicked
    // at y = 50. A missing row is recorded as a failure, but the test goes on.
    ArticleListModel& list = window.Store().List();
    for (int row = 0; row < list.ControlCount(); ++row) {
      if (SubjectOfArticle(*list.ControlRow(row)) != subject) continue;
      const int h = window.List().RowHeight();
      const QPoint at(40, row * h + h / 2);
      MouseAt(window.List().ListArea(), QEvent::MouseButtonPress, at, mods);
      MouseAt(window.List().ListArea(), QEvent::MouseButtonRelease, at, mods);
      return;
    }
    ADD_FAILURE() << "no row " << subject;
  }
  // Walks the linked index rather than the page, so scrolling does not matter. It gives null for
  // an unknown subject, and the callers use the result unchecked, so they must ask for subjects
  // that were posted.
  const ARTICLE* Stored(ui::ArticlesWindow& window, const std::string& subject) {
    Articles& store = window.Store();
    for (NodeRef r = store.Index().Head(); r; r = store.Index().Node(r)->next)
      if (SubjectOfArticle(*store.Index().Node(r)) == subject) return &store.Index().Node(r)->art;
    return nullptr;
  }
  // Text for failure messages: the status log, then the questions put to the user so far.
  std::string Log() const {
    std::string all;
    for (const auto& line : core->Status().LogLines()) all += line + "\n";
    for (const auto& a : ui.host.asked) all += "asked: " + a.caption + " | " + a.text + "\n";
    return all;
  }
};

TEST_F(ArticlesRealInn, DecodeSaveAndCancelThroughTheArticlesWindow) {
  testpeers::InnServer inn;
  std::string error;
  ASSERT_TRUE(inn.Start(error)) << error;
  // 240 is the server's reply to an accepted POST, as 235 below is to an accepted IHAVE.
  ASSERT_EQ(inn.Post(Article("<mine@quorvel.test>", "\"Me Myself\" <me@quorvel.test>", "my own post", "my words")), 240);
  ASSERT_EQ(inn.Post(Article("<notes@quorvel.test>", "ann@quorvel.test", "some notes", "line one\nline two")), 240);
  std::string data;
  // 10000 bytes, two parts of 5000. The i / 211 term shifts the pattern, which would otherwise
  // repeat every 256 bytes and could hide misplaced data.
  for (int i = 0; i < 2 * 5000; ++i) data += static_cast<char>((i * 53 + i / 211) & 0xFF);
  for (int part = 1; part <= 2; ++part) {
    // Counted from 1 with both ends included: part 1 is 1 to 5000, part 2 is 5001 to 10000.
    const std::size_t begin = static_cast<std::size_t>(part - 1) * 5000 + 1;
    const std::string id = "<pic" + std::to_string(part) + "@quorvel.test>";
    ASSERT_EQ(inn.Ihave(id, Article(id, "ann@quorvel.test", "\"pic.bin\" yEnc (" + std::to_string(part) + "/2)",
                                    YencPart("pic.bin", data, part, 2, begin, begin + 4999))),
              235);
  }
  SERVER server = NewServerRecord(0, false);
  CopyField(server.Name, "127.0.0.1:" + std::to_string(inn.Port()));
  server.Flags |= kServerPostHere;
  const int slot = core->Servers().AddServer(server);
  ASSERT_GE(slot, 0);
  std::unique_ptr<GROUP> group = core->Groups().NewGroupRecord();
  CopyField(group->Name, "misc.test");
  // The case differs from the From line of the posted article on purpose: Cancel Post must still
  // see it as the user's own.
  CopyField(group->FromAddress, "me@Quorvel.TEST");
  group->GroupFlags |= kGroupSubscribed | kGroupManual | kGroupGetHeaders | kGroupOwnFrom;
  // The mask is the server's key, so the server has to be added before the group.
  group->GetHeadersMask = core->Servers().ServerAt(slot, true)->Key;
  ASSERT_GE(core->Groups().AppendNewGroup(*group), 0);
  const std::int32_t number = group->Number;

  frame->resize(1100, 800);
  ASSERT_TRUE(frame->Commands().Run(ui::kCmdConnect));
  // Four articles were posted, two plain ones and two parts. Waiting for Quiet as well lets the
  // connection finish its work before the window is opened.
  ASSERT_TRUE(RunUntil([&] { return core->Groups().FindGroup(number)->HighestRead[slot] >= 4 && core->Comm().Quiet(); },
                       60000))
      << Log();

  // The group window's Articles opens the window with the fetched headers.
  ui::GroupListWindow* groups = nullptr;
  for (QMdiSubWindow* sub : frame->MdiArea()->subWindowList())
    if (auto* w = dynamic_cast<ui::GroupListWindow*>(sub->widget())) groups = w;
  ASSERT_NE(groups, nullptr);
  groups->Model().SelectOnly(0);
  frame->Commands().Run(ui::kCmdArticles, groups);
  ui::ArticlesWindow* window = nullptr;
  for (QMdiSubWindow* sub : frame->MdiArea()->subWindowList())
    if (auto* w = qobject_cast<ui::ArticlesWindow*>(sub->widget())) window = w;
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(RunUntil([&] { return window->Store().List().ShownCount() == 4; }, 10000)) << Log();

  // Decode: both parts selected by a click and a Shift-click; the first Decode
  // fetches their bodies on the question's Yes, the second writes the file.
  ClickRow(*window, "\"pic.bin\" yEnc (1/2)");
  // Shift selects the range from the row clicked before, so a count of 2 also shows that the parts
  // lie next to each other.
  ClickRow(*window, "\"pic.bin\" yEnc (2/2)", Qt::ShiftModifier);
  ASSERT_EQ(window->Store().List().SelectedCount(), 2);
  // The answer is queued before the click, as the question comes up while Decode is being handled.
  ui.host.QueueConfirmReply({1, false});  // fetch the bodies: yes
  Click(*window, "Decode");
  // The file number turns nonzero once a body has been stored; both parts are needed before the
  // second Decode.
  ASSERT_TRUE(RunUntil(
      [&] { return Stored(*window, "\"pic.bin\" yEnc (1/2)")->file && Stored(*window, "\"pic.bin\" yEnc (2/2)")->file; },
      60000))
      << Log();
  EXPECT_EQ(window->Store().List().SelectedCount(), 2) << "the selection stays";
  Click(*window, "Decode");
  QString decoded;
  ASSERT_TRUE(RunUntil(
      [&] {
        QDirIterator it("FILES", {"pic.bin"}, QDir::Files, QDirIterator::Subdirectories);
        decoded = it.hasNext() ? it.next() : QString();
        // The size is compared too, so a file still being written does not end the wait.
        return !decoded.isEmpty() && ReadAll(decoded).size() == static_cast<int>(data.size());
      },
      60000))
      << Log();
  EXPECT_TRUE(ReadAll(decoded) == QByteArray(data.data(), static_cast<int>(data.size())));

  // Fetch, then Save with no headers into a file named in the dialog.
  ClickRow(*window, "some notes");
  Click(*window, "Fetch");
  ASSERT_TRUE(RunUntil([&] { return Stored(*window, "some notes")->file != 0; }, 60000)) << Log();
  const QString saved = QDir::current().absoluteFilePath("notes.txt");
  // Set up before the click on Save, which opens the dialog this fills in.
  OnDialog("Save Articles", [&](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Save 1 Article");
    Type(dialog, "File Name", saved);
    Click(dialog, "Save No Headers");
    Click(dialog, "OK");
  });
  Click(*window, "Save");
  EXPECT_EQ(ReadAll(saved).toStdString(), "line one\r\nline two\r\n") << Log();
  Shot(*frame, "articles-real-inn");

  // Cancel Post on the user's own article: the server no longer has it.
  ClickRow(*window, "my own post");
  ui.host.QueueConfirmReply({1, false});
  Click(*window, "Cancel Post");
  bool asked = false;
  // The whole list is searched, because it also holds the question from the first Decode.
  for (const auto& a : ui.host.asked) asked |= a.code == kConfirmCancelPost;
  EXPECT_TRUE(asked) << Log();
  ASSERT_TRUE(RunUntil(
      [&] {
        // Each try opens a new connection and asks again, since the cancel takes time to reach the
        // server. 430 means no article has that message id.
        testpeers::LineClient client;
        return inn.Open(client) && client.Command("STAT <mine@quorvel.test>") == 430;
      },
      60000))
      << Log();
  testpeers::LineClient client;
  ASSERT_TRUE(inn.Open(client));
  // 223 means that the article exists.
  EXPECT_EQ(client.Command("STAT <notes@quorvel.test>"), 223) << "only the own post is cancelled";
  // Someone else's post is refused without a question.
  ClickRow(*window, "some notes");
  // The last question asked so far may still be the confirmation from the first cancel. Requiring
  // the list to grow makes sure that back() below is the reply to this click.
  const std::size_t before = ui.host.asked.size();
  Click(*window, "Cancel Post");
  ASSERT_GT(ui.host.asked.size(), before);
  EXPECT_NE(ui.host.asked.back().code, kConfirmCancelPost);
}

}  // namespace
