// A certificate the SMTP session refused is asked about at the user's next
// Post Queued or Connect, as a news server's is; Yes pins it in the
// configuration, and the question is a plain Yes/No box a user can read.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <iterator>

#include "comm/CertificateTrust.h"
#include "comm/OutboxLink.h"
#include "tests/ui/PluggedFrameFixture.h"
#include "ui/CommandRegistry.h"
#include "ui/Menus.h"
#include "ui/QtUiHost.h"

namespace {

// One per test: a certificate answered once is not asked about again in the process.
const char* const kFingerprint =
    "60:89:EE:45:DA:55:3E:40:4B:1C:36:A2:32:03:2F:7F:DB:FB:4C:67:C6:0D:D2:D3:0A:7B:86:9D:76:38:9F:7C";
const char* const kOtherFingerprint =
    "AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99";

// Plays the part of the SMTP session: it files a refusal with the process-wide
// RefusedCertificates() and needs no connection. Nothing is asked here; the question comes later,
// from a command or from AskPending.
void ReportSmtpRefusal(const char* fingerprint) {
  platform::TlsPeer peer;
  peer.subject = "CN=mail.example.com";
  peer.issuer = "CN=mail.example.com";
  peer.notAfter = "2027-12-24 21:00:00 UTC";
  peer.sha256 = fingerprint;
  RefusedCertificates().Report(kEmailDestination, "mail.example.com:465",
                               "TLS certificate refused: self-signed certificate; subject CN=mail.example.com; "
                               "SHA-256 " + std::string(fingerprint),
                               peer);
}

// A pin of nothing but zero bytes comes back as an empty string. Any other goes through
// NormalFingerprint, as the expected value does, so both sides of a comparison have the same form.
std::string SmtpPin(const CConfig& config) {
  const auto& pin = config.Record().SmtpPinnedSha256;
  if (std::all_of(std::begin(pin), std::end(pin), [](std::uint8_t b) { return b == 0; })) return {};
  return platform::NormalFingerprint(platform::FormatFingerprint(pin));
}

using CertificateQuestion = PluggedFrameTest;

TEST_F(CertificateQuestion, PostQueuedAsksOnceAboutARefusedSmtpCertificateAndYesPinsIt) {
  ReportSmtpRefusal(kFingerprint);
  // The answer has to be queued before the command runs, because the box is raised and answered
  // inside Run.
  ui.host.QueueBoxAnswer(platform::IdYes);
  ASSERT_TRUE(frame->Commands().Run(ui::kCmdPostQueued));
  int asked = 0;
  // Matching texts are counted rather than the size of the list, so another question raised by the
  // command does not upset the result.
  for (const auto& a : ui.host.asked)
    if (a.text.find("The certificate of SMTP server mail.example.com:465 was refused.") != std::string::npos) ++asked;
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(SmtpPin(core->Config()), platform::NormalFingerprint(kFingerprint));
  // Saved at once: a configuration read anew has it.
  CConfig reread;
  EXPECT_EQ(SmtpPin(reread), platform::NormalFingerprint(kFingerprint));

  // The same certificate is not asked about again.
  ReportSmtpRefusal(kFingerprint);
  // The first question is still in the list, so the loop starts at the count taken before Connect.
  const std::size_t before = Asked();
  ASSERT_TRUE(frame->Commands().Run(ui::kCmdConnect));
  for (std::size_t i = before; i < ui.host.asked.size(); ++i)
    EXPECT_EQ(ui.host.asked[i].text.find("certificate"), std::string::npos) << ui.host.asked[i].text;
}

TEST_F(CertificateQuestion, TheQuestionIsAYesNoBoxWithNamedButtons) {
  ReportSmtpRefusal(kOtherFingerprint);
  ui::QtUiHost real;
  // With the real host in place the question opens an actual QMessageBox instead of being answered
  // from the queue.
  platform::SetUiHost(&real);
  bool seen = false;
  // Queued before AskPending, which blocks in the box's own event loop; the timer fires inside
  // that loop, when the box is already up.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      ADD_FAILURE() << "no message box";
      // Some other modal widget is closed, since AskPending could otherwise wait on it for good.
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
      return;
    }
    seen = true;
    EXPECT_NE(box->text().indexOf("SHA-256: " + QString(kOtherFingerprint)), -1);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    QStringList names;
    for (QAbstractButton* b : box->buttons())
      if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b)) names << a->text(QAccessible::Name);
    // Sorted because the order of the buttons differs between platforms.
    names.sort();
    EXPECT_EQ(names, (QStringList{"No", "Yes"}));
    const QImage shot = box->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    if (!qEnvironmentVariableIsEmpty("QUORVEL_SCREENSHOT_DIR"))
      shot.save(qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR") + "/smtp-certificate-question.png");
    // The click ends the box's event loop and lets AskPending return.
    box->button(QMessageBox::Yes)->click();
  });
  EXPECT_EQ(RefusedCertificates().AskPending(core->Servers(), core->Config()), 1);
  // The real host is a local object, so the fixture's host must be put back before it goes out of
  // scope.
  platform::SetUiHost(&host);
  EXPECT_TRUE(seen);
  EXPECT_EQ(SmtpPin(core->Config()), platform::NormalFingerprint(kOtherFingerprint));
}

}  // namespace
