#pragma once
#include <memory>
#include <string>

#include "cli/ServersCli.h"
#include "core/Core.h"

class Articles;
class CKillFile;

namespace cli {

// One group's article store opened for a command, with the tables and the
// kill file it works with; the session log goes to stderr. Closing (at the
// end of the command) saves the store.
class StoreRun {
public:
  ~StoreRun();
  // GROUP is a group's number or name; false with a reason.
  bool Open(const std::string& group, std::string& reason);
  Articles& Store() { return *store; }
  CKillFile& KillFile() { return *kill; }
  CGroups& Groups() { return core.Groups(); }
  CServers& Servers() { return core.Servers(); }

private:
  core::Core core;
  std::unique_ptr<CKillFile> kill;
  std::unique_ptr<Articles> store;
};

// Opens the tables and the kill file only (the kill commands).
bool OpenKillFile(core::Core& core, std::unique_ptr<CKillFile>& kill, std::string& reason);

}  // namespace cli
