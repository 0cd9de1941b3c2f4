// Before any Qt header: the server table has a member named like Qt's "slots" keyword.
#include "servers/ServerTable.h"

#include "core/Core.h"

#include "articles/KillFile.h"
#include "comm/CommManager.h"
#include "comm/ConnectionControl.h"
#include "comm/NntpStatus.h"
#include "comm/OutboxLink.h"
#include "comm/SmtpManager.h"
#include "compose/OutboxStore.h"
#include "core/ArticleStoreFactory.h"
#include "core/StoreLinks.h"
#include "foundation/Config.h"
#include "servers/GroupTable.h"

namespace core {

Core::Core(CoreParts parts) : parts(std::move(parts)) {}

// The managers go first, the groups before the factory they may use, and the configuration last,
// so each part ends while the ones it was built on still stand. Parts never opened are null and
// their resets do nothing, so a core opened only in part is torn down the same way.
Core::~Core() {
  control.reset();
  comm.reset();
  smtp.reset();
  // Only a front end's outbox that is still the installed one is unlinked here.
  if (outboxInstalled && &::Outbox() == parts.outbox) SetOutboxLink(nullptr);
  outbox.reset();
  links.reset();
  groups.reset();  // saves and closes every store
  if (factoryInstalled) SetArticleStoreFactory(nullptr);
  killFile.reset();
  if (status) status->Shutdown();
  status.reset();
  servers.reset();
  if (config && TheConfig() == config.get()) SetTheConfig(nullptr);
  config.reset();
}

bool Core::OpenConfiguration(std::string& reason) {
  if (config) return true;
  auto loaded = std::make_unique<CConfig>();
  if (loaded->LoadFailed()) {
    reason = loaded->LoadProblem() + "; restore CONFIGS.BAK (--yes) or move CONFIGS.DAT away";
    return false;
  }
  // configure and the code it calls can reach the configuration through TheConfig. Both failures
  // below clear the pointer again, since loaded is freed on return.
  SetTheConfig(loaded.get());
  if (parts.configure && !parts.configure(*loaded)) {
    SetTheConfig(nullptr);
    declined = true;
    reason = "the configuration was not completed";
    return false;
  }
  if (loaded->Save()) {
    SetTheConfig(nullptr);
    reason = "cannot save CONFIGS.DAT in the data directory";
    return false;
  }
  // The move keeps the object's address, so the pointer set above stays valid.
  config = std::move(loaded);
  return true;
}

bool Core::OpenTables(std::string& reason) {
  if (servers) return true;
  if (!OpenConfiguration(reason)) return false;
  servers = std::make_unique<CServers>();
  groups = std::make_unique<CGroups>();
  return true;
}

bool Core::Start(std::string& reason) {
  // status marks a start already made; a second call changes nothing.
  if (status) return true;
  if (!OpenTables(reason)) return false;
  status = std::make_unique<NNTPStatus>();
  status->Start();
  killFile = std::make_unique<CKillFile>();
  // A factory installed by someone else is kept, and the destructor then leaves it alone.
  if (!GetArticleStoreFactory()) {
    SetArticleStoreFactory(parts.storeFactory ? parts.storeFactory : &ArticlesFactory());
    factoryInstalled = true;
  }
  links = std::make_unique<StoreLinks>();
  outbox = std::make_unique<OutboxStore>();
  SetOutboxLink(parts.outbox ? parts.outbox : outbox.get());
  outboxInstalled = parts.outbox != nullptr;
  smtp = std::make_unique<SmtpMgr>();
  comm = std::make_unique<CommMgr>();
  control = std::make_unique<ConnectionControl>();
  return true;
}

}  // namespace core
