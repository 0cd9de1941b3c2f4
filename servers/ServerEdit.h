#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/UiHost.h"
#include "servers/ServerTable.h"

// The server edit dialog: one SERVER record (of the server table or the
// reserve list) with its texts, time-outs, flag boxes and proxy settings.
class ServerEditModel : public platform::DialogModel {
public:
  explicit ServerEditModel(const SERVER& record);
  std::string DialogName() const override { return "Server"; }
  std::string Caption() const;  // the name, or "Add New Server"

  // Shown only.
  std::string address;      // "%d.%d.%d.%d"
  std::string key;          // "%08lX"
  std::string lastConnect;  // "%d/%d/%d"
  std::string lastLookup;
  std::string lastCheck;
  std::int32_t checkGroupsDays = 0;
  std::int32_t timeZone = 0;

  std::string name;      // up to 63 characters
  std::string userId;    // up to 31
  std::string password;  // up to 31; typed characters hidden
  std::int32_t connectTimeout = 0;
  std::int32_t sendTimeout = 0;
  std::int32_t receiveTimeout = 0;
  std::int32_t idleTimeout = 0;
  std::int32_t sessions = 0;
  std::int32_t keepAliveSeconds = 0;

  // The flag boxes (EditableServerFlags()).
  bool Check(std::uint32_t bit) const { return (checks & bit) != 0; }
  void SetCheck(std::uint32_t bit, bool on);

  bool proxyConnect = false;  // "Connect using proxy"
  bool proxyOwn = false;      // the server's own proxy settings
  int proxyMode = 0;          // 0 none, 1 SOCKS5, 2 SOCKS4
  std::string proxyHost;      // up to 63
  std::int32_t proxyPort = 0;
  std::string proxyUser;      // up to 31
  std::string proxyPassword;  // up to 31; hidden

  // Kept beside the record (SecurityResult), stored with CServers::SetSecurity.
  int tlsMode = 0;           // "TLS": 0 none, 1 implicit (port 563), 2 STARTTLS
  std::string pinnedSha256;  // "Trusted certificate": a SHA-256 fingerprint, or empty
  bool compress = false;     // "Compress (COMPRESS DEFLATE)"

  bool ProxyFieldsEnabled() const { return proxyConnect && proxyOwn; }
  // What the proxy fields show: the server's own values, or the
  // configuration's while the own-settings box is clear.
  std::string ShownProxyHost() const;
  std::int32_t ShownProxyPort() const;
  std::string ShownProxyUser() const;
  // A protocol chosen in the list: its usual port and, with no Id yet,
  // "anonymous" with the configured e-mail address as password.
  void ChooseProtocol(int mode);

  // The "Groups" button and its dialog "Groups on server".
  bool GroupsEnabled() const;
  std::string GroupsCaption() const;  // the name, or "Article counts"
  static const char* GroupsHeading1() { return "Group        Article         Group"; }
  static const char* GroupsHeading2() { return "Number      Count          Name"; }
  static std::vector<int> GroupsTabStops() { return {4, 34, 80, 139, 179}; }
  std::vector<std::string> GroupLines() const;

  // OK: false after the note that explains why the dialog stays open.
  bool Ok();
  bool Accepted() const { return accepted; }
  const SERVER& Result() const { return result; }
  const SERVERSECURITY& SecurityResult() const { return securityResult; }

private:
  SERVER original;
  SERVER result;
  SERVERSECURITY securityResult{};
  std::uint32_t checks = 0;
  bool accepted = false;
};

// Runs the edit dialog on the record; 1 with the record (and its TLS
// settings, when asked for) updated on OK.
int EditServer(SERVER& record, SERVERSECURITY* security = nullptr);
