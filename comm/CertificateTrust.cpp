/*
 * Collects server certificates that a TLS session turned down and lets the user accept them later.
 * Report queues a refusal and AskPending puts the queued ones to the user; a Yes becomes a pin in
 * the server table or, for the SMTP server, in the configuration. Both share a list of keys
 * already asked about, so a declined certificate brings no second question.
 */
#include "comm/CertificateTrust.h"

#include <algorithm>
#include <cstring>

#include "comm/OutboxLink.h"
#include "comm/SmtpManager.h"
#include "foundation/Config.h"
#include "foundation/TextFormat.h"
#include "platform/UiHost.h"
#include "servers/ServerTable.h"

namespace {

// The key joins both parts: server 0x10 gives "00000010 " and then the fingerprint. A new
// certificate of the same server is therefore a new question.
std::string AnsweredKey(std::uint32_t server, const std::string& sha256) {
  return FormatText("%08X ", server) + sha256;
}

}  // namespace

bool PinSmtpCertificate(CConfig& config, const std::string& sha256) {
  std::uint8_t digest[32] = {};
  // Parsed before the copy, so a malformed text leaves the stored pin as it was.
  if (!sha256.empty() && !platform::ParseFingerprint(sha256, digest)) return false;
  std::memcpy(config.Record().SmtpPinnedSha256, digest, sizeof digest);
  config.MarkChanged();
  return config.Save() == 0;
}

void CertificateTrust::Report(std::uint32_t server, const std::string& serverName, const std::string& why,
                              const platform::TlsPeer& peer) {
  if (peer.sha256.empty()) return;  // nothing to trust: the handshake did not get that far
  const std::string key = AnsweredKey(server, peer.sha256);
  if (std::find(answered.begin(), answered.end(), key) != answered.end()) return;
  pending.erase(std::remove_if(pending.begin(), pending.end(), [&](const Refusal& r) { return r.server == server; }),
                pending.end());
  // Whether a pin was replaced is read from the wording of the reason: a change to that phrase in
  // the session's text would turn the stronger warning off.
  Refusal refusal{server, serverName, why, peer, why.find("not the pinned certificate") != std::string::npos};
  pending.push_back(refusal);
}

std::string CertificateTrust::Question(const Refusal& r) {
  const std::string server = (r.server == kEmailDestination ? "SMTP server " : "server ") + r.serverName;
  std::string text;
  if (r.pinChanged)
    text = "The certificate of " + server +
           " is NOT the one you trusted before. Someone may be between you and the server.\n\n";
  else
    text = "The certificate of " + server + " was refused.\n\n";
  text += r.why + "\n\nSubject: " + r.peer.subject + "\nIssuer: " + r.peer.issuer + "\nExpires: " + r.peer.notAfter +
          "\nSHA-256: " + r.peer.sha256 + "\n\nTrust this certificate for this server from now on?";
  return text;
}

int CertificateTrust::AskPending(CServers& servers, CConfig& config) {
  int pinned = 0;
  std::vector<Refusal> asking;
  // The list is moved out first: a Report that comes while a question is up adds to pending and
  // cannot upset this loop.
  asking.swap(pending);
  for (const Refusal& r : asking) {
    // Noted before the answer is known, so a No counts as asked too.
    answered.push_back(AnsweredKey(r.server, r.peer.sha256));
    const int answer = platform::ShowMessage(Question(r), platform::AppTitle(), platform::Buttons::YesNo,
                                             r.pinChanged ? platform::Icon::Error : platform::Icon::Warning);
    if (answer != platform::IdYes) continue;
    if (r.server == kEmailDestination) {
      if (!PinSmtpCertificate(config, r.peer.sha256)) continue;
      ++pinned;
      if (SmtpMgr* smtp = TheSmtpMgr()) smtp->CertificateTrusted();
      continue;
    }
    SERVERSECURITY security = servers.SecurityOf(r.server);
    if (SetPin(security, r.peer.sha256) && servers.SetSecurity(r.server, security)) ++pinned;
  }
  return pinned;
}

CertificateTrust& RefusedCertificates() {
  static CertificateTrust list;
  return list;
}
