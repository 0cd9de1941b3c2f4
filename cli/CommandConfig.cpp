/*
 * Shows and changes the settings by field name, and supplies the dumper for the settings file. The
 * command opens the configuration and matches its words against the ConfigFields table; a change
 * goes into the live record and is then saved. The dumper shares that table but works on the
 * file's raw bytes and opens no configuration. Both are reached only through the registration
 * objects at namespace scope.
 */
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "cli/Command.h"
#include "core/Core.h"
#include "cli/Dump.h"
#include "foundation/Config.h"

namespace {

int Config(cli::Context& context) {
  std::string reason;
  core::Core core;
  if (!core.OpenConfiguration(reason)) return cli::Fail(reason);
  CConfig* config = &core.Config();
  auto& args = context.args;
  // The flag leaves args here, so the size checks below count words alone: "set FIELD --stdin"
  // leaves two, "set FIELD VALUE" three.
  const bool fromStdin = cli::TakeFlag(args, "--stdin");

  if (args.empty()) {
    for (const auto& f : ConfigFields())
      std::printf("%s=%s\n", f.name, FormatConfigField(config->Record(), f).c_str());
    return 0;
  }
  if (args[0] == "get" && args.size() == 2 && !fromStdin) {
    const ConfigField* f = FindConfigField(args[1]);
    if (!f) return cli::Fail("no configuration field " + args[1]);
    std::printf("%s\n", FormatConfigField(config->Record(), *f).c_str());
    return 0;
  }
  if (args[0] == "set" && args.size() == (fromStdin ? 2u : 3u)) {
    const ConfigField* f = FindConfigField(args[1]);
    if (!f) return cli::Fail("no configuration field " + args[1]);
    std::string value;
    if (fromStdin) {
      std::getline(std::cin, value);
      // getline drops only the newline, so input with CRLF line ends would otherwise store the
      // carriage return as part of the value.
      if (!value.empty() && value.back() == '\r') value.pop_back();
    } else {
      value = args[2];
    }
    if (f->kind == ConfigFieldKind::Secret) {
      // Never from the command line, where other users can read it.
      if (!fromStdin) return cli::Fail(std::string(f->name) + " is only read from standard input (--stdin)");
      // One byte of the width is held back: a width of 32 admits 31 characters and refuses 32.
      if (value.size() >= f->width)
        return cli::Fail(std::string(f->name) + " holds at most " + std::to_string(f->width - 1) + " characters");
      if (config->SetProxyPassword(value)) return cli::Fail("cannot store " + std::string(f->name));
      return 0;
    }
    // Parsing goes into a copy, so a refused value leaves the live record as it was.
    CONFIG copy = config->Record();
    if (!ParseConfigField(copy, *f, value, reason)) return cli::Fail(reason);
    config->Record() = copy;
    config->MarkChanged();
    if (config->Save()) return cli::Fail("cannot save CONFIGS.DAT");
    return 0;
  }
  return cli::Fail("usage: config [get FIELD | set FIELD VALUE | set FIELD --stdin]");
}

cli::Registration reg("config",
                      "config [get FIELD | set FIELD VALUE | set FIELD --stdin]  (the settings; all of them without "
                      "arguments)",
                      Config,
    "quorvel-cli config set EmailAddress me@example.org");

// CONFIGS.DAT as it is on disk, upgrades not applied.
int DumpConfigs(const cli::DumpInput& in, std::FILE* out) {
  CONFIG record{};
  // A file shorter than the record leaves the remaining fields zero, and bytes beyond the record
  // are not copied.
  std::memcpy(&record, in.bytes.data(), std::min(in.bytes.size(), sizeof record));
  cli::DumpNumber(out, "file-size", static_cast<long long>(in.bytes.size()));
  for (const auto& f : ConfigFields()) {
    std::string value = FormatConfigField(record, f);
    if (f.kind == ConfigFieldKind::Text) value = cli::DumpText(in, f.offset, f.width);
    cli::DumpField(out, f.name, value);
  }
  return 0;
}

cli::DumperRegistration dumper(kConfigSignature, nullptr, DumpConfigs);

}  // namespace
