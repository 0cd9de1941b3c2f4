/*
 * Prints a table file through a dumper chosen by the signature at the start of the file and, for
 * some dumpers, by the file's name. Dumpers enter a shared list through DumperRegistration
 * objects, which other source files define. The command finds the file, reads it whole, picks the
 * dumper and returns that dumper's result as its own.
 */
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <vector>

#include "cli/Command.h"
#include "cli/Dump.h"
#include "cli/ServersCli.h"
#include "core/Core.h"
#include "foundation/Config.h"
#include "foundation/FileIO.h"

namespace cli {
namespace {

struct Dumper {
  std::uint32_t signature;
  std::string pattern;  // empty: any name
  DumpFn fn;
};

// A static inside the function is built on first use, so the list exists whichever source file's
// registration object is constructed first.
std::vector<Dumper>& Dumpers() {
  static std::vector<Dumper> dumpers;
  return dumpers;
}

bool NameMatches(const std::string& pattern, const QString& baseName) {
  // The converted wildcard is anchored, so the pattern has to match the whole file name; case is
  // ignored.
  QRegularExpression re(QRegularExpression::wildcardToRegularExpression(QString::fromStdString(pattern)),
                        QRegularExpression::CaseInsensitiveOption);
  return re.match(baseName).hasMatch();
}

const Dumper* Choose(std::uint32_t signature, const QString& baseName) {
  const Dumper* any = nullptr;
  for (const auto& d : Dumpers()) {
    if (d.signature != signature) continue;
    // A dumper without a pattern is only remembered, and the first such one wins. A matching
    // pattern returns at once, so it is preferred wherever it stands in the list.
    if (d.pattern.empty()) {
      if (!any) any = &d;
    } else if (NameMatches(d.pattern, baseName)) {
      return &d;
    }
  }
  return any;
}

// A table's name is found in the data directory, then in the files
// directory (where the group table and the article stores live), then where
// the command was started.
QString FindTableFile(const std::string& name) {
  std::vector<std::string> tried{name};
  if (!IsAbsolutePath(name)) {
    std::string files = "FILES";
    // The configuration is opened only when its file is present; otherwise the default directory
    // FILES is searched.
    if (QFile::exists("CONFIGS.DAT")) {
      core::Core core;
      std::string reason;
      if (core.OpenConfiguration(reason) && !core.Config().FilesDirectory().empty())
        files = LocalPath(core.Config().FilesDirectory());
    }
    tried.push_back(files + (files.back() == '/' ? "" : "/") + name);
    tried.push_back(UserPath(name));
  }
  for (const std::string& path : tried)
    if (QFile::exists(QString::fromStdString(path))) return QString::fromStdString(path);
  // Nothing was found, so the name goes back as given and the failed open in Dump reports it.
  return QString::fromStdString(name);
}

int Dump(Context& context) {
  if (context.args.size() != 1) return Fail("usage: dump FILE");
  QFile file(FindTableFile(context.args.front()));
  if (!file.open(QIODevice::ReadOnly))
    return Fail("cannot read " + context.args.front() + ": " + file.errorString().toStdString());
  QByteArray data = file.readAll();
  DumpInput input{context.args.front(), std::vector<unsigned char>(data.begin(), data.end())};
  if (input.bytes.size() < 8) return Fail(input.path + " is too short for a table file");
  std::uint32_t signature = DumpU32(input, 0);
  const Dumper* dumper = Choose(signature, QFileInfo(file).fileName());
  if (!dumper) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", signature);
    return Fail(input.path + ": no dumper for signature " + hex);
  }
  return dumper->fn(input, stdout);
}

Registration reg("dump", "dump FILE  (a table file's header and records as field=value lines)", Dump,
    "quorvel-cli dump SERVERS.DAT");

}  // namespace

DumperRegistration::DumperRegistration(std::uint32_t signature, const char* pattern, DumpFn fn) {
  // A std::string must not be built from a null pointer, so null becomes the empty pattern, which
  // fits any name.
  Dumpers().push_back({signature, pattern ? pattern : "", fn});
}

}  // namespace cli
