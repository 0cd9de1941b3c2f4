#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <map>

#include "cli/Command.h"
#include "platform/CliUiHost.h"
#include "platform/UiHost.h"

namespace cli {
namespace {

struct Entry {
  const char* usage;
  Handler handler;
};

std::map<std::string, Entry>& Commands() {
  static std::map<std::string, Entry> commands;
  return commands;
}

int Usage() {
  std::fprintf(stderr,
               "usage: quorvel-cli [--data-dir DIR] [--yes|--no|--cancel] COMMAND [ARGS...]\n"
               "commands:\n");
  for (const auto& [name, entry] : Commands()) std::fprintf(stderr, "  %s\n", entry.usage);
  return 2;
}

std::string DefaultDataDir() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() +
         "/quorvel";
}

}  // namespace

Registration::Registration(const char* name, const char* usage, Handler handler) {
  Commands()[name] = {usage, handler};
}

int Fail(const std::string& reason) {
  std::fprintf(stderr, "quorvel-cli: %s\n", reason.c_str());
  return 1;
}

bool TakeOption(std::vector<std::string>& args, const std::string& name, std::string& value) {
  auto it = std::find(args.begin(), args.end(), name);
  if (it == args.end() || it + 1 == args.end()) return false;
  value = *(it + 1);
  args.erase(it, it + 2);
  return true;
}

bool TakeFlag(std::vector<std::string>& args, const std::string& name) {
  auto it = std::find(args.begin(), args.end(), name);
  if (it == args.end()) return false;
  args.erase(it);
  return true;
}

}  // namespace cli

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  platform::SetAppTitle("Quorvel");
  std::vector<std::string> args(argv + 1, argv + argc);

  // Global options stand before the command name.
  std::string dataDir = cli::DefaultDataDir();
  auto policy = platform::CliUiHost::Policy::No;
  while (!args.empty() && args.front().rfind("--", 0) == 0) {
    std::string opt = args.front();
    args.erase(args.begin());
    if (opt == "--data-dir" && !args.empty()) {
      dataDir = args.front();
      args.erase(args.begin());
    } else if (opt == "--yes") {
      policy = platform::CliUiHost::Policy::Yes;
    } else if (opt == "--no") {
      policy = platform::CliUiHost::Policy::No;
    } else if (opt == "--cancel") {
      policy = platform::CliUiHost::Policy::Cancel;
    } else {
      return cli::Usage();
    }
  }
  if (args.empty()) return cli::Usage();
  auto found = cli::Commands().find(args.front());
  if (found == cli::Commands().end()) return cli::Usage();

  if (!QDir().mkpath(QString::fromStdString(dataDir)))
    return cli::Fail("cannot create data directory " + dataDir);
  if (!QDir::setCurrent(QString::fromStdString(dataDir)))
    return cli::Fail("cannot enter data directory " + dataDir);

  platform::CliUiHost host(policy);
  platform::SetUiHost(&host);
  cli::Context context{std::vector<std::string>(args.begin() + 1, args.end()), dataDir};
  int rc = found->second.handler(context);
  platform::SetUiHost(nullptr);
  return rc;
}
