#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/ServersCli.h"
#include "core/Core.h"
#include "platform/WorkFileLock.h"

class CommMgr;
class SmtpMgr;
class ConnectionControl;
class OutboxLink;
class OutboxStore;
class ArticleStoreFactory;

namespace cli {

// One connection run without windows: the tables, the status keeper, the
// managers and connection control, with the session log printed as it
// grows and each send result printed as it is reported. With keepOutbox
// the results go on to the outbox and its waiting items are sent with the
// connection; without, the run sends only what its command queues.
class CommRun {
public:
  // printLog: the session log goes to stdout as it grows.
  explicit CommRun(bool keepOutbox = true, bool printLog = true);
  ~CommRun();
  bool Open(std::string& reason);
  // Serves the queued work until nothing is left (or the time limit, in
  // seconds, 0 = none); then disconnects. 0 when done, 1 at the time limit,
  // 2 when work was left for servers given up on.
  int Run(int timeoutSeconds);

  CommMgr& Comm() { return core.Comm(); }
  SmtpMgr& Smtp() { return core.Smtp(); }
  OutboxStore& Outbox() { return core.Outbox(); }
  CServers& Servers() { return core.Servers(); }
  CGroups& Groups() { return core.Groups(); }
  ConnectionControl& Control() { return core.Control(); }
  // Send results reported so far: (destination, code).
  const std::vector<std::pair<std::uint32_t, int>>& Results() const;

private:
  platform::WorkFileLock workFiles;  // held until the core is gone
  bool keepOutbox;
  bool printLog;
  std::unique_ptr<OutboxLink> outbox;
  std::unique_ptr<ArticleStoreFactory> factory;
  core::Core core;
};

// "--timeout SECONDS" out of args (0 when absent); false on a bad value.
bool TakeTimeout(std::vector<std::string>& args, int& seconds);
// A group by number or name; 0 when unknown.
std::int32_t FindGroupNumber(CGroups& groups, const std::string& text);
// A server by key or name; 0 when unknown.
std::uint32_t FindServerKey(CServers& servers, const std::string& text);

}  // namespace cli
