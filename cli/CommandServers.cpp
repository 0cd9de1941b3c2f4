/*
 * Lists, adds, edits, deletes and pins news servers from the command line, and dumps the server
 * table file. The changes to a server's settings pass through the dialog models: ApplyOptions
 * fills in a ServerEditModel, its Ok must accept the result, and a ServersDialogModel then stores
 * it. Pinning a certificate goes straight to the table's security data instead. Both commands
 * parse what they can before opening the tables or storing anything, and a failure at any step
 * returns before the store call.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/Command.h"
#include "cli/ListFormat.h"
#include "core/Core.h"
#include "cli/Dump.h"
#include "cli/ServersCli.h"
#include "foundation/Utils.h"
#include "servers/ServersDialog.h"
#include "servers/ServerEdit.h"

namespace {

// "Post Here", "post-here" and "posthere" all name the same box.
std::string FlagWord(const std::string& text) {
  // Keeps letters and digits only and lowers them. The casts matter because isalnum and tolower
  // are undefined for negative char values.
  std::string word;
  for (char c : text)
    if (std::isalnum(static_cast<unsigned char>(c))) word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word;
}

// Both the given name and the flag's own text go through FlagWord, so spacing, hyphens and case do
// not matter. When nothing matches, bit is left alone.
bool FindFlag(const std::string& name, std::uint32_t& bit) {
  for (const auto& f : EditableServerFlags())
    if (FlagWord(f.text) == FlagWord(name)) {
      bit = f.bit;
      return true;
    }
  return false;
}

// Maps the word to the number that ChooseProtocol takes, or -1 for an unknown word. "SOCKS-5" is
// reduced to "socks5" and gives 1.
int ProxyModeOf(const std::string& text) {
  std::string w = FlagWord(text);
  return w == "none" ? 0 : w == "socks5" ? 1 : w == "socks4" ? 2 : -1;
}

// The options shared by "server add" and "server edit", applied to the
// edit dialog's model as a user would fill it in.
bool ApplyOptions(std::vector<std::string>& args, ServerEditModel& m, std::string& reason) {
  // Options are removed from args as they are applied, so what is left is either an unknown
  // option, refused at the end, or a plain argument for the caller to judge. On false the model
  // may be partly filled in; both callers return then, before Ok or storing.
  std::string value;
  if (cli::TakeOption(args, "--name", value)) m.name = value;
  if (cli::TakeOption(args, "--user", value)) m.userId = value;
  if (cli::TakeOption(args, "--sessions", value)) {
    long n = 0;
    // The number is checked as a long before it is narrowed to 32 bits, so a huge value cannot
    // wrap into the allowed range.
    if (!cli::ParseNumber(value, n) || n < 0 || n > 1000) return reason = "--sessions takes a count", false;
    m.sessions = static_cast<std::int32_t>(n);
  }
  if (cli::TakeOption(args, "--keep-alive", value)) {
    long n = 0;
    if (!cli::ParseNumber(value, n) || n < 0) return reason = "--keep-alive takes seconds", false;
    m.keepAliveSeconds = static_cast<std::int32_t>(n);
  }
  if (cli::TakeOption(args, "--timeouts", value)) {
    std::vector<long> t;
    std::size_t start = 0;
    // Splits at the commas. For the last piece comma is npos, and substr cuts the oversized length
    // down to the end of the text. A piece that is not a number, or is negative, ends the loop
    // early.
    for (;;) {
      std::size_t comma = value.find(',', start);
      long n = 0;
      if (!cli::ParseNumber(value.substr(start, comma - start), n) || n < 0) break;
      t.push_back(n);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    // The comma count catches what the size alone would miss: "10,20,30,40,x" stops at x with four
    // numbers read, but has four commas and is refused.
    if (t.size() != 4 || std::count(value.begin(), value.end(), ',') != 3)
      return reason = "--timeouts takes four numbers: connect,send,receive,idle", false;
    m.connectTimeout = static_cast<std::int32_t>(t[0]);
    m.sendTimeout = static_cast<std::int32_t>(t[1]);
    m.receiveTimeout = static_cast<std::int32_t>(t[2]);
    m.idleTimeout = static_cast<std::int32_t>(t[3]);
  }
  for (const auto& name : cli::TakeAll(args, "--flag")) {
    std::uint32_t bit = 0;
    if (!FindFlag(name, bit)) return reason = "no server flag \"" + name + "\"", false;
    m.SetCheck(bit, true);
  }
  // Applied after --flag, so a flag named in both ends up cleared.
  for (const auto& name : cli::TakeAll(args, "--clear-flag")) {
    std::uint32_t bit = 0;
    if (!FindFlag(name, bit)) return reason = "no server flag \"" + name + "\"", false;
    m.SetCheck(bit, false);
  }
  if (cli::TakeOption(args, "--proxy", value)) {
    int mode = ProxyModeOf(value);
    if (mode < 0) return reason = "--proxy takes none, socks5 or socks4", false;
    // The words socks5 and socks4 switch on both the proxy and the server's own setting for it;
    // none switches both off.
    m.proxyConnect = mode != 0;
    m.proxyOwn = mode != 0;
    m.ChooseProtocol(mode);
  }
  if (cli::TakeOption(args, "--proxy-host", value)) m.proxyHost = value;
  if (cli::TakeOption(args, "--proxy-port", value)) {
    long n = 0;
    if (!cli::ParseNumber(value, n) || n < 0 || n > 65535) return reason = "--proxy-port takes a port", false;
    m.proxyPort = static_cast<std::int32_t>(n);
  }
  if (cli::TakeOption(args, "--proxy-user", value)) m.proxyUser = value;
  if (cli::TakeOption(args, "--tls", value)) {
    m.tlsMode = TlsModeFromWord(value);
    if (m.tlsMode < 0) return reason = "--tls takes none, implicit or starttls", false;
  }
  if (cli::TakeFlag(args, "--compress")) m.compress = true;
  // Comes second, so --no-compress wins when both are given.
  if (cli::TakeFlag(args, "--no-compress")) m.compress = false;
  // Passwords only from standard input, one line each, in this order.
  if (cli::TakeFlag(args, "--password-stdin") && !cli::ReadSecretLine(m.password, reason)) return false;
  if (cli::TakeFlag(args, "--proxy-password-stdin") && !cli::ReadSecretLine(m.proxyPassword, reason)) return false;
  // Known options are gone from args by now, so a leftover that begins with two dashes is a
  // misspelling and is not passed on as an argument.
  for (const auto& a : args)
    if (a.rfind("--", 0) == 0) return reason = "unknown option " + a, false;
  return true;
}

// Goes through the dialog model so that the lines match those of the server list. The model hides
// deleted servers until toggled, hence the single toggle.
int ListServers(CServers& servers, bool deleted, cli::ListFormat format) {
  ServersDialogModel dialog(servers);
  if (deleted) dialog.ToggleShowDeleted();
  cli::PrintList({"Key", "Address", "Flags", "Server"}, dialog.Lines(), format);
  return 0;
}

int Servers(cli::Context& context) {
  auto& args = context.args;
  const bool deleted = cli::TakeFlag(args, "--deleted");
  cli::ListFormat format;
  std::string reason;
  if (!cli::TakeListFormat(args, format, reason)) return cli::Fail(reason);
  if (!args.empty()) return cli::Fail("usage: servers [--deleted] [--format table|tsv]");
  core::Core core;
  if (!core.OpenTables(reason)) return cli::Fail(reason);
  return ListServers(core.Servers(), deleted, format);
}

// Add is handled first because it has no key yet; the other verbs share the key lookup that
// follows it. After that lookup s points to an existing server in the main table, possibly one
// marked deleted.
int Server(cli::Context& context) {
  auto& args = context.args;
  if (args.empty()) return cli::Fail("usage: server add|edit|delete|trust ...");
  const std::string verb = args.front();
  args.erase(args.begin());
  core::Core core;
  std::string reason;
  if (!core.OpenTables(reason)) return cli::Fail(reason);
  CServers& servers = core.Servers();
  ServersDialogModel dialog(servers);

  if (verb == "add") {
    SERVER record = NewServerForTable();
    ServerEditModel m(record);
    // The host must come before the options, so a leading "--" here means that it was left out.
    if (args.empty() || args.front().rfind("--", 0) == 0) return cli::Fail("usage: server add HOST[:PORT] [options]: the news server's host name or address, and its port when not 119");
    m.name = args.front();
    args.erase(args.begin());
    // The host is already in the model, so a --name option among the rest replaces it.
    if (!ApplyOptions(args, m, reason)) return cli::Fail(reason);
    if (!args.empty()) return cli::Fail("unexpected " + args.front());
    if (!m.Ok()) return cli::Fail("server not added");
    // AddEdited returns the new slot, or a negative value when nothing was added, unlike
    // StoreEdited below, where nonzero is the failure.
    int slot = dialog.AddEdited(m.Result(), &m.SecurityResult());
    if (slot < 0) return cli::Fail("server not added");
    // Eight hex digits, as in 00000010 for 0x10. This key is what edit, trust and delete take as
    // their argument.
    std::printf("%08X\n", servers.ServerAt(slot, true)->Key);
    return 0;
  }

  std::uint32_t key = 0;
  if (args.empty() || !cli::ParseKey(args.front(), key)) return cli::Fail("usage: server " + verb + " KEY ...");
  args.erase(args.begin());
  // Reserve keys are not looked up here; they get the same answer as an unknown key.
  SERVER* s = IsReserveKey(key) ? nullptr : servers.FindServer(key);
  if (!s) return cli::Fail("no server with key " + FormatKey(key));

  if (verb == "edit") {
    // The model starts from the stored record, so settings without an option keep their values.
    ServerEditModel m(*s);
    if (!ApplyOptions(args, m, reason)) return cli::Fail(reason);
    if (!args.empty()) return cli::Fail("unexpected " + args.front());
    if (!m.Ok()) return cli::Fail("server not changed");
    if (dialog.StoreEdited(m.Result(), &m.SecurityResult())) return cli::Fail("cannot store the server");
    return 0;
  }
  if (verb == "trust") {
    // The certificate this server must show from now on; "none" forgets it.
    if (args.size() != 1 || args.front().empty()) return cli::Fail("usage: server trust KEY FINGERPRINT|none");
    // A copy of the stored settings: only the pin changes, and a refusal below leaves the table as
    // it was because SetSecurity comes last.
    SERVERSECURITY security = servers.SecurityOf(key);
    if (!SetPin(security, args.front() == "none" ? std::string() : args.front()))
      return cli::Fail("server trust: the fingerprint is the certificate's SHA-256 (64 hex digits)");
    // A pin is checked against the certificate shown during a TLS handshake, so it has no use on a
    // server without TLS.
    if (security.TlsMode == 0) return cli::Fail("server trust: server " + FormatKey(key) + " does not use TLS (--tls)");
    servers.SetSecurity(key, security);
    return 0;
  }
  if (verb == "delete") {
    if (!args.empty()) return cli::Fail("usage: server delete KEY");
    // FindServer can return a server that is already marked deleted, so the flag has to be tested
    // here.
    if (s->Flags & kServerDeleted) return cli::Fail("server " + FormatKey(key) + " is already deleted");
    dialog.ToggleShowDeleted();
    dialog.Select(dialog.RowOfKey(key), true);
    // One row is selected, so a successful Delete reports 1; another value means that the deletion
    // did not take place.
    if (dialog.Delete() != 1) return cli::Fail("server not deleted (the answer was No; --yes deletes)");
    return 0;
  }
  return cli::Fail("usage: server add|edit|delete|trust ...");
}

cli::Registration servers("servers", "servers [--deleted] [--format table|tsv]  (the server list's lines)", Servers,
    "quorvel-cli servers --deleted");
cli::Registration server(
    "server",
    "server add HOST[:PORT] [--user U] [--password-stdin] [--sessions N] [--timeouts C,S,R,I] [--flag NAME]... | "
    "server edit KEY [--name N] [options] [--clear-flag NAME]... | server delete KEY | server trust KEY SHA256|none  "
    "(the server table; options also: --keep-alive S, --proxy none|socks5|socks4, --proxy-host H, --proxy-port P, "
    "--proxy-user U, --proxy-password-stdin, --tls none|implicit|starttls, --compress, --no-compress)",
    Server,
    "quorvel-cli server add news.example.org:563 --tls implicit --user me --password-stdin");

// SERVERS.DAT as it is on disk.
int DumpServers(const cli::DumpInput& in, std::FILE* out) {
  cli::DumpNumber(out, "file-size", static_cast<long long>(in.bytes.size()));
  cli::DumpHex(out, "signature", cli::DumpU32(in, 0));
  cli::DumpNumber(out, "version", cli::DumpU32(in, 4));
  const std::uint32_t count = cli::DumpU32(in, 8);
  cli::DumpNumber(out, "Count", count);
  cli::DumpHex(out, "NextKey", cli::DumpU32(in, 12));
  cli::DumpHex(out, "HeaderFlags", cli::DumpU32(in, 16));
  // Bounded by both the header's count and the file's size. With a count of 5 and 3072 bytes, the
  // records at 1024 and 2048 are printed and the loop stops at 3072. The 1024ull makes the product
  // 64 bits wide, so a large count cannot wrap it.
  for (std::uint32_t i = 0; i < count && 1024ull * (i + 1) < in.bytes.size(); ++i) {
    std::fprintf(out, "[record %u]\n", i);
    cli::DumpServerRecord(in, 1024ull * (i + 1), out);
    const std::size_t at = 1024ull * (i + 1) + kSecurityBlockOffset;
    SERVERSECURITY security{};
    // The block is copied only if it lies wholly within the file; otherwise security stays zeroed
    // and is printed that way. The memcpy avoids reading the struct from an address that may not
    // be aligned for it.
    if (at + sizeof security <= in.bytes.size()) std::memcpy(&security, in.bytes.data() + at, sizeof security);
    std::fprintf(out, "TlsMode=%s\n", TlsModeWord(security.TlsMode));
    cli::DumpNumber(out, "SecurityFlags", security.Flags);
    std::fprintf(out, "PinnedSha256=%s\n", PinText(security).c_str());
  }
  return 0;
}

cli::DumperRegistration dumper(kServersSignature, nullptr, DumpServers);

}  // namespace
