#pragma once
#include <memory>
#include <string>

#include "cli/ServersCli.h"
#include "articles/Articles.h"
#include "core/Core.h"
#include "platform/WorkFileLock.h"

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
  platform::WorkFileLock workFiles;  // the import's work file is this run's
  core::Core core;
  std::unique_ptr<CKillFile> kill;
  std::unique_ptr<Articles> store;
};

// The group's store, loaded, for the length of a command.
class LoadedStore {
public:
  LoadedStore(CGroups& groups, std::int32_t group) : groups(groups), group(group) {
    store = dynamic_cast<Articles*>(groups.AcquireStore(group, true, false));
    if (store) store->RunToIdle();
  }
  ~LoadedStore() {
    if (store) groups.ReleaseStore(group);
  }
  Articles* operator->() const { return store; }
  Articles& operator*() const { return *store; }
  bool Ok() const { return store && store->IsLoaded(); }

private:
  CGroups& groups;
  std::int32_t group;
  Articles* store = nullptr;
};

// Opens the tables and the kill file only (the kill commands).
bool OpenKillFile(core::Core& core, std::unique_ptr<CKillFile>& kill, std::string& reason);

}  // namespace cli
