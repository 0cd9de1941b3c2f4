// The group table first: its records use a name that Qt's headers define as a macro.
#include "servers/GroupTable.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>

#include "articles/Articles.h"
#include "articles/Crc16.h"
#include "servers/GroupWindow.h"
#include "tests/ui/PluggedFrameFixture.h"
#include "ui/ArticleListView.h"
#include "ui/ArticlesWindow.h"
#include "ui/CommandRegistry.h"
#include "ui/GroupListWindow.h"
#include "ui/Menus.h"
#include "ui/ReadArticleWindow.h"

namespace {

class ArticlesFrame : public PluggedFrameTest {
protected:
  // A failed ASSERT in the base SetUp only returns from that function, so the failure has to be
  // checked before the frame is used.
  void SetUp() override {
    PluggedFrameTest::SetUp();
    if (HasFatalFailure()) return;
    frame->resize(1100, 800);
  }
  template <typename W>
  W* Child() const {
    // Gives the first child window holding a W, or null when there is none; the test uses the null
    // to see that the reading view has gone.
    for (QMdiSubWindow* sub : frame->MdiArea()->subWindowList())
      if (auto* w = qobject_cast<W*>(sub->widget())) return w;
    return nullptr;
  }
};

TEST_F(ArticlesFrame, TheGroupWindowOpensTheArticlesWindowWhoseReadOpensTheReadingView) {
  CGroups& groups = core->Groups();
  ASSERT_EQ(groups.SubscribeFromList(5, "alt.test", "", true), 1);
  {
    // The store is filled by hand and released again before the articles window opens on the same
    // group.
    auto* store = dynamic_cast<Articles*>(groups.AcquireStore(5, true, false));
    ASSERT_NE(store, nullptr);
    store->RunToIdle();
    const std::string id = "one@x", subject = "hello there", from = "me@example.com";
    ARTICLE h{};
    h.date = 1700000000;
    // The lengths tell where each text lies in the joined string passed to Insert, so they must
    // match it: 5, 11 and 14 here.
    h.msgIdLen = static_cast<std::uint8_t>(id.size());
    h.subjectLen = static_cast<std::uint8_t>(subject.size());
    h.fromLen = static_cast<std::uint8_t>(from.size());
    h.hash = Crc16(id.data(), id.size());
    ArticleNode* node = store->Index().Insert(0x40000000, h, id + "\t\t" + subject + "\t" + from).node;
    // A nonzero file number marks the body as present and names its file. The fetch is bypassed,
    // so the fetched count is raised by hand and the file written below.
    node->art.file = 77;
    ++store->Index().fetched;
    QFile body(QString::fromStdString(store->Index().BodyPath(77)));
    ASSERT_TRUE(body.open(QIODevice::WriteOnly));
    body.write("Subject: hello there\r\n\r\nthe body\r\n");
    body.close();
    groups.ReleaseStore(5);
  }
  ASSERT_TRUE(Articles::HasWindowHook());
  QMdiSubWindow* groupSub = nullptr;
  // Found by object name, which is what the static_cast below relies on.
  for (QMdiSubWindow* sub : frame->MdiArea()->subWindowList())
    if (sub->widget()->objectName() == "List of subscribed Newsgroups") groupSub = sub;
  ASSERT_NE(groupSub, nullptr);
  auto* groupWindow = static_cast<ui::GroupListWindow*>(groupSub->widget());
  // The Articles command works on the selected group, so row 0 is selected first.
  groupWindow->Model().SelectOnly(0);
  frame->Commands().Run(ui::kCmdArticles, groupWindow);
  ui::ArticlesWindow* articles = Child<ui::ArticlesWindow>();
  ASSERT_NE(articles, nullptr);
  EXPECT_EQ(articles->windowTitle(), "alt.test");
  EXPECT_TRUE(articles->parentWidget()->isVisible());
  Articles& store = articles->Store();
  EXPECT_EQ(store.List().ShownCount(), 1);

  // Select the row, then Read through the frame's command: the reading view is a child too.
  store.List().LeftButtonDown(0, false);
  frame->Commands().Run(1182, articles);
  ui::ReadArticleWindow* reading = Child<ui::ReadArticleWindow>();
  ASSERT_NE(reading, nullptr);
  EXPECT_EQ(reading->windowTitle(), "hello there");
  EXPECT_TRUE(reading->Editor().toPlainText().contains("the body"));
  if (!qEnvironmentVariableIsEmpty("QUORVEL_SCREENSHOT_DIR"))
    frame->grab().save(qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR") + "/frame-articles.png");

  // Closing the reading view goes back to the articles window it was read
  // from, in front of the groups window.
  reading->findChild<QPushButton*>("OK")->click();
  // processEvents alone leaves deferred deletes waiting when no event loop runs, so they are sent
  // explicitly.
  for (int i = 0; i < 3; ++i) {  // the view goes as the event loop turns
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
  EXPECT_EQ(Child<ui::ReadArticleWindow>(), nullptr);
  EXPECT_EQ(frame->MdiArea()->activeSubWindow(), articles->parentWidget());
  // In stacking order the last window is the topmost.
  EXPECT_EQ(frame->MdiArea()->subWindowList(QMdiArea::StackingOrder).back(), articles->parentWidget());

  // OK hides the window; the group window's Articles shows the same one again.
  articles->findChild<QPushButton*>("OK")->click();
  // OK must not delete the window: the pointers to it and its store are used again below.
  EXPECT_FALSE(articles->parentWidget()->isVisible());
  EXPECT_FALSE(store.List().Visible());
  frame->Commands().Run(ui::kCmdArticles, groupWindow);
  EXPECT_TRUE(articles->parentWidget()->isVisible()) << "the same window shows again";
}

}  // namespace
