/*
 * Exercises the configuration sheet's model without a window. A ConfigSheetModel takes the values
 * of a CONFIG into per-page groups of text and switches, the tests edit those groups, and Ok()
 * either writes them to the working copy or refuses, naming a page and a field and leaving a
 * message in ui.host.asked. Some tests build the model over a local copy. Others install a lambda
 * with CConfig::SetSheet and call EditConfig, which hands it a copy and takes that copy into the
 * live record when the lambda returns IdOk.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "foundation/Config.h"
#include "foundation/ConfigSheetModel.h"
#include "foundation/RecordText.h"
#include "foundation/Utils.h"
#include "platform/SecretStore.h"
#include "servers/ProxyModes.h"
#include "tests/foundation/ConfigFixture.h"

namespace {

using Model = ConfigSheetModel;

// 32 byte values of two hex digits each, joined by 31 colons: 64 + 31 = 95 characters. It runs
// from 00 to ff twice, so a misplaced byte shows up in the checks of bytes 0, 1 and 31.
constexpr const char* kPinWithColons =
    "00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff:00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff";

// A configured record in a fresh data directory, and sheets over copies of it.
class SheetModel : public ConfigDirTest {
protected:
  void SetUp() override {
    ConfigDirTest::SetUp();
    config = std::make_unique<CConfig>();
    SetTheConfig(config.get());
    MakeConfigured(*config);
    // An ASSERT in MakeConfigured returns from that helper alone, so its failure has to be asked
    // for here.
    if (HasFatalFailure()) return;
    ui.host.asked.clear();
  }
  // Undoes SetUp from the outside in. The installed sheet may be a lambda that refers to locals of
  // the finished test, so it is taken out first; the registered pointer is cleared before the
  // object behind it is destroyed, and the base class clears up last.
  void TearDown() override {
    CConfig::SetSheet(nullptr);
    SetTheConfig(nullptr);
    config.reset();
    ConfigDirTest::TearDown();
  }

  // Drive numbers count from A: as 1, so 3 to 5 are C: to E:, and 0 stands for no drive. Any other
  // number in the record, such as 9, is a drive this setup does not have.
  static Model::Setup TestSetup(bool lineCanBePolled = false) {
    return {ProxyProtocolList(), {{0, "---"}, {3, "C:"}, {4, "D:"}, {5, "E:"}}, lineCanBePolled};
  }
  std::string LastMessage() const { return ui.host.asked.empty() ? std::string() : ui.host.asked.back().text; }

  std::unique_ptr<CConfig> config;
};

TEST_F(SheetModel, FieldLimitsAndMessages) {
  // One edit and its expected outcome. Many of the numbers lie on both sides of a limit, such as 2
  // and 3 or 64 and 65 for the sessions; " 64 " shows that blanks around a number are accepted.
  // The delay cases also set a port and a line that can be polled, because otherwise the carrier
  // group is off and the delay is not checked.
  struct Case {
    const char* what;
    std::function<void(Model&)> edit;
    bool accepted;
    int page;             // where a refusal leaves the sheet
    const char* field;
    const char* message;  // null: none checked
    bool lineCanBePolled = false;
  };
  // One character over the 78 that the name field takes. The table's proxy password is built with
  // an explicit length of 4, since a plain literal would end at its null after pw.
  const std::string long79(79, 'x');
  const Case cases[] = {
      {"sessions 2", [](Model& m) { m.comm.maxSessions = "2"; }, false, Model::kCommPage, "maxSessions",
       "Please enter an integer between 3 and 64."},
      {"sessions 3", [](Model& m) { m.comm.maxSessions = "3"; }, true, 0, "", nullptr},
      {"sessions 64", [](Model& m) { m.comm.maxSessions = " 64 "; }, true, 0, "", nullptr},
      {"sessions 65", [](Model& m) { m.comm.maxSessions = "65"; }, false, Model::kCommPage, "maxSessions",
       "Please enter an integer between 3 and 64."},
      {"sessions text", [](Model& m) { m.comm.maxSessions = "six"; }, false, Model::kCommPage, "maxSessions",
       "Please enter an integer between 3 and 64."},
      {"log 99", [](Model& m) { m.status.statusLogLines = "99"; }, false, Model::kStatusPage, "statusLogLines",
       "Please enter an integer between 100 and 3000."},
      {"log 100", [](Model& m) { m.status.statusLogLines = "100"; }, true, 0, "", nullptr},
      {"log 3000", [](Model& m) { m.status.statusLogLines = "3000"; }, true, 0, "", nullptr},
      {"log 3001", [](Model& m) { m.status.statusLogLines = "3001"; }, false, Model::kStatusPage, "statusLogLines",
       "Please enter an integer between 100 and 3000."},
      {"delay 4", [](Model& m) { m.comm.commPort = "1"; m.comm.dcdDelay = "4"; }, false, Model::kCommPage,
       "dcdDelay", "Please enter an integer between 5 and 300.", true},
      {"delay 5", [](Model& m) { m.comm.commPort = "1"; m.comm.dcdDelay = "5"; }, true, 0, "", nullptr, true},
      {"delay 300", [](Model& m) { m.comm.commPort = "1"; m.comm.dcdDelay = "300"; }, true, 0, "", nullptr, true},
      {"delay 301", [](Model& m) { m.comm.commPort = "1"; m.comm.dcdDelay = "301"; }, false, Model::kCommPage,
       "dcdDelay", "Please enter an integer between 5 and 300.", true},
      {"comm port 5", [](Model& m) { m.comm.commPort = "5"; }, false, Model::kCommPage, "commPort",
       "Please enter an integer between 0 and 4.", true},
      {"crossposts 32768", [](Model& m) { m.filters.limit2 = "32768"; }, false, Model::kFiltersPage, "limit2",
       "Please enter an integer between 0 and 32767."},
      {"crossposts 0", [](Model& m) { m.filters.limit1 = "0"; }, true, 0, "", nullptr},
      {"proxy port", [](Model& m) { m.comm.proxyPort = "65536"; }, false, Model::kCommPage, "proxyPort",
       "Please enter an integer between 0 and 65535."},
      {"file number 0", [](Model& m) { m.files.nextFileNumber = "0"; }, false, Model::kFilesPage,
       "nextFileNumber", "Please enter an integer between 1 and 9999999."},
      {"no address", [](Model& m) { m.email.emailAddress = "me.example.org"; }, false, Model::kEmailPage,
       "emailAddress", "invalid email address - name@domain"},
      {"address and name", [](Model& m) { m.email.emailAddress = "me@example.org Me"; }, false,
       Model::kEmailPage, "emailAddress", "invalid email address - name@domain"},
      {"digit labels", [](Model& m) { m.email.emailAddress = "12345@163.com"; }, true, 0, "", nullptr},
      {"empty address", [](Model& m) { m.email.emailAddress = ""; }, true, 0, "", nullptr},
      {"reply-to mailbox", [](Model& m) { m.email.replyTo = "Me <me@example.org>"; }, true, 0, "", nullptr},
      {"reply-to bad", [](Model& m) { m.email.replyTo = "me at example"; }, false, Model::kEmailPage, "replyTo",
       "invalid email address - name@domain"},
      {"name 78", [](Model& m) { m.email.fullName = std::string(78, 'n'); }, true, 0, "", nullptr},
      {"name 79", [&](Model& m) { m.email.fullName = long79; }, false, Model::kEmailPage, "fullName",
       "Please enter no more than 78 characters."},
      {"name CR LF", [](Model& m) { m.email.fullName = "Me\r\nBcc: x@y"; }, false, Model::kEmailPage,
       "fullName", "Please enter no control characters."},
      {"proxy user", [](Model& m) { m.comm.proxyUser = "me\rQUIT"; }, false, Model::kCommPage, "proxyUser",
       "Please enter no control characters."},
      {"proxy pass", [](Model& m) { m.comm.proxyPassword = std::string("pw\0x", 4); }, false, Model::kCommPage,
       "proxyPassword", "Please enter no control characters."},
      {"proxy host", [](Model& m) { m.comm.proxyHost = std::string(64, 'h'); }, false, Model::kCommPage,
       "proxyHost", "Please enter no more than 63 characters."},
      {"path 80", [](Model& m) { m.files.binaryDecode = std::string(80, 'd'); }, false, Model::kFilesPage,
       "binaryDecode", "Please enter no more than 79 characters."},
      {"zone", [](Model& m) { m.misc.timeZone = "EUROPE/X"; }, false, Model::kMiscPage, "timeZone",
       "Please enter no more than 7 characters."},
      {"lines per post", [](Model& m) { m.posting.linesPerPost = "0"; }, false, Model::kPostingPage,
       "linesPerPost", "Please enter an integer between 1 and 2147483647."},
      {"hex", [](Model& m) { m.misc.instance = "XYZ"; }, false, Model::kMiscPage, "instance", "invalid hex data"},
      {"pin short", [](Model& m) { m.email.smtpPinnedSha256 = "AB:CD"; }, false, Model::kEmailPage,
       "smtpPinnedSha256", kInvalidPinMessage},
      {"pin not hex", [](Model& m) { m.email.smtpPinnedSha256 = std::string(64, 'g'); }, false, Model::kEmailPage,
       "smtpPinnedSha256", kInvalidPinMessage},
      {"pin with colons", [](Model& m) { m.email.smtpPinnedSha256 = kPinWithColons; }, true, 0, "", nullptr},
      {"no pin", [](Model& m) { m.email.smtpPinnedSha256 = "  "; }, true, 0, "", nullptr},
  };
  for (const Case& k : cases) {
    CONFIG copy = config->Record();
    Model model(copy, config->Record(), TestSetup(k.lineCanBePolled));
    // No case expects a refusal on the About page, so CurrentPage() matches below only if Ok() has
    // moved the sheet there.
    ASSERT_TRUE(model.SelectPage(Model::kAboutPage));
    k.edit(model);
    ui.host.asked.clear();
    EXPECT_EQ(model.Ok(), k.accepted) << k.what;
    if (k.accepted) {
      EXPECT_TRUE(ui.host.asked.empty()) << k.what << ": " << LastMessage();
      continue;
    }
    EXPECT_EQ(model.CurrentPage(), k.page) << k.what;
    EXPECT_EQ(model.FocusField(), k.field) << k.what;
    if (k.message) {
      EXPECT_EQ(LastMessage(), k.message) << k.what;
    }
  }
}

TEST_F(SheetModel, AcceptedValuesReachTheCopy) {
  CONFIG copy = config->Record();
  // The line can be polled here; otherwise the port would be written as 0 and the delay left
  // alone.
  Model model(copy, config->Record(), TestSetup(true));
  model.comm.maxSessions = "64";
  model.comm.commPort = "2";
  model.comm.dcdDelay = "300";
  model.status.statusLogLines = "3000";
  // The blanks around the address are dropped before it is stored, and a domain label made of
  // digits is accepted.
  model.email.emailAddress = " user@163.com ";
  model.posting.binaryMode = 1;
  model.posting.linesPerPost = "5000";
  model.filters.kill1 = false;
  model.filters.limit1 = "12";
  model.controls.hour24 = true;
  model.misc.timeZone = "CET";
  ASSERT_TRUE(model.Ok());
  EXPECT_EQ(copy.MaxSessions, 64);
  EXPECT_EQ(copy.CommPort, 2);
  EXPECT_EQ(copy.DcdReconnectDelay, 300);
  EXPECT_EQ(copy.StatusLogLines, 3000);
  EXPECT_EQ(FieldText(copy.EmailAddress), "user@163.com");
  EXPECT_EQ(copy.BinaryPostMode, 1);
  EXPECT_EQ(copy.LinesPerPost, 5000);
  // Turning kill1 off clears its flag bit, but the limit beside it is still stored: 12 stays 12.
  EXPECT_FALSE(copy.CommFlags & kCommKillCrosspost1);
  EXPECT_EQ(copy.CrosspostLimit1, 12);
  EXPECT_TRUE(copy.CommFlags & kComm24Hour);
  EXPECT_EQ(FieldText(copy.TimeZone), "CET");
}

TEST_F(SheetModel, SmtpEncryptionAndTrustedCertificateGoToTheRecordAndBack) {
  CONFIG copy = config->Record();
  {
    Model model(copy, config->Record(), TestSetup());
    EXPECT_EQ(model.email.smtpTlsMode, 0);
    EXPECT_EQ(model.email.smtpPinnedSha256, "");
    model.email.smtpTlsMode = 2;
    model.email.smtpPinnedSha256 = kPinWithColons;
    ASSERT_TRUE(model.Ok());
  }
  EXPECT_EQ(copy.SmtpTlsMode, 2);
  // The colons are skipped and two digits make one byte: 00 gives 0x00, 11 gives 0x11 and the
  // final ff gives 0xFF at index 31.
  EXPECT_EQ(copy.SmtpPinnedSha256[0], 0x00);
  EXPECT_EQ(copy.SmtpPinnedSha256[1], 0x11);
  EXPECT_EQ(copy.SmtpPinnedSha256[31], 0xFF);
  {
    // Shown again as the fingerprint's plain digits; an emptied field removes the pin.
    Model model(copy, copy, TestSetup());
    EXPECT_EQ(model.email.smtpTlsMode, 2);
    EXPECT_EQ(model.email.smtpPinnedSha256, "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF");
    model.email.smtpTlsMode = 1;
    model.email.smtpPinnedSha256.clear();
    ASSERT_TRUE(model.Ok());
  }
  EXPECT_EQ(copy.SmtpTlsMode, 1);
  for (std::uint8_t b : copy.SmtpPinnedSha256) EXPECT_EQ(b, 0);
  // A mode no sheet writes reads as none.
  copy.SmtpTlsMode = 7;
  Model odd(copy, copy, TestSetup());
  EXPECT_EQ(odd.email.smtpTlsMode, 0);
}

TEST_F(SheetModel, ALineThatCannotBePolledShowsPortZeroAndKeepsTheCarrierGroupOff) {
  config->Record().CommPort = 3;
  config->Record().DcdReconnectDelay = 1000;  // out of range, and out of the user's reach
  CONFIG copy = config->Record();
  Model model(copy, config->Record(), TestSetup(false));
  EXPECT_EQ(model.comm.commPort, "0");
  EXPECT_TRUE(model.comm.CommPortReadOnly());
  EXPECT_FALSE(model.comm.CarrierGroupEnabled());
  model.comm.commPort = "2";  // typed through a read-only field anyway
  EXPECT_FALSE(model.comm.CarrierGroupEnabled());
  // 1000 is outside 5 to 300, yet Ok() passes: with the carrier group off the delay is neither
  // checked nor rewritten. The port is written as 0, although 3 was stored and 2 typed.
  ASSERT_TRUE(model.Ok());
  EXPECT_EQ(copy.CommPort, 0);
  EXPECT_EQ(copy.DcdReconnectDelay, 1000);

  CONFIG polled = config->Record();
  Model withLine(polled, config->Record(), TestSetup(true));
  EXPECT_EQ(withLine.comm.commPort, "3");
  EXPECT_TRUE(withLine.comm.CarrierGroupEnabled());
  withLine.comm.commPort = "0";
  EXPECT_FALSE(withLine.comm.CarrierGroupEnabled());
}

TEST_F(SheetModel, LeavingAPageChecksIt) {
  CONFIG copy = config->Record();
  Model model(copy, config->Record(), TestSetup());
  ASSERT_TRUE(model.SelectPage(Model::kCommPage));
  model.comm.maxSessions = "2";
  // A page with a refused field cannot be left: the sheet stays where it was and the focus goes to
  // the field.
  EXPECT_FALSE(model.SelectPage(Model::kFiltersPage));
  EXPECT_EQ(model.CurrentPage(), Model::kCommPage);
  EXPECT_EQ(model.FocusField(), "maxSessions");
  model.comm.maxSessions = "8";
  EXPECT_TRUE(model.SelectPage(Model::kFiltersPage));
  EXPECT_EQ(Model::PageOfShortcut('t'), Model::kFiltersPage);
  EXPECT_EQ(Model::PageOfShortcut('O'), Model::kCommPage);
  EXPECT_EQ(Model::PageOfShortcut('x'), -1);
  EXPECT_STREQ(Model::PageCaption(Model::kControlsPage), "Contro(l)s");
}

TEST_F(SheetModel, ProxyOnByDefaultNeedsAProtocol) {
  CONFIG copy = config->Record();
  Model model(copy, config->Record(), TestSetup());
  model.comm.proxyByDefault = true;
  // Switched on, but with protocol 0, none chosen; Ok() must refuse and go to the page with the
  // choice.
  model.comm.proxyProtocol = 0;
  EXPECT_FALSE(model.Ok());
  EXPECT_EQ(model.CurrentPage(), Model::kCommPage);
  ASSERT_FALSE(ui.host.asked.empty());
  EXPECT_EQ(ui.host.asked.back().code, 0x410019);
  EXPECT_EQ(ui.host.asked.back().caption, "Proxy connection enabled, but mode not selected");
  model.ChooseProxyProtocol(kProxySocks5);
  EXPECT_TRUE(model.Ok());
  EXPECT_EQ(copy.ProxyMode, kProxySocks5);
  EXPECT_TRUE(copy.ProxyFlags & kProxyByDefault);
}

TEST_F(SheetModel, ChoosingAProtocolFillsPortAndAnonymousLogin) {
  CONFIG copy = config->Record();
  Model model(copy, config->Record(), TestSetup());
  model.email.emailAddress = "typed@example.org";  // the stored address is used, not the page's
  model.ChooseProxyProtocol(kProxySocks5);
  EXPECT_EQ(model.comm.proxyPort, "1080");
  EXPECT_EQ(model.comm.proxyUser, "anonymous");
  EXPECT_EQ(model.comm.proxyPassword, "me@example.org");
  // Choosing none puts the port back to 0 but leaves the login that was filled in.
  model.ChooseProxyProtocol(kProxyNone);
  EXPECT_EQ(model.comm.proxyPort, "0");
  EXPECT_EQ(model.comm.proxyUser, "anonymous");
  EXPECT_EQ(model.comm.proxyPassword, "me@example.org");
  model.comm.proxyUser = "joe";
  model.comm.proxyPassword = "pw";
  // A login that is already there is not replaced, so joe and pw survive the change of protocol.
  model.ChooseProxyProtocol(kProxySocks4);
  EXPECT_EQ(model.comm.proxyUser, "joe");
  EXPECT_EQ(model.comm.proxyPassword, "pw");
}

TEST_F(SheetModel, TheProxyPasswordGoesToTheSecretStoreOnly) {
  const std::string secret = "s3cret-Proxy-pw";
  // EditConfig calls this lambda in place of a sheet on screen. Its return value decides what
  // happens to the copy: IdOk takes it over, IdCancel drops it.
  CConfig::SetSheet([&](CONFIG& copy) {
    Model model(copy, config->Record(), TestSetup());
    model.ChooseProxyProtocol(kProxySocks5);
    model.comm.proxyUser = "joe";
    model.comm.proxyPassword = secret;
    return model.Ok() ? int(platform::IdOk) : int(platform::IdCancel);
  });
  ASSERT_EQ(config->EditConfig(), platform::IdOk);
  EXPECT_TRUE(FilesContaining(root.path() + "/data", QByteArray::fromStdString(secret)).isEmpty());
  std::string back;
  ASSERT_TRUE(config->GetProxyPassword(back));
  EXPECT_EQ(back, secret);

  // The next sheet shows it; leaving it alone keeps the same reference.
  const std::string reference = FieldText(config->Record().ProxyPassword);
  CConfig::SetSheet([&](CONFIG& copy) {
    Model model(copy, config->Record(), TestSetup());
    EXPECT_EQ(model.comm.proxyPassword, secret);
    model.comm.maxSessions = "9";
    return model.Ok() ? int(platform::IdOk) : int(platform::IdCancel);
  });
  ASSERT_EQ(config->EditConfig(), platform::IdOk);
  // Another field changed, but the password did not, so the secret is not stored a second time
  // under a new reference.
  EXPECT_EQ(FieldText(config->Record().ProxyPassword), reference);

  // Defaults empties it and the old secret is dropped.
  CConfig::SetSheet([&](CONFIG& copy) {
    Model model(copy, config->Record(), TestSetup());
    model.Defaults();
    EXPECT_EQ(model.comm.proxyPassword, "");
    return model.Ok() ? int(platform::IdOk) : int(platform::IdCancel);
  });
  ASSERT_EQ(config->EditConfig(), platform::IdOk);
  EXPECT_EQ(config->Record().ProxyPassword[0], 0);
  // Emptying the field is not enough; the store must have forgotten the entry behind the saved
  // reference too.
  EXPECT_FALSE(platform::LookupSecret(reference, back));
}

TEST_F(SheetModel, DefaultsThenCancelLeavesTheRecordByteIdentical) {
  const QByteArray before = ReadAll("CONFIGS.DAT");
  const CONFIG record = config->Record();
  CConfig::SetSheet([&](CONFIG& copy) {
    Model model(copy, config->Record(), TestSetup());
    model.Defaults();
    model.email.fullName = "Changed";
    // The edits stay in the model: without Ok() the copy is not written, and IdCancel would drop
    // it anyway.
    return int(platform::IdCancel);
  });
  EXPECT_EQ(config->EditConfig(), platform::IdCancel);
  EXPECT_EQ(ReadAll("CONFIGS.DAT"), before);
  EXPECT_EQ(std::memcmp(&record, &config->Record(), sizeof record), 0);
}

TEST_F(SheetModel, DefaultsKeepTheInstanceAndNeverRewindTheFileNumber) {
  config->Record().NextFileNumber = 500;
  const std::uint32_t instance = config->Record().InstanceNumber;
  // Slots count from 1 and the array from 0. 777 is a mark to see that Defaults leaves the
  // placements alone.
  config->Record().WindowPlacement[kSlotOutbox - 1].right = 777;
  CConfig::SetSheet([&](CONFIG& copy) {
    Model model(copy, config->Record(), TestSetup());
    model.Defaults();
    EXPECT_EQ(model.files.nextFileNumber, "500");
    EXPECT_EQ(model.misc.instanceId, FormatKey(instance));
    EXPECT_EQ(model.email.emailAddress, "");
    EXPECT_EQ(model.email.smtpServer, "mail");
    // Work goes on while the sheet is up.
    config->AllocateFileNumber();
    // The live record hands out 500 and 501 and then stands at 502, while the sheet still shows
    // 500.
    config->AllocateFileNumber();
    return model.Ok() ? int(platform::IdOk) : int(platform::IdCancel);
  });
  ASSERT_EQ(config->EditConfig(), platform::IdOk);
  const CONFIG& r = config->Record();
  EXPECT_EQ(r.InstanceNumber, instance);
  // Taking over the sheet's 500 would hand out two numbers a second time, so the higher live value
  // 502 wins.
  EXPECT_EQ(r.NextFileNumber, 502);
  EXPECT_EQ(r.EmailAddress[0], 0);
  EXPECT_EQ(FieldText(r.SmtpServer), "mail");
  EXPECT_EQ(r.MaxSessions, 6);
  EXPECT_EQ(r.DiskWatch[0], 3);
  EXPECT_EQ(r.DiskWatch[1], 4);
  EXPECT_EQ(r.SaveArticleFlags, kSaveArticleDefaults);

  // Reloaded, the placements and the disk rows are as the sheet left them.
  config.reset();
  config = std::make_unique<CConfig>();
  SetTheConfig(config.get());
  EXPECT_EQ(config->Record().WindowPlacement[kSlotOutbox - 1].right, 777);
  EXPECT_EQ(config->Record().DiskWatch[0], 3);
  EXPECT_EQ(config->Record().DiskWatch[1], 4);
  EXPECT_EQ(config->Record().DiskWatch[2], 0);
  EXPECT_EQ(config->Record().NextFileNumber, 502);

  // An empty identity makes the next GetConfig(1) ask for it.
  ui.host.QueueConfirmReply({0, false});
  // Defaults emptied the e-mail address, so the call asks the user. The queued reply answers it,
  // and without an identity the caller gets null.
  EXPECT_EQ(config->GetConfig(1), nullptr);
  ASSERT_FALSE(ui.host.asked.empty());
  EXPECT_EQ(ui.host.asked.back().code, 0x4400B3);
}

TEST_F(SheetModel, RestoreShowsTheOpeningValuesOnEveryPage) {
  CONFIG copy = config->Record();
  Model model(copy, config->Record(), TestSetup());
  model.email.fullName = "Someone Else";
  // 2 and 5 lie below the limits for these fields. Restore must replace them without checking them
  // first.
  model.comm.maxSessions = "2";
  model.status.statusLogLines = "5";
  model.posting.quotePrefix = "| ";
  model.controls.scrollingTabs = !model.controls.scrollingTabs;
  model.Defaults();
  model.Restore();
  EXPECT_EQ(model.email.emailAddress, "me@example.org");
  EXPECT_EQ(model.email.fullName, "");
  EXPECT_EQ(model.comm.maxSessions, "6");
  EXPECT_EQ(model.status.statusLogLines, "100");
  EXPECT_EQ(model.posting.quotePrefix, "> ");
  EXPECT_EQ(model.controls.scrollingTabs, (config->Record().Flags & kCfgScrollingTabs) != 0);
  // Edits, Defaults and Restore all work on the model's own fields; the copy is written by Ok(),
  // which is not called here.
  EXPECT_EQ(std::memcmp(&copy, &config->Record(), sizeof copy), 0);
}

TEST_F(SheetModel, AFirstStartShowsTheDefaultsAndEndsTheNeed) {
  // The record and its backup are both removed, so the new object finds no stored configuration
  // and starts as on a first run. The old object goes first.
  config.reset();
  QFile::remove("CONFIGS.DAT");
  QFile::remove("CONFIGS.BAK");
  config = std::make_unique<CConfig>();
  SetTheConfig(config.get());
  ASSERT_TRUE(config->IsConfigurationNeeded());
  CConfig::SetSheet([&](CONFIG& copy) {
    // Defaults() is not called; the model shows the defaults by itself while the record still
    // needs configuring.
    Model model(copy, config->Record(), TestSetup());
    EXPECT_EQ(model.CurrentPage(), Model::kEmailPage);
    EXPECT_EQ(model.FocusField(), "emailAddress");
    EXPECT_EQ(model.email.smtpServer, "mail");
    EXPECT_EQ(model.comm.maxSessions, "6");
    EXPECT_EQ(model.posting.quotePrefix, "> ");
    model.email.emailAddress = "new@example.org";
    return model.Ok() ? int(platform::IdOk) : int(platform::IdCancel);
  });
  ASSERT_NE(config->GetConfig(0), nullptr);
  EXPECT_FALSE(config->IsConfigurationNeeded());
  // Read from the file, not from memory: the result must already be saved. The flags lie at offset
  // 8 and the address at 600, 80 bytes long.
  const QByteArray stored = ReadAll("CONFIGS.DAT");
  EXPECT_TRUE(Get32(stored, 8) & kCfgDefaultsApplied);
  EXPECT_FALSE(Get32(stored, 8) & kCfgConfigurationNeeded);
  EXPECT_EQ(GetText(stored, 600, 80), "new@example.org");
}

TEST_F(SheetModel, DiskRowsKeepADriveInOneRow) {
  // Each byte holds a drive number with 0x80 added for stop when full, so D: with the stop is
  // 0x84.
  config->Record().DiskWatch[0] = 4 | 0x80;  // D:, stop when full
  config->Record().DiskWatch[1] = 3;
  config->Record().DiskWatch[2] = 9;         // I: is not there
  CONFIG copy = config->Record();
  Model model(copy, config->Record(), TestSetup());
  // Showing the page checks the rows against the drives of the setup. Drive 9 is not among them,
  // so row 2 becomes -1 with nothing to stop for.
  model.PageShown(Model::kStatusPage);
  EXPECT_EQ(model.status.rows[2].drive, -1);
  EXPECT_FALSE(model.status.StopEnabled(2));
  EXPECT_TRUE(model.status.StopEnabled(0));
  // Row 0 had D: with the stop set. Choosing D: in row 3 empties row 0 and clears its stop as
  // well, so the drive stands in one row.
  model.status.ChooseDrive(3, 4);
  EXPECT_EQ(model.status.rows[0].drive, 0);
  EXPECT_FALSE(model.status.rows[0].stop);
  EXPECT_FALSE(model.status.StopEnabled(0));
  model.status.rows[3].stop = true;
  ASSERT_TRUE(model.Ok());
  // Row by row: 0 gave up D:, 1 still has C:, 2 lost the missing drive, 3 has D: with the stop set
  // anew.
  const std::uint8_t expected[8] = {0, 3, 0, 4 | 0x80, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(copy.DiskWatch, expected, 8), 0);

  // A page never shown keeps its rows, available or not.
  CONFIG unseen = config->Record();
  // Here PageShown is not called, so Ok() keeps drive 9 although the setup does not offer it.
  Model quiet(unseen, config->Record(), TestSetup());
  ASSERT_TRUE(quiet.Ok());
  EXPECT_EQ(unseen.DiskWatch[2], 9);
}

TEST_F(SheetModel, EnablingRules) {
  CONFIG copy = config->Record();
  Model model(copy, config->Record(), TestSetup());
  // Mode 0 turns the lines-per-post field off and mode 1 turns it on; the answer follows the
  // current value, with no Ok() in between.
  model.posting.binaryMode = 0;
  EXPECT_FALSE(model.posting.LinesPerPostEnabled());
  model.posting.binaryMode = 1;
  EXPECT_TRUE(model.posting.LinesPerPostEnabled());
}

}  // namespace
