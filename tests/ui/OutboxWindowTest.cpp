// The outbox window over a store in a fixture data directory: the lines
// and marks of sent, failed, pending, draft and deleted items, and a user
// resending, cancelling, deleting and purging through it.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTreeView>
#include <QApplication>
#include <QPalette>
#include <QPlainTextEdit>

#include <memory>

#include "compose/OutboxStore.h"
#include "tests/ui/WindowsFixture.h"
#include "ui/LineTable.h"
#include "ui/OutboxWindow.h"

namespace {

// Each server is one bit of a 32-bit mask, so kA | kB is 0x60000000, the value the Query dialog
// shows under "Servers". The bits have to match the order in which SetUp adds the servers: Query
// pairs news.one.test with the 240 recorded for kA.
constexpr std::uint32_t kA = 0x40000000u, kB = 0x20000000u;

class OutboxWindowTest : public WindowsTest {
protected:
  // The order matters: the servers come first, then the store and its link, then the items, and
  // the window last, because it is built over *store and should find all five items there. If the
  // base SetUp fails, the pointers stay null, which TearDown can still reset.
  void SetUp() override {
    WindowsTest::SetUp();
    if (HasFatalFailure()) return;
    OpenTables();
    for (const char* name : {"news.one.test", "news.two.test", "news.three.test"}) AddServer(name, kServerPostHere);
    store = std::make_unique<OutboxStore>();
    SetOutboxLink(store.get());
    sent = Add("a sent post", kA);
    store->RecordSendResult(static_cast<std::int32_t>(sent), kA, 240, "240 Article posted");
    // The two results give one item a mixed outcome: kA took it with 240 and kB refused it with
    // 441. Resend and Query are both tested on this item.
    failed = Add("a refused post", kA | kB);
    store->RecordSendResult(static_cast<std::int32_t>(failed), kA, 240, "240 Article posted");
    store->RecordSendResult(static_cast<std::int32_t>(failed), kB, 441, "441 Posting not allowed");
    pending = Add("waiting for the line", kA | kB);
    draft = Add("not finished", kA, kItemPost | kItemDraft);
    gone = Add("deleted earlier", kA);
    store->MarkDeleted({gone});
    window = std::make_unique<ui::OutboxWindow>(*store);
    window->resize(900, 320);
    window->show();
    list = window->List();
  }
  // The window goes first because it was built on a reference to the store. The link is cleared
  // while the store still exists, so it is not left pointing at a destroyed one.
  void TearDown() override {
    window.reset();
    SetOutboxLink(nullptr);
    store.reset();
    WindowsTest::TearDown();
  }

  // Writes the post file and then the record that belongs to it; both take their Message-ID from
  // the same newly allocated number. The relative FILES path depends on the current directory
  // being the test's data directory. The returned id stays valid for lookups while rows move.
  std::uint32_t Add(const std::string& subject, std::uint32_t destinations,
                    std::uint32_t flags = kItemPost | kItemSubmitted) {
    const long number = config->AllocateFileNumber();
    QDir().mkpath("FILES");
    QFile f(QString::fromStdString(MakeNumberedFileName("FILES", number, "OUT", 'F')));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString("IHAVE <" + std::to_string(number) + "@q.test>\nNewsgroups: misc.test\nSubject: " +
                                      subject + "\n\nbody\n"));
    f.close();
    OUTBOXITEM item{};
    item.FileNumber = static_cast<std::uint32_t>(number);
    item.Destinations = destinations;
    item.Flags = flags;
    item.Lines = 1;
    return store->AddItem(item, {"<" + std::to_string(number) + "@q.test>", subject, "misc.test"})->Id();
  }
  // Rows shift as items are deleted, purged or shown, so the tests keep ids and look the row up
  // each time. An item that is not listed gives -1.
  int RowOf(std::uint32_t id) const {
    for (int row = 0; row < window->Model().Rows(); ++row)
      if (window->Model().IdAt(row) == id) return row;
    return -1;
  }
  // Joins the first two columns as "marks|state". A listed item has at least the "|", so an empty
  // string can only mean that the item has no row.
  QString Marks(std::uint32_t id) const {
    const int row = RowOf(id);
    return row < 0 ? QString() : Cell(list, row, 0) + "|" + Cell(list, row, 1);
  }
  // The item must be listed at this moment, since RowOf would otherwise hand -1 to SelectRows.
  void Choose(std::uint32_t id) { SelectRows(list, {RowOf(id)}); }

