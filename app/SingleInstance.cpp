/*
 * Decides whether this start becomes the running copy for a data directory or hands over to the
 * one already there. Claim alternates between trying the directory lock and sending an activation
 * request to its holder until one succeeds or the time runs out. Listen is the other end of that
 * exchange. Both derive the socket name from the working directory, so that must be set before
 * either runs and stay the same between them.
 */
#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

namespace {

constexpr int kRetryMs = 100;

}  // namespace

std::string SingleInstance::SocketPath(const QString& dataDirectory) {
  // The canonical path resolves links and "..", so two spellings of one directory meet at the same
  // socket. The directory must exist, or there is no canonical path to hash.
  const QString canonical = QDir(dataDirectory).canonicalPath();
  const QByteArray digest = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  return platform::RuntimeSocketPath("quorvel-" + digest.toStdString(), canonical.toStdString());
}

SingleInstance::Outcome SingleInstance::Claim(int answerTimeoutMs, QString& message) {
  const QString dataDir = QDir::currentPath();
  const std::string socket = SocketPath(dataDir);
  QElapsedTimer clock;
  clock.start();
  long holder = 0;
  for (;;) {
    std::string reason;
    switch (lock.Take(dataDir.toStdString(), holder, reason)) {
      case platform::DataDirLock::Taken: return Alone;
      case platform::DataDirLock::Failed: message = QString::fromStdString(reason); return Failed;
      case platform::DataDirLock::HeldElsewhere: break;
    }
    // The first copy may still be starting (its socket not yet open) or
    // ending (its lock about to go): ask again until the time is up.
    const qint64 left = answerTimeoutMs - clock.elapsed();
    // Checked after the lock, so even a timeout of 0 tries the lock once. This break leaves the
    // loop; the one in the switch leaves only the switch.
    if (left <= 0) break;
    std::string answer;
    // Each request may use up all the time that is left: 1200 ms into a limit of 5000 it gets
    // 3800. A failed request or an answer other than "1" leads to another round.
    if (platform::SendLocalRequest(socket, "Quorvel Activate", static_cast<int>(left), answer) && answer == "1")
      return RaisedFirst;
    QThread::msleep(kRetryMs);
  }
  message = QString("Quorvel is already running on the data directory %1%2, but it does not answer.\n"
                    "Wait until it has finished starting, or end it, and try again.")
                .arg(dataDir, holder > 0 ? QString(" (process %1)").arg(holder) : QString());
  return FirstSilent;
}

bool SingleInstance::Listen(std::function<void()> activate, std::function<unsigned()> instance) {
  return listener.Listen(SocketPath(QDir::currentPath()), [activate, instance](const std::string& request) {
    if (request == "Quorvel Activate") {
      // After the answer: a modal dialog of this copy may be running.
      QTimer::singleShot(0, activate);
      return std::string("1");
    }
    if (request == "Quorvel Instance") return std::to_string(instance());
    return std::string("0");
  });
}
