// Before any Qt header: the server table has a member named like Qt's "slots" keyword.
#include "servers/ServerTable.h"
#include "core/Core.h"

#include "cli/ArticlesCli.h"

#include <cstdio>

#include "articles/ArticleEnvironment.h"
#include "articles/Articles.h"
#include "articles/KillFile.h"
#include "cli/CommandConnect.h"
#include "cli/WorkFiles.h"

namespace cli {

// Opens the core's tables before it creates the kill file. On failure it returns false with the
// reason set and leaves `kill` as it was.
bool OpenKillFile(core::Core& core, std::unique_ptr<CKillFile>& kill, std::string& reason) {
  if (!core.OpenTables(reason)) return false;
  kill = std::make_unique<CKillFile>();
  return true;
}

bool StoreRun::Open(const std::string& group, std::string& reason) {
  if (!OpenKillFile(core, kill, reason)) return false;
  HoldWorkFiles(core, workFiles);
  const std::int32_t number = FindGroupNumber(core.Groups(), group);
  if (!number) {
    reason = "no group " + group;
    return false;
  }
  SetArticleLogSink([](std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  });
  // The store is given a raw pointer to the kill file, so the kill file has to exist first and
  // outlive it.
  store = std::make_unique<Articles>(number, kill.get());
  store->RunToIdle();
  if (!store->IsLoaded()) {
    reason = "the articles of group " + group + " cannot be loaded";
    return false;
  }
  return true;
}

// The store closes first, while the kill file it points to still exists and the log sink still
// takes its lines. The members, the core among them, are destroyed only after this body.
StoreRun::~StoreRun() {
  store.reset();
  SetArticleLogSink(nullptr);
  kill.reset();
}

}  // namespace cli