  std::unique_ptr<OutboxStore> store;
  std::unique_ptr<ui::OutboxWindow> window;
  QTreeView* list = nullptr;
  std::uint32_t sent = 0, failed = 0, pending = 0, draft = 0, gone = 0;
};

TEST_F(OutboxWindowTest, ListsSentFailedPendingAndDraftItemsWithTheirMarks) {
  EXPECT_EQ(window->windowTitle(), "Outbox posts and EMail");
  ASSERT_EQ(window->Model().Rows(), 4);  // the deleted item is hidden
  EXPECT_EQ(RowOf(draft), 0);            // newest first
  // The mark positions follow the mask from its highest bit: kA (0x40000000) is the second
  // character and kB (0x20000000) the third. An item refused by kB alone therefore reads "-A!-",
  // with A for the server that accepted it and ? for one still to be tried.
  EXPECT_EQ(Marks(sent), "-A--|X");
  EXPECT_EQ(Marks(failed), "-A!-|XE");
  EXPECT_EQ(Marks(pending), "-?" "?-|");
  EXPECT_EQ(Marks(draft), "-?--|I");
  EXPECT_EQ(Cell(list, RowOf(sent), 4).trimmed(), "a sent post");
  EXPECT_EQ(Cell(list, RowOf(sent), 5), "misc.test");
  EXPECT_EQ(list->model()->headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(), "Groups / To:");
  // The five items less the deleted one make 4 shown. The two unsent ones are the refused and the
  // pending post; the draft is counted separately.
  EXPECT_EQ(window->Status()->text(), "   4 Shown, 1 Deleted, 1 Draft, 2 UnSent, 5 Total Articles");
  ExpectNamedControls(*window);
  Shot(*window, "outbox");
  // The palette's colours, a dark one too.
  const QPalette previous = QApplication::palette();
  QPalette dark;
  for (auto [role, colour] : {std::pair{QPalette::Window, QColor(40, 40, 40)}, {QPalette::Base, QColor(25, 25, 25)},
                              {QPalette::WindowText, QColor(230, 230, 230)}, {QPalette::Text, QColor(230, 230, 230)},
                              {QPalette::Button, QColor(50, 50, 50)}, {QPalette::ButtonText, QColor(230, 230, 230)}})
    dark.setColor(role, colour);
  // The palette belongs to the whole application, so the old one is put back after the shot.
  // Running the pending events first lets the window take the new colours.
  QApplication::setPalette(dark);
  QApplication::processEvents();
  Shot(*window, "outbox-dark");
  QApplication::setPalette(previous);

  Click(*window, "Show Deleted");
  EXPECT_EQ(Marks(gone), "-?--|D");
  // The button takes the new name once the deleted items are shown, so the next click has to look
  // for "Hide Deleted".
  EXPECT_NE(window->findChild<QWidget*>("Hide Deleted"), nullptr);
  Click(*window, "Hide Deleted");
  EXPECT_EQ(RowOf(gone), -1);
}

