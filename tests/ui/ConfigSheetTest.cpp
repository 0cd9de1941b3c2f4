/*
 * Drives the real configuration sheet through CConfig and checks the outcome, largely by reading
 * CONFIGS.DAT at fixed byte offsets. The sheet is modal, so the user's actions are passed as a
 * function that a zero-delay timer runs once the sheet's own event loop is turning; the test body
 * goes on after the sheet has closed. Message boxes and questions go to the fixture's scripted
 * host, which records them in ui.host.asked, so a scripted reply has to be queued before the step
 * that raises the question.
 */
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QSet>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>

#include <cstring>
#include <functional>

#include "foundation/Config.h"
#include "foundation/ConfigSheetModel.h"
#include "foundation/RecordText.h"
#include "servers/ProxyModes.h"
#include "tests/foundation/ConfigFixture.h"
#include "ui/ConfigSheetDialog.h"
#include "ui/Controls.h"
#include "ui/QtUiHost.h"
#include "ui/RadioColumnList.h"

namespace {

// Boxes and questions from the fixture's scripted queue; the sheet itself is
// the real one.
class ScriptedBoxes : public ui::QtUiHost {
public:
  explicit ScriptedBoxes(platform::ScriptedUiHost& script) : script(script) {}
  int MessageBox(const platform::MessageBoxRequest& r) override { return script.MessageBox(r); }
  platform::ConfirmReply Confirm(const platform::ConfirmRequest& r) override { return script.Confirm(r); }

private:
  platform::ScriptedUiHost& script;
};

// Gives a test its own CConfig, published through SetTheConfig, with the real sheet and the
// scripted boxes installed as process-wide hooks. Because those hooks are global, TearDown has to
// undo what SetUp installs.
class ConfigSheetWindow : public ConfigDirTest {
protected:
  void SetUp() override {
    ConfigDirTest::SetUp();
    config = std::make_unique<CConfig>();
    SetTheConfig(config.get());
    MakeConfigured(*config);
    // A fatal assertion inside a helper returns from that helper alone, so the failure has to be
    // checked here before the setup goes on with a half-made configuration.
    if (HasFatalFailure()) return;
    platform::SetUiHost(&boxes);
    CConfig::SetSheet(ui::RunConfigSheet);
    // Forgets the boxes raised while the configuration was being made, so that LastMessage and
    // asked speak for the test's own steps.
    ui.host.asked.clear();
  }
  // The global pointers are changed before the objects behind them go: the host must not stay on
  // boxes, a member of this fixture, and the global configuration is cleared before config is
  // destroyed.
  void TearDown() override {
    CConfig::SetSheet(nullptr);
    platform::SetUiHost(&ui.host);
    SetTheConfig(nullptr);
    config.reset();
    ConfigDirTest::TearDown();
  }

  // Runs EditConfig with `user` driving the sheet once it is up.
  int EditWith(std::function<void(ui::ConfigSheetDialog&)> user) {
    bool ran = false;
    // Queued before EditConfig, because that call does not return until the sheet closes; the
    // sheet's event loop is what fires the timer. The lambda can use the locals by reference since
    // this function is still waiting in EditConfig at that time.
    QTimer::singleShot(0, [&] {
      auto* sheet = qobject_cast<ui::ConfigSheetDialog*>(QApplication::activeModalWidget());
      EXPECT_NE(sheet, nullptr);
      ran = true;
      if (sheet) user(*sheet);
      // Whatever the user did, the sheet does not stay up past the test.
      if (QApplication::activeModalWidget() == sheet && sheet) sheet->reject();
    });
    const int result = config->EditConfig();
    // Without this check a sheet that did not open would skip every expectation inside user, and
    // the test could pass unnoticed.
    EXPECT_TRUE(ran);
    return result;
  }

