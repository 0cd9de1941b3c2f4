/*
 * Runs an aiosmtpd server in a Python child process and reads back the mail it stored. Start
 * writes the embedded script to a temporary directory and launches it; the script saves each
 * message as numbered files, which Messages loads in the same order. The two processes share only
 * that directory and the child's standard streams: a first line of output reports readiness, and
 * the end of its input tells it to stop.
 */
#include "tests/support/SmtpPeer.h"

#include <QDir>
#include <QFile>

#include "tests/support/RealPeers.h"

namespace testpeers {
namespace {

const char* const kPython = "/usr/bin/python3";

// Arguments are the port, the output directory and, for TLS, mode, certificate and key. The number
// of .data files present is the next message's number, so the first is 0. The .rcpt file is
// written first, so a .data file implies its recipients are there.
const char* const kScript = R"(
import sys, os, ssl
from aiosmtpd.controller import Controller
out = sys.argv[2]
mode = sys.argv[3] if len(sys.argv) > 3 else "plain"
tls = {}
if mode != "plain":
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(sys.argv[4], sys.argv[5])
    tls = dict(tls_context=ctx, require_starttls=True) if mode == "starttls" else dict(ssl_context=ctx)
class Keep:
    async def handle_DATA(self, server, session, envelope):
        n = len([f for f in os.listdir(out) if f.endswith(".data")])
        with open(os.path.join(out, "%d.rcpt" % n), "w") as f: f.write("\n".join(envelope.rcpt_tos))
        with open(os.path.join(out, "%d.data" % n), "wb") as f: f.write(envelope.original_content)
        return "250 OK kept"
c = Controller(Keep(), hostname="127.0.0.1", port=int(sys.argv[1]), **tls)
c.start()
print("ready", flush=True)
sys.stdin.read()
c.stop()
)";

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

std::string SmtpPeerMissing() {
  // A Python that cannot be started gives a negative result, so it is reported here as well.
  if (QProcess::execute(kPython, {"-c", "import aiosmtpd"}) != 0)
    return "aiosmtpd is not installed (scripts/setup.sh --test installs python3-aiosmtpd)";
  return {};
}

// Closing the child's input ends its read(), after which it stops the server and exits; it is
// killed only if that takes over 10 seconds.
SmtpPeer::~SmtpPeer() {
  if (process.state() == QProcess::NotRunning) return;
  process.closeWriteChannel();
  if (!process.waitForFinished(10000)) process.kill();
}

bool SmtpPeer::Start(std::string& error, Tls tls, const std::string& cert, const std::string& key) {
  error = SmtpPeerMissing();
  if (!error.empty()) return false;
  QFile script(dir.filePath("peer.py"));
  if (!dir.isValid() || !script.open(QIODevice::WriteOnly) || script.write(kScript) < 0) {
    error = "cannot write the SMTP peer's script";
    return false;
  }
  // Closing flushes the buffered text, so that Python reads the full script.
  script.close();
  // The script lists this directory but does not create it.
  QDir(dir.path()).mkpath("mails");
  port = FreePort();
  QStringList args{script.fileName(), QString::number(port), dir.filePath("mails")};
  // Without these arguments the script falls back to its "plain" mode.
  if (tls != kPlain)
    args << (tls == kStartTls ? "starttls" : "smtps") << QString::fromStdString(cert) << QString::fromStdString(key);
  process.start(kPython, args);
  // "ready" is printed only after the controller has started, so output here means the port can be
  // used.
  if (!process.waitForReadyRead(20000)) {
    error = "the SMTP peer did not start: " + process.readAllStandardError().toStdString();
    return false;
  }
  return true;
}

std::vector<SmtpPeer::Message> SmtpPeer::Messages() const {
  std::vector<Message> messages;
  // Counts up from 0 and ends at the first number without a .data file.
  for (int n = 0; QFile::exists(dir.filePath(QString("mails/%1.data").arg(n))); ++n) {
    Message m;
    for (const QByteArray& r : ReadAll(dir.filePath(QString("mails/%1.rcpt").arg(n))).split('\n'))
      if (!r.isEmpty()) m.recipients.push_back(r.toStdString());
    m.data = ReadAll(dir.filePath(QString("mails/%1.data").arg(n))).toStdString();
    messages.push_back(std::move(m));
  }
  return messages;
}

}  // namespace testpeers
