#pragma once
#include <QProcess>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace testpeers {

// Empty when the aiosmtpd peer can run here, else the reason it cannot.
std::string SmtpPeerMissing();

// An aiosmtpd server on a loopback port that keeps each message's envelope
// recipients and data.
class SmtpPeer {
public:
  struct Message {
    std::vector<std::string> recipients;
    std::string data;
  };

  SmtpPeer() = default;
  ~SmtpPeer();
  SmtpPeer(const SmtpPeer&) = delete;
  SmtpPeer& operator=(const SmtpPeer&) = delete;

  // STARTTLS (required before mail) or TLS from the first byte, with this
  // certificate and key (PEM files).
  enum Tls { kPlain, kStartTls, kImplicit };
  bool Start(std::string& error, Tls tls = kPlain, const std::string& cert = {}, const std::string& key = {});
  int Port() const { return port; }
  // The messages received so far, in order.
  std::vector<Message> Messages() const;

private:
  QTemporaryDir dir;
  QProcess process;
  int port = 0;
};

}  // namespace testpeers
