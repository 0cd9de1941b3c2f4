/*
 * Carries one server record through an edit dialog. The constructor spreads the record over text,
 * number and flag fields; the dialog changes those, and Ok checks them and builds a new record
 * beside the untouched original. EditServer runs the dialog and copies the result to the caller
 * only after Ok has succeeded, so a cancelled or refused edit leaves the caller's record as it
 * was. The TLS settings travel apart from the record: they are looked up in the server table by
 * key and handed back through an optional pointer.
 */
#include "servers/ServerEdit.h"

#include <cstdio>

#include "servers/ProxyModes.h"
#include "servers/CommandTexts.h"
#include "foundation/Confirmations.h"
#include "foundation/Config.h"
#include "foundation/Utils.h"
#include "servers/GroupTable.h"

namespace {

constexpr int kConfirmNameNeeded = 0x410014;
constexpr int kConfirmProxyMode = 0x410019;
// Bits an edit keeps, and bits the flag boxes set.
constexpr std::uint32_t kKeptBits = kServerUnavailable | kServerUsable | kServerUntested | kServerIhave |
                                    kServerXpat | kServerXover | kServerPostingPermitted;

// Collects the bits that have a box in the dialog. The constructor, SetCheck and Ok mask with the
// same value, so a flag without a box can't be changed through checks.
std::uint32_t EditableMask() {
  std::uint32_t mask = 0;
  for (const auto& f : EditableServerFlags()) mask |= f.bit;
  return mask;
}

std::string Cut(const std::string& text, std::size_t length) { return text.substr(0, length); }

const CONFIG* Config() { return TheConfig() ? &TheConfig()->Record() : nullptr; }

}  // namespace

ServerEditModel::ServerEditModel(const SERVER& record) : original(record), result(record) {
  address = FormatAddress(record.Address);
  key = FormatKey(record.Key);
  lastConnect = FormatDate(record.LastConnect);
  lastLookup = FormatDate(record.LastLookup);
  lastCheck = FormatDate(record.LastCheck);
  checkGroupsDays = record.CheckGroupsDays;
  timeZone = record.TimeZone;
  name = FieldText(record.Name);
  userId = FieldText(record.UserId);
  password = FieldText(record.Password);
  connectTimeout = record.ConnectTimeout;
  sendTimeout = record.SendTimeout;
  receiveTimeout = record.ReceiveTimeout;
  idleTimeout = record.IdleTimeout;
  sessions = record.Sessions;
  keepAliveSeconds = record.KeepAliveSeconds;
  checks = record.Flags & EditableMask();
  proxyConnect = record.ProxyFlags & kProxyConnect;
  proxyOwn = record.ProxyFlags & kProxyOwnSettings;
  proxyMode = record.ProxyMode;
  proxyHost = FieldText(record.ProxyHost);
  proxyPort = record.ProxyPort;
  proxyUser = FieldText(record.ProxyUser);
  proxyPassword = FieldText(record.ProxyPassword);
  // Without a server table the zeroed settings stand, which gives TLS mode 0 and no compression.
  if (CServers* servers = TheServers()) securityResult = servers->SecurityOf(record.Key);
  tlsMode = securityResult.TlsMode;
  pinnedSha256 = PinText(securityResult);
  compress = (securityResult.Flags & kSecurityCompress) != 0;
}

std::string ServerEditModel::Caption() const {
  std::string n = FieldText(original.Name);
  return n.empty() ? "Add New Server" : n;
}

void ServerEditModel::SetCheck(std::uint32_t bit, bool on) {
  if (!(bit & EditableMask())) return;
  checks = on ? checks | bit : checks & ~bit;
}

std::string ServerEditModel::ShownProxyHost() const {
  // With no configuration loaded the server's own value is shown, even while the own-settings box
  // is clear.
  if (proxyOwn || !Config()) return proxyHost;
  return FieldText(Config()->ProxyHost);
}

std::int32_t ServerEditModel::ShownProxyPort() const {
  if (proxyOwn || !Config()) return proxyPort;
  return Config()->ProxyPort;
}

std::string ServerEditModel::ShownProxyUser() const {
  if (proxyOwn || !Config()) return proxyUser;
  return FieldText(Config()->ProxyUser);
}

void ServerEditModel::ChooseProtocol(int mode) {
  proxyMode = mode;
  // Each choice replaces the port, also one typed by hand. The password is replaced only together
  // with an empty user id.
  proxyPort = ProxyModeDefaultPort(mode);
  if (proxyUser.empty()) {
    proxyUser = "anonymous";
    proxyPassword = Config() ? FieldText(Config()->EmailAddress) : std::string();
  }
}

bool ServerEditModel::GroupsEnabled() const {
  if (original.Flags & kServerNotUsable) return false;
  for (const auto& pair : original.GroupCounts)
    if (pair.Group) return true;
  return false;
}

std::string ServerEditModel::GroupsCaption() const {
  std::string n = FieldText(original.Name);
  return n.empty() ? "Article counts" : n;
}

