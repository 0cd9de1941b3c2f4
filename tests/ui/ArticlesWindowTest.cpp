// The group table first: its records use a name that Qt's headers define as a macro.
#include "servers/GroupTable.h"

#include <QAccessible>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include <memory>

#include "articles/Articles.h"
#include "articles/Crc16.h"
#include "articles/KillDialogs.h"
#include "articles/SaveArticles.h"
#include "articles/Subject.h"
#include "decoder/ManualDecode.h"
#include "foundation/FileIO.h"
#include "foundation/RecordText.h"
#include "tests/ui/WindowsFixture.h"
#include "ui/ArticleListView.h"
#include "ui/ArticlesWindow.h"
#include "ui/ComposeWindow.h"
#include "ui/FramePlugin.h"
#include "ui/KillDialogWindows.h"
#include "ui/ManualDecodeDialog.h"
#include "ui/ReadArticleWindow.h"
#include "ui/SaveArticlesDialog.h"

namespace {

// Sends one left-button event straight to the widget; its handler has run on return. A release
// reports no button as held, while a move reports the left one, which makes it a drag.
void MouseAt(QWidget* w, QEvent::Type type, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, mods);
  QApplication::sendEvent(w, &e);
}
void ClickAt(QWidget* w, QPoint at) {
  MouseAt(w, QEvent::MouseButtonPress, at);
  MouseAt(w, QEvent::MouseButtonRelease, at);
}
// Qt's own sequence for a double click: the second press arrives as a double-click event, after a
// complete first click.
void DoubleClickAt(QWidget* w, QPoint at) {
  ClickAt(w, at);
  MouseAt(w, QEvent::MouseButtonDblClick, at);
  MouseAt(w, QEvent::MouseButtonRelease, at);
}

// What a screen reader does to a radio button or check box: the toggle action, no click.
void ToggleAsAScreenReader(QWidget& in, const QString& name) {
  auto* button = Find<QAbstractButton>(in, name);
  if (!button) return;
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
  // An ASSERT leaves only this helper, not the test that called it, which goes on and fails at its
  // own checks.
  ASSERT_TRUE(a && a->actionInterface()) << name.toStdString();
  ASSERT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
  a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
}

// A store for one subscribed group, with articles put straight into its index instead of being
// fetched. A test adds its articles, calls Show to build the list, then opens views over the
// store.
class ArticleWindows : public WindowsTest {
protected:
  void SetUp() override {
    WindowsTest::SetUp();
    if (HasFatalFailure()) return;
    OpenTables();
    AddServer("alpha.example");
    AddServer("beta.example");
    // The group is subscribed before the store is made, because the store is opened by the group's
    // number.
    ASSERT_EQ(groups->SubscribeFromList(5, "alt.test", "AB", true), 1);
    kill = std::make_unique<CKillFile>();
    store = std::make_unique<Articles>(5, kill.get());
    store->RunToIdle();
    ui::RunViewPlugins(host);
  }
  // The store holds a plain pointer to the kill file, so it goes first, and both go before the
  // base fixture is taken down.
  void TearDown() override {
    store.reset();
    kill.reset();
    WindowsTest::TearDown();
  }
  // Inserts an article as if its header had been fetched, and its body too when one is given.
  // Subjects and senders must stay under 256 characters, since their lengths are kept in one byte.
  // The index owns the node returned.
  ArticleNode* Add(const std::string& subject, const std::string& from = "Poster <p@example.com>",
                   const std::string& body = std::string()) {
    const std::string msgId = "m" + std::to_string(++made) + "@x";
    ARTICLE h{};
    // Dates rise by a second per article, so no two are alike and the order of adding is the order
    // by date.
    h.date = 1700000000 + made;
    h.lines = 12;
    h.msgIdLen = static_cast<std::uint8_t>(msgId.size());
    h.subjectLen = static_cast<std::uint8_t>(subject.size());
    h.fromLen = static_cast<std::uint8_t>(from.size());
    h.hash = Crc16(msgId.data(), msgId.size());
    SubjectParse p;
    // The part fields come from the subject, so a test makes a multipart file just by naming its
    // articles "pic.jpg (1/2)" and "pic.jpg (2/2)".
    ParseSubject(subject, p);
    const PartFields pf = OverviewPartFields(p);
    h.flags = pf.flags;
    h.part = pf.part;
    h.parts = pf.parts;
    h.root = pf.root;
    ArticleNode* node = store->Index().Insert(0x40000000, h, msgId + "\t\t" + subject + "\t" + from).node;
    if (!body.empty()) {
      // The counter makes the file number unique and nonzero: the third article added gets 103.
      // The fetched count is raised by hand because no fetch does it.
      node->art.file = 100 + made;
      ++store->Index().fetched;
      QFile f(QString::fromStdString(store->Index().BodyPath(node->art.file)));
      EXPECT_TRUE(f.open(QIODevice::WriteOnly));
      // The file is closed, and so flushed, when f goes out of scope, before a test can read it.
      f.write(QByteArray::fromStdString(body));
    }
    return node;
  }
  void Fill(int n) {
    // Numbered from 0, so in an unscrolled list "article 7" is row 7.
    for (int i = 0; i < n; ++i) Add("article " + std::to_string(i));
  }
  void Show() {
    // The list is built from the index as it stands, so the articles have to be added before this.
    store->List().BuildList(false);
    store->List().SetVisible(true);
  }
  std::unique_ptr<CKillFile> kill;
  std::unique_ptr<Articles> store;
  int made = 0;
};