  // A missing name is reported as a failure but still gives null, so callers that go on to use the
  // widget test the pointer or assert on it first.
  template <typename W>
  static W* Find(QWidget& in, const char* name) {
    W* w = in.findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Replaces the whole content: the selected old text is deleted by insert, so an empty text
  // clears the field. Taking the focus first makes the field the one being edited, as it would be
  // for a real user.
  static void Type(QWidget& in, const char* name, const QString& text) {
    if (auto* e = Find<QLineEdit>(in, name)) {
      e->setFocus();
      e->selectAll();
      e->insert(text);
    }
  }
  static void Click(QWidget& in, const char* name) {
    if (auto* b = Find<QAbstractButton>(in, name)) b->click();
  }
  // Gives an empty string when no box was raised, so a comparison with an expected message fails
  // in the ordinary way and does not read from an empty list.
  std::string LastMessage() const { return ui.host.asked.empty() ? std::string() : ui.host.asked.back().text; }

  // Holds a reference to the base fixture's ui.host, which is built before this member and
  // destroyed after it.
  ScriptedBoxes boxes{ui.host};
  std::unique_ptr<CConfig> config;
};

// Values typed on several pages must all be stored by a single OK, so the sheet has to keep the
// edits of pages that are no longer in front.
TEST_F(ConfigSheetWindow, TypedValuesReachConfigsDat) {
  const int result = EditWith([](ui::ConfigSheetDialog& sheet) {
    EXPECT_EQ(sheet.windowTitle(), "Quorvel Configuration");
    Type(sheet, "fullName", "Ann Example");
    Type(sheet, "emailAddress", "ann@163.com");
    sheet.Tabs()->setCurrentIndex(ConfigSheetModel::kCommPage);
    Type(sheet, "maxSessions", "12");
    sheet.Tabs()->setCurrentIndex(ConfigSheetModel::kStatusPage);
    // 3000 is the upper end of the accepted range, 100 to 3000, so this also shows that the limit
    // itself is allowed.
    Type(sheet, "statusLogLines", "3000");
    sheet.Tabs()->setCurrentIndex(ConfigSheetModel::kControlsPage);
    Click(sheet, "hour24");
    Click(sheet, "OK");
  });
  // Fatal, because after anything but OK the offsets below would be read from a file without the
  // typed values.
  ASSERT_EQ(result, platform::IdOk);
  const QByteArray stored = ReadAll("CONFIGS.DAT");
  EXPECT_EQ(GetText(stored, 520, 80), "Ann Example");
  EXPECT_EQ(GetText(stored, 600, 80), "ann@163.com");
  EXPECT_EQ(Get32(stored, 16), 12u);
  EXPECT_EQ(Get32(stored, 1084), 3000u);
  // The 24-hour choice is one bit in a word of flags, so it is masked out and the other bits are
  // left unchecked.
  EXPECT_TRUE(Get32(stored, 1864) & kComm24Hour);
}

TEST_F(ConfigSheetWindow, SmtpEncryptionAndTrustedCertificateReachConfigsDat) {
  // 64 hexadecimal digits make 32 bytes: each pair "aa" becomes one byte 0xAA, which is what the
  // stored record is compared with further down.
  const std::string pin(64, 'a');
  int result = EditWith([&](ui::ConfigSheetDialog& sheet) {
    auto* mode = Find<QComboBox>(sheet, "smtpTlsMode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->currentText(), "None");
    mode->setCurrentIndex(mode->findText("STARTTLS"));
    // Not a fingerprint: refused on the field with the reason.
    Type(sheet, "smtpPinnedSha256", "ab:cd");
    // Cleared right before OK so that the message checked next can come from this press and from
    // nothing earlier.
    ui.host.asked.clear();
    Click(sheet, "OK");
    EXPECT_EQ(LastMessage(), kInvalidPinMessage);
    // The refused OK leaves the sheet open with the focus on the faulty field, which is why the
    // test can correct the text and press OK again in the same run.
    EXPECT_EQ(sheet.focusWidget(), sheet.Field("smtpPinnedSha256"));
    Type(sheet, "smtpPinnedSha256", QString::fromStdString(pin));
    Click(sheet, "OK");
  });
  ASSERT_EQ(result, platform::IdOk);
  QByteArray stored = ReadAll("CONFIGS.DAT");
  // The mode takes the one byte at 2073 and the pin the 32 bytes from 2074 to 2105. The cast keeps
  // the comparison unsigned whatever the sign of char.
  EXPECT_EQ(static_cast<unsigned char>(stored[2073]), 2u);
  EXPECT_EQ(stored.mid(2074, 32), QByteArray(32, '\xaa'));
  // Shown again when the sheet opens; clearing the field removes the pin.
  result = EditWith([&](ui::ConfigSheetDialog& sheet) {
    EXPECT_EQ(Find<QComboBox>(sheet, "smtpTlsMode")->currentText(), "STARTTLS");
    // The pin was typed in lower case and comes back in upper case, so the field does not repeat
    // the user's own spelling.
    EXPECT_EQ(Find<QLineEdit>(sheet, "smtpPinnedSha256")->text().toStdString(), std::string(64, 'A'));
    Type(sheet, "smtpPinnedSha256", "");
    Click(sheet, "OK");
  });
  ASSERT_EQ(result, platform::IdOk);
  stored = ReadAll("CONFIGS.DAT");
  // Removing the pin must leave the encryption mode alone: byte 2073 still holds 2 while the 32
  // bytes after it are cleared.
  EXPECT_EQ(static_cast<unsigned char>(stored[2073]), 2u);
  EXPECT_EQ(stored.mid(2074, 32), QByteArray(32, '\0'));
}

TEST_F(ConfigSheetWindow, AFirstStartOpensOnTheEmailPageWithTheDefaults) {
  config.reset();
  // SetUp has already made a configured record, so both the file and its backup are removed before
  // a new CConfig is built; otherwise this would not be a first start.
  QFile::remove("CONFIGS.DAT");
  QFile::remove("CONFIGS.BAK");
  config = std::make_unique<CConfig>();
  SetTheConfig(config.get());
  ASSERT_TRUE(config->IsConfigurationNeeded());
  bool shown = false;
  // EditWith is no use here, because it opens the sheet through EditConfig, while this test wants
  // the sheet that GetConfig brings up by itself.
  QTimer::singleShot(0, [&] {
    auto* sheet = qobject_cast<ui::ConfigSheetDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(sheet, nullptr);
    shown = true;
    EXPECT_EQ(sheet->Tabs()->currentIndex(), ConfigSheetModel::kEmailPage);
    EXPECT_EQ(sheet->focusWidget(), sheet->Field("emailAddress"));
    EXPECT_EQ(Find<QLineEdit>(*sheet, "smtpServer")->text(), "mail");
    EXPECT_EQ(Find<QLineEdit>(*sheet, "quotePrefix")->text(), "> ");
    Type(*sheet, "emailAddress", "first@example.org");
    Click(*sheet, "OK");
  });
  // Blocks while the sheet is up, then gives the record once OK has stored an address. The flag
  // shown proves that the sheet really came up on the way.
  ASSERT_NE(config->GetConfig(0), nullptr);
  EXPECT_TRUE(shown);
  const QByteArray stored = ReadAll("CONFIGS.DAT");
  EXPECT_EQ(GetText(stored, 600, 80), "first@example.org");
  // Finishing the first sheet changes two flags in the word at offset 8: the defaults count as
  // applied, and a configuration is no longer needed. With the second still set, the next start
  // would ask again.
  EXPECT_TRUE(Get32(stored, 8) & kCfgDefaultsApplied);
  EXPECT_FALSE(Get32(stored, 8) & kCfgConfigurationNeeded);
}

TEST_F(ConfigSheetWindow, RefusalsKeepTheSheetOnTheFieldWithTheMessage) {
  struct Case {
    int page;
    const char* field;
    const char* text;
    const char* message;
  };
  // The numbers sit just outside their ranges, 65 above 64 and 99 below 100, and the address lacks
  // the @ and domain, so a limit that is off by one shows up here.
  const Case cases[] = {
      {ConfigSheetModel::kCommPage, "maxSessions", "65", "Please enter an integer between 3 and 64."},
      {ConfigSheetModel::kStatusPage, "statusLogLines", "99", "Please enter an integer between 100 and 3000."},
      {ConfigSheetModel::kEmailPage, "emailAddress", "nobody", "invalid email address - name@domain"},
  };
  for (const Case& k : cases) {
    const QByteArray before = ReadAll("CONFIGS.DAT");
    ui.host.asked.clear();
    bool stayed = false;
    const int result = EditWith([&](ui::ConfigSheetDialog& sheet) {
      sheet.Tabs()->setCurrentIndex(k.page);
      Type(sheet, k.field, k.text);
      sheet.Tabs()->setCurrentIndex(ConfigSheetModel::kAboutPage);  // refused: the page stays
      EXPECT_EQ(sheet.Tabs()->currentIndex(), k.page) << k.field;
      Click(sheet, "OK");
      // Read while the user function runs, because EditWith closes the sheet afterwards and it
      // would be hidden by then.
      stayed = sheet.isVisible();
      EXPECT_EQ(sheet.Tabs()->currentIndex(), k.page) << k.field;
      EXPECT_EQ(sheet.focusWidget(), sheet.Field(k.field)) << k.field;
    });
    // The refused OK gives no result of its own; IdCancel comes from the reject with which
    // EditWith closes a sheet that is still open.
    EXPECT_EQ(result, platform::IdCancel) << k.field;
    EXPECT_TRUE(stayed) << k.field;
    EXPECT_EQ(LastMessage(), k.message) << k.field;
    EXPECT_EQ(ReadAll("CONFIGS.DAT"), before) << k.field;
  }
}

// Defaults and Restore work on the fields alone. Defaults is pressed a second time so that the
// fields differ from the stored record at the moment of Cancel; a write at that point would change
// the bytes.
TEST_F(ConfigSheetWindow, DefaultsThenCancelLeavesConfigsDatByteIdentical) {
  const QByteArray before = ReadAll("CONFIGS.DAT");
  const int result = EditWith([](ui::ConfigSheetDialog& sheet) {
    Click(sheet, "Defaults");
    EXPECT_EQ(Find<QLineEdit>(sheet, "emailAddress")->text(), "");
    EXPECT_EQ(Find<QLineEdit>(sheet, "smtpServer")->text(), "mail");
    Click(sheet, "Restore");
    EXPECT_EQ(Find<QLineEdit>(sheet, "emailAddress")->text(), "me@example.org");
    Click(sheet, "Defaults");
    Click(sheet, "Cancel");
  });
  EXPECT_EQ(result, platform::IdCancel);
  EXPECT_EQ(ReadAll("CONFIGS.DAT"), before);
}

TEST_F(ConfigSheetWindow, TheProxyPasswordNeverReachesConfigsDat) {
  const QString secret = "Pr0xy-Secret-77";
  const int result = EditWith([&](ui::ConfigSheetDialog& sheet) {
    sheet.Tabs()->setCurrentIndex(ConfigSheetModel::kCommPage);
    auto* protocol = Find<QComboBox>(sheet, "proxyProtocol");
    // Uses the protocol's value as a row number, so the drop-down must list the protocols in the
    // order of their values; the check of offset 2190 below would catch a difference. Choosing
    // SOCKS5 also fills in the port and user name tested next.
    protocol->setCurrentIndex(kProxySocks5);
    EXPECT_EQ(Find<QLineEdit>(sheet, "proxyPort")->text(), "1080");
    EXPECT_EQ(Find<QLineEdit>(sheet, "proxyUser")->text(), "anonymous");
    EXPECT_EQ(Find<QLineEdit>(sheet, "proxyPassword")->echoMode(), QLineEdit::Password);
    Type(sheet, "proxyHost", "socks.example.org");
    Type(sheet, "proxyPassword", secret);
    Click(sheet, "proxyByDefault");
    Click(sheet, "OK");
  });
  ASSERT_EQ(result, platform::IdOk);
  // Looks through the files of the current directory and not just CONFIGS.DAT, so a copy of the
  // password in a backup or side file fails too.
  EXPECT_TRUE(FilesContaining(QDir::currentPath(), secret.toUtf8()).isEmpty());
  const QByteArray stored = ReadAll("CONFIGS.DAT");
  EXPECT_EQ(GetText(stored, 2194, 64), "socks.example.org");
  EXPECT_EQ(Get16(stored, 2190), kProxySocks5);
  std::string back;
  // The password must still be available after OK; without this the search above would also pass
  // if the sheet had simply dropped it.
  ASSERT_TRUE(config->GetProxyPassword(back));
  EXPECT_EQ(back, secret.toStdString());
}

TEST_F(ConfigSheetWindow, ProxyWithoutProtocolBringsTheCommPageForward) {
  // Queued ahead, since the question comes up inside the OK handling, when the test has no chance
  // to answer.
  ui.host.QueueConfirmReply({1, false});
  EditWith([](ui::ConfigSheetDialog& sheet) {
    sheet.Tabs()->setCurrentIndex(ConfigSheetModel::kCommPage);
    Click(sheet, "proxyByDefault");
    // Leaves the Comm page on purpose: ending up there again shows that the sheet switched pages
    // itself to show the problem.
    sheet.Tabs()->setCurrentIndex(ConfigSheetModel::kFiltersPage);
    Click(sheet, "OK");
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.Tabs()->currentIndex(), ConfigSheetModel::kCommPage);
  });
  ASSERT_FALSE(ui.host.asked.empty());
  EXPECT_EQ(ui.host.asked.back().code, 0x410019);
}

TEST_F(ConfigSheetWindow, EnablingRulesFollowTheChoices) {
  // Set to a port other than 0 before the sheet opens, so the 0 expected in the field cannot just
  // be the record's own value.
  config->Record().CommPort = 2;
  EditWith([](ui::ConfigSheetDialog& sheet) {
    // The line cannot be polled here: port 0, read-only, carrier group off.
    auto* port = Find<QLineEdit>(sheet, "commPort");
    EXPECT_EQ(port->text(), "0");
    EXPECT_TRUE(port->isReadOnly());
    EXPECT_FALSE(Find<QGroupBox>(sheet, "carrierGroup")->isEnabled());
    EXPECT_TRUE(Find<QLineEdit>(sheet, "dcdDelay")->isReadOnly());
    EXPECT_TRUE(Find<QCheckBox>(sheet, "exitWhenDone")->isEnabled());

    Click(sheet, "singlePost");
    EXPECT_FALSE(Find<QLineEdit>(sheet, "linesPerPost")->isEnabled());
    Click(sheet, "linesPerPostMode");
    EXPECT_TRUE(Find<QLineEdit>(sheet, "linesPerPost")->isEnabled());

    EXPECT_FALSE(Find<QCheckBox>(sheet, "childToolbar")->isEnabled());
    EXPECT_FALSE(Find<QCheckBox>(sheet, "checkMessageId")->isEnabled());

    sheet.Tabs()->setCurrentIndex(ConfigSheetModel::kStatusPage);
    auto* row0 = Find<QComboBox>(sheet, "diskDrive0");
    auto* row2 = Find<QComboBox>(sheet, "diskDrive2");
    ASSERT_GT(row0->count(), 2);
    // Found by the data of the entry and not by its position, because the row depends on what else
    // the list holds.
    const int d = row0->findData(4);  // D:
    ASSERT_GE(d, 0);
    row0->setCurrentIndex(d);
    row2->setCurrentIndex(d);
    // Choosing the same drive in row 2 takes it away from row 0, which falls back to 0, and its
    // stop box goes off with it. The later choice wins.
    EXPECT_EQ(row0->currentData().toInt(), 0);
    EXPECT_FALSE(Find<QCheckBox>(sheet, "diskStop0")->isEnabled());
    EXPECT_TRUE(Find<QCheckBox>(sheet, "diskStop2")->isEnabled());

    // Alt+T brings the Filters page forward from any page.
    for (QShortcut* s : sheet.findChildren<QShortcut*>())
      if (s->key() == QKeySequence(Qt::ALT | Qt::Key_T)) Q_EMIT s->activated();
    // The shortcut was fired by emitting its signal, so this covers its key and what it is
    // connected to, but not the delivery of a real key press.
    EXPECT_EQ(sheet.Tabs()->currentIndex(), ConfigSheetModel::kFiltersPage);
  });
}

TEST_F(ConfigSheetWindow, TheConfirmationsListChoosesByClickAndKeyboard) {
  int deleteRow = -1;
  const int result = EditWith([&](ui::ConfigSheetDialog& sheet) {
    sheet.Tabs()->setCurrentIndex(ConfigSheetModel::kConfirmationsPage);
    ui::RadioColumnListView* list = sheet.ConfirmationList();
    ASSERT_NE(list, nullptr);
    for (int row = 0; row < list->List().RowCount(); ++row)
      if (list->List().RowAt(row).text == "Delete articles from list") deleteRow = row;
    ASSERT_GE(deleteRow, 0);
    // Brings the row into view first, since the click below is aimed at a position in the
    // viewport.
    list->scrollTo(list->model()->index(deleteRow, 0));
    const QPoint yes = list->ColumnRect(deleteRow, 1).center();
    QMouseEvent press(QEvent::MouseButtonPress, yes, list->viewport()->mapToGlobal(yes), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // The mouse press goes to the viewport, which receives mouse events in a Qt item view; the key
    // press later goes to the list itself.
    QApplication::sendEvent(list->viewport(), &press);
    EXPECT_EQ(list->List().GetSelected(deleteRow), 1);
    EXPECT_EQ(list->model()->index(deleteRow, 0).data(Qt::AccessibleTextRole).toString(),
              "Delete articles from list: Yes");
    // A screen reader reads the row with its choice.
    bool heard = false;
    if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(list)) {
      for (int i = 0; i < a->childCount(); ++i)
        if (a->child(i) && a->child(i)->text(QAccessible::Name) == "Delete articles from list: Yes") heard = true;
      EXPECT_EQ(a->text(QAccessible::Name), "Confirmations");
    }
    // Also fails when the list has no accessibility interface at all, because heard then keeps its
    // false.
    EXPECT_TRUE(heard);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(list, &right);
    // The click chose column 1, "Yes", and one Right moves on to column 2, "No". That last choice
    // is the one the configuration must report after OK.
    EXPECT_EQ(list->List().GetSelected(deleteRow), 2);  // "No"
    Click(sheet, "OK");
  });
  ASSERT_EQ(result, platform::IdOk);
  EXPECT_EQ(config->GetConfirmAnswer(0x20030), kAnswerNo);
}

// What a user and a screen reader meet on every page: labels named like
// their fields, access keys unique with the pages' own letters, nothing cut
// off, a tab order through the page.
TEST_F(ConfigSheetWindow, EveryPageIsNamedReachableAndWhole) {
  EditWith([](ui::ConfigSheetDialog& sheet) {
    sheet.show();
    sheet.adjustSize();
    // Letters reserved for the sheet as a whole; a page that used one of them too would make Alt
    // with that letter ambiguous.
    const QSet<QChar> sheetKeys = {'A', 'C', 'E', 'F', 'L', 'M', 'O', 'P', 'S', 'T', 'R', 'D'};
    for (int page = 0; page < sheet.Tabs()->count(); ++page) {
      sheet.Tabs()->setCurrentIndex(page);
      // Lets the page just brought forward get its layout, so that the sizes and positions
      // measured below are the final ones.
      QApplication::processEvents();
      QWidget* w = sheet.Tabs()->widget(page);
      const std::string name = ConfigSheetModel::PageCaption(page);
      QSet<QChar> keys;
      // Takes the letter after the first &, in upper case: "Pro&xy" gives X. It must be neither a
      // sheet letter nor one already met on this page; texts without a letter to mark are passed
      // over.
      auto key = [&](const QString& text) {
        const qsizetype at = text.indexOf('&');
        if (at < 0 || at + 1 >= text.size()) return;
        const QChar k = text[at + 1].toUpper();
        EXPECT_FALSE(sheetKeys.contains(k)) << name << ": " << text.toStdString();
        EXPECT_FALSE(keys.contains(k)) << name << ": " << text.toStdString();
        keys.insert(k);
      };
      for (auto* b : w->findChildren<QAbstractButton*>()) {
        key(b->text());
        EXPECT_EQ(b->accessibleName(), ui::PlainLabel(b->text())) << name;
      }
      for (auto* l : w->findChildren<QLabel*>()) {
        // A label without a buddy names no field, so it has neither an access key to check nor a
        // field name to compare.
        if (!l->buddy()) continue;
        key(l->text());
        EXPECT_EQ(l->buddy()->accessibleName(), ui::PlainLabel(l->text())) << name;
      }
      for (auto* f : w->findChildren<QWidget*>()) {
        if (!f->isVisible() || !(qobject_cast<QLineEdit*>(f) || qobject_cast<QComboBox*>(f) ||
                                 qobject_cast<QAbstractButton*>(f) || qobject_cast<QAbstractItemView*>(f)))
          continue;
        if (qobject_cast<QComboBox*>(f->parentWidget())) continue;  // a drop-down's own editor
        EXPECT_FALSE(f->accessibleName().isEmpty()) << name << ": " << f->objectName().toStdString();
        // Whole: as large as it asks to be, and inside the page.
        const QSize least = f->minimumSizeHint();
        // An invalid hint means that the widget asks for no particular size, so there is nothing
        // to compare with.
        if (least.isValid()) {
          EXPECT_GE(f->width(), least.width()) << name << ": " << f->objectName().toStdString();
          EXPECT_GE(f->height(), least.height()) << name << ": " << f->objectName().toStdString();
        }
        const QRect inPage(f->mapTo(w, QPoint(0, 0)), f->size());
        EXPECT_TRUE(w->rect().contains(inPage)) << name << ": " << f->objectName().toStdString();
      }
      // Tab goes through the page as it reads: down the page, and left to
      // right along a line.
      QWidget* previous = nullptr;
      int fields = 0;
      // The focus chain is a ring through the whole window, so the walk ends as soon as it comes
      // back to the page or leaves it.
      for (QWidget* at = w->nextInFocusChain(); at && at != w && w->isAncestorOf(at); at = at->nextInFocusChain()) {
        if (!at->isVisible() || !at->isEnabled() || !(at->focusPolicy() & Qt::TabFocus)) continue;
        if (qobject_cast<QComboBox*>(at->parentWidget())) continue;
        ++fields;
        if (previous) {
          const QRect a(previous->mapTo(w, QPoint(0, 0)), previous->size());
          const QRect b(at->mapTo(w, QPoint(0, 0)), at->size());
          // Two fields share a line when the centre of the next lies within the height of the
          // previous. With the previous from 10 to 30, a centre at 20 must be further right, while
          // one at 45 is a new line and its top must be lower.
          const bool sameLine = b.center().y() >= a.top() && b.center().y() <= a.bottom();
          EXPECT_TRUE(sameLine ? b.left() > a.left() : b.top() > a.top())
              << name << ": " << previous->objectName().toStdString() << " then " << at->objectName().toStdString();
        }
        previous = at;
      }
      // The About page is let off, as it may have nothing to tab to; on the other pages an empty
      // walk would mean that the order was not tested.
      if (page != ConfigSheetModel::kAboutPage) {
        EXPECT_GT(fields, 0) << name;
      }
    }
    const QString shots = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
    // Pictures of every page to look at, in the palette in use and a dark one.
    if (!shots.isEmpty()) {
      // Page 0 gives config-0.png and config-0-dark.png. The dark palette stays on the sheet, so
      // the pictures come after the checks.
      for (const char* look : {"", "-dark"}) {
        if (*look) sheet.setPalette(QPalette(QColor(0x30, 0x30, 0x30), QColor(0x25, 0x25, 0x25)));
        for (int page = 0; page < sheet.Tabs()->count(); ++page) {
          sheet.Tabs()->setCurrentIndex(page);
          QApplication::processEvents();
          sheet.grab().save(QString("%1/config-%2%3.png").arg(shots).arg(page).arg(look));
        }
      }
    }
  });
}

}  // namespace
