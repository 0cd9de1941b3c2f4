#pragma once
#include <functional>
#include <memory>
#include <string>

class CConfig;
class CServers;
class CGroups;
class CKillFile;
class NNTPStatus;
class StoreLinks;
class SmtpMgr;
class CommMgr;
class ConnectionControl;
class OutboxLink;
class OutboxStore;
class ArticleStoreFactory;

namespace core {

// What a front end hands the core. Null members take the core's own.
struct CoreParts {
  // After CONFIGS.DAT is read and before it is saved: the desktop shows the
  // sheet for a new record here. False stops the start.
  std::function<bool(CConfig&)> configure;
  // Where each destination's send result goes (null: the core's outbox).
  OutboxLink* outbox = nullptr;
  // How the group table's cache makes article stores (null: stores that
  // load as they are made and open their window on request).
  ArticleStoreFactory* storeFactory = nullptr;
};

// The whole core of one run, built in one fixed order and torn down in the
// reverse: the configuration; the server and group tables; the status
// keeper, the kill file, the store links, the outbox, the SMTP and
// communications managers and connection control. A front end opens as far as it needs.
class Core {
public:
  explicit Core(CoreParts parts = {});
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Loads CONFIGS.DAT from the data directory (the working directory) and
  // saves it when loading changed it. A configuration still needed is used
  // with its defaults unless `configure` fills it in. False with a one-line
  // reason when the file cannot be used or saved.
  bool OpenConfiguration(std::string& reason);
  // True after `configure` said no (it has told the user itself).
  bool ConfigurationDeclined() const { return declined; }
  // The configuration, then the server and group tables.
  bool OpenTables(std::string& reason);
  // The tables, then the status keeper and everything that works online.
  bool Start(std::string& reason);
  // True once Start succeeded: the managers and connection control exist.
  bool Running() const { return control != nullptr; }

  CConfig& Config() { return *config; }
  CServers& Servers() { return *servers; }
  CGroups& Groups() { return *groups; }
  NNTPStatus& Status() { return *status; }
  CKillFile& KillFile() { return *killFile; }
  StoreLinks& Links() { return *links; }
  SmtpMgr& Smtp() { return *smtp; }
  CommMgr& Comm() { return *comm; }
  OutboxStore& Outbox() { return *outbox; }
  ConnectionControl& Control() { return *control; }

private:
  CoreParts parts;
  std::unique_ptr<CConfig> config;
  std::unique_ptr<CServers> servers;
  std::unique_ptr<CGroups> groups;
  std::unique_ptr<NNTPStatus> status;
  std::unique_ptr<CKillFile> killFile;
  std::unique_ptr<StoreLinks> links;
  std::unique_ptr<OutboxStore> outbox;
  std::unique_ptr<SmtpMgr> smtp;
  std::unique_ptr<CommMgr> comm;
  std::unique_ptr<ConnectionControl> control;
  bool declined = false;
  bool factoryInstalled = false;
  bool outboxInstalled = false;
};

}  // namespace core