TEST_F(OutboxWindowTest, AUserResendsCancelsDeletesAndPurges) {
  // Resend: only the server that refused it.
  Choose(failed);
  Click(*window, "Resend");
  // The kB bit leaves Failed while Attempted keeps kA, so only the refusing server is open again:
  // the mark goes from ! to ? and the XE state disappears.
  EXPECT_EQ(store->FindById(failed)->rec.Failed, 0u);
  EXPECT_EQ(store->FindById(failed)->rec.Attempted, kA);
  EXPECT_EQ(Marks(failed), "-A?-|");

  // Cancel: a post file with the control message, after the question.
  Choose(sent);
  // The reply is queued before the click because Cancel asks its question while the click is still
  // being handled.
  ui.host.QueueConfirmReply({1});
  CopyField(groups->GroupAt(0)->FromAddress, "me@q.test");
  Click(*window, "Cancel");
  ASSERT_FALSE(ui.host.asked.empty());
  EXPECT_EQ(ui.host.asked.back().text, "a sent post");
  const QStringList cancels = QDir("FILES").entryList({"*.PST"});
  ASSERT_EQ(cancels.size(), 1);

  // Delete takes the line away; nothing selected says so.
  Choose(sent);
  Click(*window, "Delete");
  EXPECT_TRUE(store->FindById(sent)->Deleted());
  EXPECT_EQ(RowOf(sent), -1);
  list->clearSelection();
  // The earlier questions are dropped so that back() can only be the message from this click.
  ui.host.asked.clear();
  Click(*window, "Delete");
  ASSERT_FALSE(ui.host.asked.empty());
  EXPECT_EQ(ui.host.asked.back().text, "No articles selected for delete");

  // Purge asks, then the item and its post file are gone.
  const std::string post = store->GetPostFilePath(draft);
  Choose(draft);
  ui.host.QueueConfirmReply({1});
  Click(*window, "Purge");
  EXPECT_EQ(store->FindById(draft), nullptr);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(post)));
  // Purging the draft leaves 4 of 5 items: two deleted (sent and gone) and two shown (failed and
  // pending), both unsent. With no draft left, that part of the text is dropped.
  EXPECT_EQ(window->Status()->text(), "   2 Shown, 2 Deleted, 2 UnSent, 4 Total Articles");

  // Deleting the last shown items hides the window.
  SelectRows(list, {0, 1});
  Click(*window, "Delete");
  EXPECT_FALSE(window->isVisible());
}

TEST_F(OutboxWindowTest, PropertiesStoreTheExpiryAndQueryShowsEachDestination) {
  OnDialog("OutBox Properties", [](QDialog& d) {
    ExpectNamedControls(d);
    Shot(d, "outbox-properties");
    Click(d, "Delete messages when sent");
    Type(d, "Expire Posted messages after", "5");
    Type(d, "Expire Deleted messages after", "30");
    Click(d, "OK");
  });
  Click(*window, "Properties");
  EXPECT_TRUE(store->Header().Flags & kOutboxDeleteWhenSent);
  EXPECT_EQ(store->Header().ExpirePosted, 5u);
  EXPECT_EQ(store->Header().ExpireDeleted, 30u);
  // A second store reads the header from disk, so this fails if the value was changed only in the
  // window's own store.
  EXPECT_EQ(OutboxStore().Header().ExpirePosted, 5u);  // saved

  Choose(failed);
  // The checks sit inside the handler, so the flag proves that the dialog opened and they ran.
  bool shown = false;
  OnDialog("Query Outbox Article", [&shown](QDialog& d) {
    shown = true;
    ExpectNamedControls(d);
    Shot(d, "outbox-query");
    if (auto* f = Find<QLineEdit>(d, "Failed")) {
      // The masks appear as hex without a prefix: kB alone is 20000000, and both destinations
      // together are 60000000.
      EXPECT_EQ(f->text(), "20000000");
    }
    if (auto* f = Find<QLineEdit>(d, "Servers")) {
      EXPECT_EQ(f->text(), "60000000");
    }
    if (auto* list = Find<QAbstractItemView>(d, "Destinations")) {
      ASSERT_EQ(list->model()->rowCount(), 2);
      EXPECT_EQ(Cell(list, 0, 0), "news.one.test");
      EXPECT_EQ(Cell(list, 0, 2), "*** success ***");
      EXPECT_EQ(Cell(list, 1, 2), "441 Posting not allowed");
    }
    Click(d, "OK");
  });
  Click(*window, "Query");
  EXPECT_TRUE(shown);

  // Read shows the text as it goes out.
  Click(*window, "Read");
  auto* text = window->findChild<QPlainTextEdit*>("Article");
  ASSERT_NE(text, nullptr);
  // The text starts at Newsgroups: the IHAVE line that Add writes at the top of the file is not
  // shown.
  EXPECT_TRUE(text->toPlainText().startsWith("Newsgroups: misc.test\nSubject: a refused post\n")) << ui::S(text->toPlainText());
  EXPECT_TRUE(text->isReadOnly());
}

}  // namespace
