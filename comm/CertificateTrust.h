#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/TlsStream.h"

class CConfig;
class CServers;

// Server certificates the sessions refused, kept until the user acts: a
// session only logs the refusal (it runs from socket events); a user
// command then asks, once per server and certificate, whether to trust it,
// and a Yes pins it for that server. The SMTP server is reported under
// kEmailDestination; its pin is the configuration's.
class CertificateTrust {
public:
  struct Refusal {
    std::uint32_t server = 0;
    std::string serverName;
    std::string why;  // the session log's line
    platform::TlsPeer peer;
    bool pinChanged = false;  // the server had another certificate pinned
  };

  // One entry per server: the newest refusal replaces an older one.
  void Report(std::uint32_t server, const std::string& serverName, const std::string& why,
              const platform::TlsPeer& peer);
  const std::vector<Refusal>& Pending() const { return pending; }
  // The question for one refusal, as asked.
  static std::string Question(const Refusal& refusal);
  // Asks about each pending refusal (from a user command only); a Yes pins
  // the certificate in the server table, or for the SMTP server in the
  // configuration (saved at once). Returns how many were pinned.
  int AskPending(CServers& servers, CConfig& config);

private:
  std::vector<Refusal> pending;
  std::vector<std::string> answered;  // server key and fingerprint asked about already
};

// The list of this process.
CertificateTrust& RefusedCertificates();

// Pins the SMTP server's one accepted certificate in the configuration and
// saves it; an empty text forgets the pin. False for a text that is no
// SHA-256 fingerprint, or when the configuration cannot be saved.
bool PinSmtpCertificate(CConfig& config, const std::string& sha256);