std::vector<std::string> ServerEditModel::GroupLines() const {
  std::vector<std::string> lines;
  CGroups* groups = TheGroups();
  for (const auto& pair : original.GroupCounts) {
    // Entries with group number 0, or with a group that the group table doesn't hold, give no
    // line. The list can therefore be empty although GroupsEnabled returned true.
    const GROUP* g = pair.Group && groups ? groups->FindGroup(pair.Group) : nullptr;
    if (!g || pair.Group == 0) continue;
    char line[200];
    // A count of -1 is shown as n/a. Group 12 with count 345 gives the number padded to four
    // places and the count to six, each after a tab, then the name.
    if (pair.Count == -1)
      std::snprintf(line, sizeof line, "\t%4ld\t   n/a\t%s", static_cast<long>(pair.Group), g->Name);
    else
      std::snprintf(line, sizeof line, "\t%4ld\t%6ld\t%s", static_cast<long>(pair.Group),
                    static_cast<long>(pair.Count), g->Name);
    lines.push_back(line);
  }
  return lines;
}

// The checks run in order and the first that fails shows its message and returns false. Nothing is
// written to result or securityResult before all of them have passed.
bool ServerEditModel::Ok() {
  if (name.empty()) {
    CConfirm::Ask(kConfirmNameNeeded);
    return false;
  }
  if (proxyConnect && proxyMode == 0) {
    CConfirm::Ask(kConfirmProxyMode);
    return false;
  }
  // These go out in commands to the server and the proxy.
  const struct {
    const std::string& text;
    const char* what;
  } sent[] = {{name, "server name"},      {userId, "user id"},          {password, "password"},
              {proxyHost, "proxy name"}, {proxyUser, "proxy id"},     {proxyPassword, "proxy password"}};
  for (const auto& field : sent)
    if (HasControlCharacter(field.text)) {
      platform::ShowMessage(std::string("The ") + field.what + " must not contain control characters",
                            Caption(), platform::Buttons::Ok, platform::Icon::Warning);
      return false;
    }
  // SetPin works on a copy, so a refused fingerprint leaves securityResult unchanged and the user
  // can correct it and try again.
  SERVERSECURITY security = securityResult;
  if (tlsMode < 0 || tlsMode > 2 || !SetPin(security, pinnedSha256)) {
    platform::ShowMessage("The trusted certificate must be given by its SHA-256 fingerprint (64 hex digits).",
                          Caption(), platform::Buttons::Ok, platform::Icon::Warning);
    return false;
  }
  security.TlsMode = static_cast<std::uint8_t>(tlsMode);
  security.Flags = static_cast<std::uint8_t>(compress ? security.Flags | kSecurityCompress
                                                      : security.Flags & ~kSecurityCompress);
  securityResult = security;
  SERVER& r = result;
  // Starting from the original keeps what the dialog can't edit, such as key, address, dates and
  // group counts, and lets a repeated Ok begin afresh.
  r = original;
  // Longer texts are shortened without a message, here and for the other text fields below.
  CopyField(r.Name, Cut(name, 63));
  CopyField(r.UserId, Cut(userId, 31));
  CopyField(r.Password, Cut(password, 31));
  r.ConnectTimeout = connectTimeout;
  r.SendTimeout = sendTimeout;
  r.ReceiveTimeout = receiveTimeout;
  r.IdleTimeout = idleTimeout;
  r.Timeout5 = r.Timeout6 = 0;
  r.Sessions = sessions;
  r.KeepAliveSeconds = keepAliveSeconds;
  // State bits come from the original and box bits from checks; a bit in neither mask is cleared.
  r.Flags = (original.Flags & kKeptBits) | (checks & EditableMask());
  // A changed name means the earlier test result belongs to another host. The shortened name is
  // compared, so a difference after character 63 doesn't count.
  if (FieldText(r.Name) != FieldText(original.Name)) r.Flags |= kServerUntested;
  // Only the two proxy bits shown in the dialog are replaced; the others keep their original
  // values.
  r.ProxyFlags = static_cast<std::uint16_t>((original.ProxyFlags & ~(kProxyConnect | kProxyOwnSettings)) |
                                            (proxyConnect ? kProxyConnect : 0) | (proxyOwn ? kProxyOwnSettings : 0));
  r.ProxyMode = static_cast<std::uint16_t>(proxyMode);
  CopyField(r.ProxyHost, Cut(proxyHost, 63));
  r.ProxyPort = static_cast<std::uint16_t>(proxyPort);
  CopyField(r.ProxyUser, Cut(proxyUser, 31));
  CopyField(r.ProxyPassword, Cut(proxyPassword, 31));
  accepted = true;
  return true;
}

int EditServer(SERVER& record, SERVERSECURITY* security) {
  ServerEditModel model(record);
  if (platform::Ui().Run(model) != platform::IdOk) return 0;
  // The dialog may end with IdOk without Ok having been called; the checks then run here, and a
  // failure counts as a cancel.
  if (!model.Accepted() && !model.Ok()) return 0;
  record = model.Result();
  if (security) *security = model.SecurityResult();
  return 1;
}
