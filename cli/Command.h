#pragma once
#include <string>
#include <vector>

namespace cli {

// What a subcommand receives: its own arguments (after its name), with the
// global options already applied (data directory entered, UI host installed).
struct Context {
  std::vector<std::string> args;
  std::string dataDir;
};

using Handler = int (*)(Context&);

// Each cli/*.cpp registers its subcommands with a static Registration: the
// usage ends with what the command does in parentheses; the example is a
// whole command line that `COMMAND --help` shows.
struct Registration {
  Registration(const char* name, const char* usage, Handler handler, const char* example = nullptr);
};

// A one-line reason on stderr and the failure exit status.
int Fail(const std::string& reason);

// Takes "--name VALUE" out of args; returns false when absent.
bool TakeOption(std::vector<std::string>& args, const std::string& name, std::string& value);
// Takes "--name" out of args; returns whether it was there.
bool TakeFlag(std::vector<std::string>& args, const std::string& name);

}  // namespace cli