TEST_F(ArticleWindows, ThePaintedListShowsOnePageAndTheThumbAtTheBottomShowsTheLastRows) {
  Fill(500);
  Show();
  ui::ArticleListView view(*store);
  const int h = view.RowHeight();
  // The header row is a quarter taller than a list row. With the horizontal bar's height added,
  // the view has room for exactly 20 rows.
  const int header = h + h / 4;
  const int bar = QScrollBar(Qt::Horizontal).sizeHint().height();
  view.resize(700, header + 20 * h + bar);
  view.show();
  ASSERT_EQ(store->List().Page(), 20);
  EXPECT_TRUE(view.VerticalBar()->isVisible());
  ArticleListModel& m = store->List();
  // The bar has a step per row: the thumb reaches row 241 as well as the end.
  EXPECT_EQ(view.VerticalBar()->maximum(), 480);
  EXPECT_EQ(view.VerticalBar()->pageStep(), 20);
  // Moving the slider and then raising SliderMove stands in for a drag of the thumb.
  view.VerticalBar()->setSliderPosition(241);
  view.VerticalBar()->triggerAction(QAbstractSlider::SliderMove);
  EXPECT_EQ(m.Top(), 241);
  view.VerticalBar()->setSliderPosition(view.VerticalBar()->maximum());
  view.VerticalBar()->triggerAction(QAbstractSlider::SliderMove);
  EXPECT_EQ(m.Top(), 480);
  ASSERT_EQ(m.ControlCount(), 20);
  // Control rows count from the top of the page: row 0 is article 480 and row 19 is 480 + 19 =
  // 499.
  EXPECT_EQ(SubjectOfArticle(*m.ControlRow(0)), "article 480");
  EXPECT_EQ(SubjectOfArticle(*m.ControlRow(19)), "article 499");
  // A value set from outside, as a screen reader does, moves the list too.
  view.VerticalBar()->setValue(300);
  EXPECT_EQ(m.Top(), 300);
  view.VerticalBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(m.Top(), 301) << "one line, not two";
  view.VerticalBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
  // A page back from 301 is 301 - 20 = 281.
  EXPECT_EQ(m.Top(), 281);
  // The keys move the view by the scroll codes.
  Press(view.ListArea(), Qt::Key_Home);
  EXPECT_EQ(m.Top(), 0);
  Press(view.ListArea(), Qt::Key_PageDown);
  EXPECT_EQ(m.Top(), 20);
  Press(view.ListArea(), Qt::Key_Down);
  EXPECT_EQ(m.Top(), 21);
  Press(view.ListArea(), Qt::Key_End);
  EXPECT_EQ(m.Top(), 480);
  // The bar has to follow the keys as well as lead the list.
  EXPECT_EQ(view.VerticalBar()->value(), 480);
  Shot(view, "article-list");
}

