#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/ServersCli.h"

class CommMgr;
class SmtpMgr;
class NNTPStatus;
class ConnectionControl;
class StoreLinks;
class CKillFile;
class OutboxLink;

namespace cli {

// One connection run without windows: the tables, the status keeper, the
// managers and connection control, with the session log printed as it
// grows and each send result printed as it is reported.
class CommRun {
public:
  CommRun();
  ~CommRun();
  bool Open(std::string& reason);
  // Serves the queued work until nothing is left (or the time limit, in
  // seconds, 0 = none); then disconnects. 0 when done, 1 at the time limit,
  // 2 when work was left for servers given up on.
  int Run(int timeoutSeconds);

  CommMgr& Comm() { return *comm; }
  SmtpMgr& Smtp() { return *smtp; }
  CServers& Servers() { return *tables.servers; }
  CGroups& Groups() { return *tables.groups; }
  ConnectionControl& Control() { return *control; }
  // Send results reported so far: (destination, code).
  const std::vector<std::pair<std::uint32_t, int>>& Results() const;

private:
  Tables tables;
  std::unique_ptr<NNTPStatus> status;
  std::unique_ptr<CKillFile> killFile;
  std::unique_ptr<StoreLinks> links;
  std::unique_ptr<SmtpMgr> smtp;
  std::unique_ptr<CommMgr> comm;
  std::unique_ptr<ConnectionControl> control;
  std::unique_ptr<OutboxLink> outbox;
  struct Factory;
  std::unique_ptr<Factory> factory;
};

// "--timeout SECONDS" out of args (0 when absent); false on a bad value.
bool TakeTimeout(std::vector<std::string>& args, int& seconds);
// A group by number or name; 0 when unknown.
std::int32_t FindGroupNumber(CGroups& groups, const std::string& text);
// A server by key or name; 0 when unknown.
std::uint32_t FindServerKey(CServers& servers, const std::string& text);

}  // namespace cli
