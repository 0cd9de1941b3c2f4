/*
 * Holds the command table, the help, the option helpers and the tool's main function. Registration
 * objects fill the table from their constructors; main then reads the global options, looks up the
 * command, enters the data directory, installs the UI host and calls the handler, whose result
 * becomes the exit status. Help and unknown commands end before the data directory is created.
 */
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "cli/Command.h"
#include "platform/CliUiHost.h"
#include "platform/UiHost.h"

namespace cli {
namespace {

// The texts are kept as pointers, so they must live as long as the table; string literals do. A
// null example is not printed.
struct Entry {
  const char* usage;
  const char* example;
  Handler handler;
};

// A static inside the function is built at its first use. Registration objects in other source
// files may be constructed before this file's own globals, so a plain global map might not exist
// yet.
std::map<std::string, Entry>& Commands() {
  static std::map<std::string, Entry> commands;
  return commands;
}

// The command running now, for naming an option it does not know.
const Entry* running = nullptr;
// The arguments as they were before the handler took its options out, so that Fail can still
// search all of them.
std::vector<std::string> runningArgs;

const char* const kGlobalUsage = "usage: quorvel-cli [--data-dir DIR] [--yes|--no|--cancel] COMMAND [ARGS...]\n";

int Usage() {
  std::fprintf(stderr, "%scommands:\n", kGlobalUsage);
  for (const auto& [name, entry] : Commands()) std::fprintf(stderr, "  %s\n", entry.usage);
  std::fprintf(stderr, "quorvel-cli help lists them; quorvel-cli COMMAND --help shows one.\n");
  return 2;
}

// What a command does: the first words in parentheses after its usage.
std::string Summary(const char* usage) {
  const std::string text = usage;
  const std::size_t open = text.find("  (");
  if (open == std::string::npos) return std::string();
  std::size_t close = text.find(")\n", open);
  // With no ")\n" the usage is one line, and its last character is taken to be the closing
  // parenthesis.
  if (close == std::string::npos) close = text.size() - 1;
  // A missing ';' gives npos, the largest value, so min then keeps close.
  close = std::min(close, text.find(';', open));
  // For "system  (the platform queries..." open is 6 and the summary starts at 9, past two blanks
  // and the parenthesis.
  return text.substr(open + 3, close - open - 3);
}

int Help(const std::vector<std::string>& words) {
  if (words.empty()) {
    std::printf("%s\n", kGlobalUsage);
    std::size_t width = 0;
    for (const auto& [name, entry] : Commands()) width = std::max(width, name.size());
    for (const auto& [name, entry] : Commands())
      std::printf("  %-*s  %s\n", static_cast<int>(width), name.c_str(), Summary(entry.usage).c_str());
    std::printf("\nquorvel-cli COMMAND --help shows a command's usage and an example.\n");
    return 0;
  }
  auto found = Commands().find(words.front());
  if (found == Commands().end()) {
    std::fprintf(stderr, "quorvel-cli: no command %s (quorvel-cli help lists them)\n", words.front().c_str());
    return 2;
  }
  std::printf("usage: quorvel-cli %s\n", found->second.usage);
  if (found->second.example) std::printf("example: %s\n", found->second.example);
  return 0;
}

std::string DefaultDataDir() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() +
         "/quorvel";
}

}  // namespace

Registration::Registration(const char* name, const char* usage, Handler handler, const char* example) {
  // A second registration under the same name replaces the first.
  Commands()[name] = {usage, example, handler};
}

int Fail(const std::string& reason) {
  std::string text = reason;
  // A usage complaint names the option the command does not know.
  if (running && (text.rfind("usage:", 0) == 0 || text.rfind("unexpected ", 0) == 0)) {
    // Calling parse-subject with --foo and a text fails on the argument count; --foo is not in its
    // usage, so the message becomes "unknown option --foo (usage: parse-subject TEXT)".
    const std::string usage = running->usage;
    for (const std::string& a : runningArgs)
      if (a.size() > 2 && a.rfind("--", 0) == 0 && usage.find(a) == std::string::npos) {
        text = "unknown option " + a + " (" + text + ")";
        break;
      }
  }
  std::fprintf(stderr, "quorvel-cli: %s\n", text.c_str());
  return 1;
}

bool TakeOption(std::vector<std::string>& args, const std::string& name, std::string& value) {
  auto it = std::find(args.begin(), args.end(), name);
  // A name standing last has no value: it stays in args and value is left unchanged.
  if (it == args.end() || it + 1 == args.end()) return false;
  // Copied before the erase, which invalidates the iterator.
  value = *(it + 1);
  args.erase(it, it + 2);
  return true;
}

bool TakeFlag(std::vector<std::string>& args, const std::string& name) {
  auto it = std::find(args.begin(), args.end(), name);
  if (it == args.end()) return false;
  // Removes the first occurrence only; a repeated flag stays in args.
  args.erase(it);
  return true;
}

}  // namespace cli

int main(int argc, char** argv) {
  // Everything the tool makes is the user's private data: the data
  // directory 0700, every file 0600.
  umask(077);
  QCoreApplication app(argc, argv);
  platform::SetAppTitle("Quorvel");
  std::vector<std::string> args(argv + 1, argv + argc);

  // Global options stand before the command name.
  std::string dataDir = cli::DefaultDataDir();
  auto policy = platform::CliUiHost::Policy::AskOnTerminal;
  // Stops at the first word without "--"; what follows belongs to the command. Of several answer
  // options the last one wins.
  while (!args.empty() && args.front().rfind("--", 0) == 0) {
    std::string opt = args.front();
    args.erase(args.begin());
    // Without a directory after it, --data-dir falls through to the unknown-option message.
    if (opt == "--data-dir" && !args.empty()) {
      dataDir = args.front();
      args.erase(args.begin());
    } else if (opt == "--yes") {
      policy = platform::CliUiHost::Policy::Yes;
    } else if (opt == "--no") {
      policy = platform::CliUiHost::Policy::No;
    } else if (opt == "--cancel") {
      policy = platform::CliUiHost::Policy::Cancel;
    } else if (opt == "--help") {
      return cli::Help({});
    } else {
      std::fprintf(stderr, "quorvel-cli: unknown option %s\n", opt.c_str());
      return cli::Usage();
    }
  }
  if (args.empty()) return cli::Usage();
  if (args.front() == "help") return cli::Help(std::vector<std::string>(args.begin() + 1, args.end()));
  auto found = cli::Commands().find(args.front());
  if (found == cli::Commands().end()) {
    std::fprintf(stderr, "quorvel-cli: no command %s\n", args.front().c_str());
    return cli::Usage();
  }
  // Help is looked for anywhere among the command's arguments, even where it would be an option's
  // value.
  if (std::find(args.begin() + 1, args.end(), "--help") != args.end() ||
      std::find(args.begin() + 1, args.end(), "-h") != args.end())
    return cli::Help({args.front()});

  // mkpath also succeeds when the directory already exists.
  if (!QDir().mkpath(QString::fromStdString(dataDir)))
    return cli::Fail("cannot create data directory " + dataDir);
  if (!QDir::setCurrent(QString::fromStdString(dataDir)))
    return cli::Fail("cannot enter data directory " + dataDir);

  platform::CliUiHost host(policy);
  platform::SetUiHost(&host);
  cli::Context context{std::vector<std::string>(args.begin() + 1, args.end()), dataDir};
  cli::running = &found->second;
  cli::runningArgs = context.args;
  int rc = found->second.handler(context);
  cli::running = nullptr;
  // The host is a local of main, so the pointer to it is withdrawn before it goes away.
  platform::SetUiHost(nullptr);
  return rc;
}