TEST_F(ArticleWindows, ShiftClickDragAndShiftKeysSelectRanges) {
  Fill(100);
  Show();
  ui::ArticleListView view(*store);
  const int h = view.RowHeight();
  // Header, ten rows and the horizontal bar, so that rows 0 to 9 can be clicked without scrolling.
  view.resize(700, h + h / 4 + 10 * h + QScrollBar(Qt::Horizontal).sizeHint().height());
  view.show();
  ArticleListModel& m = store->List();
  ASSERT_EQ(m.Page(), 10);
  QWidget* area = view.ListArea();
  // The middle of a row in the list area's own coordinates, which do not include the header.
  auto rowAt = [h](int row) { return QPoint(40, row * h + h / 2); };
  EXPECT_EQ(area->accessibleDescription(), "");
  ClickAt(area, rowAt(1));
  // The space after the number tells article 1 from article 10.
  EXPECT_TRUE(area->accessibleDescription().contains("article 1 ")) << area->accessibleDescription().toStdString();
  MouseAt(area, QEvent::MouseButtonPress, rowAt(4), Qt::ShiftModifier);
  MouseAt(area, QEvent::MouseButtonRelease, rowAt(4), Qt::ShiftModifier);
  // Rows 1 to 4, counted from the first click; the Ctrl-click then adds row 6 alone and makes it
  // five.
  EXPECT_EQ(m.SelectedCount(), 4);
  EXPECT_TRUE(area->accessibleDescription().contains("article 4 ")) << "a screen reader reads the row reached";
  MouseAt(area, QEvent::MouseButtonPress, rowAt(6), Qt::ControlModifier);
  MouseAt(area, QEvent::MouseButtonRelease, rowAt(6), Qt::ControlModifier);
  EXPECT_EQ(m.SelectedCount(), 5);
  Shot(view, "article-list-ranges");
  // To a screen reader the list's items are the page's rows, named and
  // selected as they are painted.
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(area);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::List);
  // Ten children for the page, not a hundred for the whole list.
  ASSERT_EQ(list->childCount(), 10);
  for (int r = 0; r < 10; ++r) {
    QAccessibleInterface* row = list->child(r);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role(), QAccessible::ListItem);
    EXPECT_EQ(row->parent(), list);
    EXPECT_EQ(list->indexOfChild(row), r);
    EXPECT_TRUE(row->text(QAccessible::Name).contains(QString("article %1 ").arg(r))) << r;
    EXPECT_EQ(row->state().selected, (m.ControlRow(r)->art.flags & ART_SELECTED) != 0) << r;
    // A round trip: the centre of the rectangle a row reports must lead back to the same row.
    EXPECT_EQ(list->childAt(row->rect().center().x(), row->rect().center().y()), row) << r;
  }
  // Focus follows the last row clicked, here the Ctrl-click on row 6.
  EXPECT_EQ(list->focusChild(), list->child(6));
  // Pressing a row and moving down with the button held selects what it passes.
  MouseAt(area, QEvent::MouseButtonPress, rowAt(2));
  MouseAt(area, QEvent::MouseMove, rowAt(5));
  MouseAt(area, QEvent::MouseButtonRelease, rowAt(5));
  // Rows 2 to 5. The plain press has dropped the earlier selection, row 1 included.
  EXPECT_EQ(m.SelectedCount(), 4);
  EXPECT_TRUE(m.ControlRow(2)->art.flags & ART_SELECTED);
  EXPECT_TRUE(m.ControlRow(5)->art.flags & ART_SELECTED);
  EXPECT_FALSE(m.ControlRow(1)->art.flags & ART_SELECTED);
  // Shift+Page Down carries the range a page on, and the view with it.
  Press(area, Qt::Key_PageDown, Qt::ShiftModifier);
  // The range keeps its start at row 2 and its end goes from 5 to 15, which makes 14 rows. Row 15
  // is then the last on the page, so the top is 15 - 9 = 6.
  EXPECT_EQ(m.SelectedCount(), 14);
  EXPECT_EQ(m.Top(), 6);
  Press(area, Qt::Key_Up, Qt::ShiftModifier);
  // The end steps back to row 14; the start stays.
  EXPECT_EQ(m.SelectedCount(), 13);
  // Without Shift the keys still only move the view.
  Press(area, Qt::Key_Down);
  EXPECT_EQ(m.Top(), 7);
  EXPECT_EQ(m.SelectedCount(), 13);
}

TEST_F(ArticleWindows, TheWindowReadsMarksDeletesAndShowsUtf8) {
  // The literal is split after \x9F because the hex escape would otherwise take the following e as
  // another digit.
  Add("=?UTF-8?B?R3LDvMOfZSBhdXMgS8O2bG4=?=", "=?iso-8859-1?Q?J=F6rg?= <j@example.com>",
      "Subject: =?UTF-8?B?R3LDvMOfZSBhdXMgS8O2bG4=?=\r\nFrom: j@example.com\r\nContent-Type: text/plain; "
      "charset=utf-8\r\n\r\nGr\xC3\xBC\xC3\x9F" "e, \xE2\x82\xAC 5\r\n");
  Add("pic.jpg (1/2)");
  Add("pic.jpg (2/2)");
  Show();
  ui::ArticlesWindow window(*store, nullptr);
  window.setObjectName("ArticlesWindow");
  window.resize(900, 360);
  window.show();
  EXPECT_EQ(window.windowTitle(), "alt.test");
  ExpectNamedControls(window);
  for (const char* label : {"OK", "Fetch", "Delete", "Show Deleted", "Mark", "Post", "Decode", "Read", "Query",
                            "UnDelete", "UnExpire", "Save", "Kill Posts", "Manual", "Cancel Post", "Parts"})
    EXPECT_NE(window.findChild<QPushButton*>(label), nullptr) << label;
  ArticleListModel& m = store->List();
  // Only the first article was given a body, hence one fetched.
  EXPECT_EQ(m.StatusText(), "   3 Shown, 1 Fetched, 3 Total Articles");

  // A click selects, Mark marks the article without a body.
  QWidget* area = window.List().ListArea();
  const int h = window.List().RowHeight();
  // The middle of the second row, the first part of pic.jpg, which has no body.
  ClickAt(area, QPoint(40, h + h / 2));
  EXPECT_EQ(m.SelectedCount(), 1);
  Click(window, "Mark");
  EXPECT_TRUE(m.ControlRow(1)->art.flags & ART_MARKED);
  Shot(window, "articles-window");

  // Dark palette.
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(40, 40, 40));
  dark.setColor(QPalette::Base, QColor(25, 25, 25));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  dark.setColor(QPalette::Button, QColor(50, 50, 50));
  dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
  window.setPalette(dark);
  Shot(window, "articles-window-dark");

  // Read opens the reading view with the article decoded.
  ui::ReadArticleWindow* opened = nullptr;
  // The opener is shared by the articles windows, so it is set back to null below, or it would
  // stay in force for later tests. The view gets no parent, which makes it a top-level widget that
  // the search below can find.
  ui::ArticlesWindow::SetReadOpener([](Articles& s, std::uint32_t id, QWidget*) {
    auto* view = new ui::ReadArticleWindow(s, id, nullptr);
    view->setObjectName("ReadArticleWindow");
    // Closing the view deletes it, so opened must not be used after close().
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->resize(600, 300);
    view->show();
  });
  // The first row, the one article with a body to read.
  DoubleClickAt(area, QPoint(40, h / 2));
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* r = qobject_cast<ui::ReadArticleWindow*>(w)) opened = r;
  ASSERT_NE(opened, nullptr);
  // The encoded subject from the header, decoded for the title.
  EXPECT_EQ(opened->windowTitle().toStdString(), "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln");
  const QString text = opened->Editor().toPlainText();
  EXPECT_TRUE(text.contains(QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e, \xE2\x82\xAC 5"))) << text.toStdString();
  ExpectNamedControls(*opened);
  opened->Rot13();
  // ROT13 turns only the plain letters: G, r and e become T, e and r, while the umlaut, the sharp
  // s, the euro sign and the digit stay.
  EXPECT_TRUE(opened->Editor().toPlainText().contains(QString::fromUtf8("Te\xC3\xBC\xC3\x9F" "r, \xE2\x82\xAC 5")));
  Shot(*opened, "reading-view");
  opened->close();
  ui::ArticlesWindow::SetReadOpener(nullptr);

  // Delete and UnDelete through the buttons, with deleted articles shown.
  ClickAt(area, QPoint(40, 2 * h + h / 2));
  Click(window, "Delete");
  // A deleted article leaves the list but stays in the index, so showing deleted ones brings the
  // count back to 3.
  EXPECT_EQ(m.ShownCount(), 2);
  Click(window, "Show Deleted");
  // The button is found by its new name: the name changes together with what the next click will
  // do.
  EXPECT_NE(window.findChild<QPushButton*>("Hide Deleted"), nullptr);
  EXPECT_EQ(m.ShownCount(), 3);
  // The deleted article is back in its old place, the third row.
  ClickAt(area, QPoint(40, 2 * h + h / 2));
  Click(window, "UnDelete");
  EXPECT_EQ(store->Index().deleted, 0);
  // Esc hides the window's store list.
  Press(area, Qt::Key_Escape);
  EXPECT_FALSE(m.Visible());
}

// Each dialog is built over a model that the test owns. The checks read the model right after each
// action, without pressing OK, so a control has to write its value through at once.
TEST_F(ArticleWindows, SaveManualAndKillDialogsBindTheirModels) {
  ArticleNode* a = Add("holiday.jpg (1/2)", "p@x", "Subject: s\r\n\r\nbody\r\n");
  ArticleNode* b = Add("holiday.jpg (2/2)", "p@x", "Subject: s\r\n\r\nbody\r\n");
  SaveArticlesModel save(2, "holiday.jpg (1/2)", config->Record());
  ui::SaveArticlesDialog saveDialog(save);
  saveDialog.show();
  EXPECT_EQ(saveDialog.windowTitle(), "Save 2 Articles");
  ExpectNamedControls(saveDialog);
  Type(saveDialog, "File Name", "out.txt");
  Click(saveDialog, "Save No Headers");
  Click(saveDialog, "Apply ROT-13");
  EXPECT_EQ(save.fileName, "out.txt");
  EXPECT_EQ(save.options.headers, kSaveNoHeaders);
  EXPECT_TRUE(save.options.rot13);
  // Toggled through the accessibility interface, the radio button must reach the model just as a
  // click does.
  ToggleAsAScreenReader(saveDialog, "To: From: Subject:");
  EXPECT_EQ(save.options.headers, kSaveAddressHeaders);
  Shot(saveDialog, "save-articles");

  ManualDecodeModel manual({a, b}, 5);
  ui::ManualDecodeDialog manualDialog(manual);
  manualDialog.show();
  EXPECT_EQ(manualDialog.windowTitle(), "Decode 2 Articles");
  ExpectNamedControls(manualDialog);
  // The row is chosen first because Down moves the current one.
  auto* list = Find<QListWidget>(manualDialog, "Articles");
  list->setCurrentRow(0);
  Click(manualDialog, "Down");
  // The first article has changed places with the second, so its id is now at index 1.
  EXPECT_EQ(manual.Entries()[1].id, a->art.id);
  Click(manualDialog, "yEnc");
  // The model keeps the encoding as a number: 6 for the yEnc button, 2 for UUDecode below.
  EXPECT_EQ(manual.encoding, 6);
  ToggleAsAScreenReader(manualDialog, "UUDecode");
  EXPECT_EQ(manual.encoding, 2);
  Click(manualDialog, "Increment name to unique");
  Click(manualDialog, "Increment extension to unique");
  EXPECT_FALSE(manual.incrementName);
  EXPECT_TRUE(manual.incrementExtension);
  Shot(manualDialog, "manual-decode");

  KillRuleDialog rule(KillRuleDialog::KillSelected, *kill, 5, "alt.test");
  // Filled in before the window is built over the rule.
  rule.FillFromArticle(*a);
  ui::KillRuleWindow ruleWindow(rule);
  ruleWindow.show();
  EXPECT_EQ(ruleWindow.windowTitle(), "Kill selected Posts");
  ExpectNamedControls(ruleWindow);
  Click(ruleWindow, "Contains string");
  EXPECT_EQ(rule.criteria, CritContains);
  ToggleAsAScreenReader(ruleWindow, "Mark");
  EXPECT_EQ(rule.action, KillMark);
  ToggleAsAScreenReader(ruleWindow, "Enabled");
  // The rule starts out enabled, so one toggle turns it off.
  EXPECT_FALSE(rule.enabled);
  Shot(ruleWindow, "kill-rule");

  ASSERT_GE(kill->AddRule(KillRule{}), 0u);
  KillListDialog rules(*kill, 5, "alt.test");
  ui::KillListWindow listWindow(rules);
  listWindow.show();
  EXPECT_EQ(listWindow.windowTitle(), "Kill/Watch file - alt.test");
  ExpectNamedControls(listWindow);
  Shot(listWindow, "kill-file");
}

TEST_F(ArticleWindows, TheReadingViewsFollowUpAndEmailOpenTheComposingWindow) {
  GROUP* defaults = groups->GroupAt(0);
  CopyField(defaults->FromAddress, "me@home.example");
  // The changed record is handed back to the table, so that the sender's address is in place
  // before a composing window opens.
  groups->StoreGroup(*defaults);
  const ArticleNode* a = Add("The question", "Poster <p@example.com>",
                             "From: Poster <p@example.com>\r\nSubject: The question\r\nNewsgroups: alt.test\r\n"
                             "Message-ID: <q@example.com>\r\n\r\nFirst line\r\nSecond line\r\n");
  ui::ReadArticleWindow reading(*store, a->art.id, nullptr);
  reading.show();
  // Finds the composing windows among the top-level widgets. Hidden ones are left out, as a window
  // closed by an earlier case may not be deleted yet.
  auto composing = [] {
    std::vector<ui::ComposeWindow*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* c = qobject_cast<ui::ComposeWindow*>(w); c && c->isVisible()) found.push_back(c);
    return found;
  };
  // One command of the reading view and what the composed text must hold. A null in left means
  // that there is nothing to check for absence.
  struct Case {
    int command;
    bool selection;
    const char* destination;
    const char* button;
    const char* quote;  // what is quoted, and what is not
    const char* left;
  };
  const Case cases[] = {
      {1194, false, "Newsgroups: alt.test\n", "Post", "> First line\n> Second line\n", nullptr},
      {1556, false, "To: p@example.com\n", "Mail", "> First line\n", nullptr},
      // With a selection only its lines are quoted.
      {1194, true, "Newsgroups: alt.test\n", "Post", "> Second line\n", "> First line"},
  };
  for (const Case& c : cases) {
    QTextCursor cursor = reading.Editor().textCursor();
    // The editor is shared by the cases, so a selection from an earlier one is dropped first.
    cursor.clearSelection();
    if (c.selection) {
      const int at = reading.Editor().toPlainText().indexOf("Second");
      cursor.setPosition(at);
      // Only the six letters of "Second" are selected, yet the whole line is expected in the
      // quote.
      cursor.setPosition(at + 6, QTextCursor::KeepAnchor);
    }
    // textCursor() gives a copy, so the selection takes effect only once it is set back.
    reading.Editor().setTextCursor(cursor);
    reading.RunCommand(c.command);
    const auto open = composing();
    // Exactly one, which is why each case closes its window before the next begins.
    ASSERT_EQ(open.size(), 1u) << c.command;
    ui::ComposeWindow& w = *open.front();
    // The title is the same for a mail reply; the destination line and the button tell the two
    // apart.
    EXPECT_EQ(w.windowTitle(), "(Followup) - The question");
    const QString text = w.Editor().toPlainText();
    EXPECT_TRUE(text.contains(c.destination)) << text.toStdString();
    EXPECT_TRUE(text.contains("Subject: Re: The question\n")) << text.toStdString();
    EXPECT_TRUE(text.contains(c.quote)) << text.toStdString();
    if (c.left) {
      EXPECT_FALSE(text.contains(c.left)) << text.toStdString();
    }
    EXPECT_NE(w.findChild<QPushButton*>(c.button), nullptr) << c.button;
    w.close();  // nothing typed: no question
    // Lets the events left by the close run before the next case looks for windows.
    QApplication::processEvents();
  }
}

}  // namespace
