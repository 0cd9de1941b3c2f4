#pragma once
#include <cstdint>

struct SERVER;

// What the server and group tables ask of the subsystems built on them: the
// communications manager, the server test and the kill-file dialog. Each
// installs its implementation; until then the calls do nothing.

class CommLink {
public:
  virtual ~CommLink() = default;
  // Goes online as the server test needs (before a test is opened).
  virtual void Connect() {}
  // Servers the manager currently will not use: unavailable ones and
  // deactivated or otherwise excluded ones.
  virtual std::uint32_t UnavailableMask() { return 0; }
  virtual std::uint32_t ExcludedMask() { return 0; }
  // Takes a server out of the unavailable set.
  virtual void MakeAvailable(std::uint32_t key) { (void)key; }
  // A server was edited: its key and its "Use IHAVE instead of POST" bit.
  virtual void ServerEdited(std::uint32_t key, bool useIhave) { (void)key; (void)useIhave; }
  // A header task for the group on one server, starting after `after`.
  virtual void QueueHeaders(std::int32_t group, std::uint32_t key, std::int32_t after) {
    (void)group; (void)key; (void)after;
  }
  // The server's whole group list, into the list of all groups.
  virtual void QueueGroupList(std::uint32_t key) { (void)key; }
  // A catch-up task for the group on one server.
  virtual void QueueCatchUp(std::int32_t group, std::uint32_t key, std::int32_t start) {
    (void)group; (void)key; (void)start;
  }
};

// The server test: runs on a copy of the record (flags of earlier outcomes
// already cleared) and updates it. Returns IdOk when the test finished,
// 3 when the user stopped a series, IdCancel otherwise.
class ServerTester {
public:
  virtual ~ServerTester() = default;
  virtual int Test(SERVER& record, bool batch) = 0;
};

// The kill-file dialog of one group.
class KillFileEditor {
public:
  virtual ~KillFileEditor() = default;
  virtual void EditForGroup(std::int32_t group) = 0;
};

void SetCommLink(CommLink* link);
CommLink& Comm();  // the installed link, or one that does nothing
void SetServerTester(ServerTester* tester);
ServerTester* GetServerTester();  // null when none is installed
void SetKillFileEditor(KillFileEditor* editor);
KillFileEditor* GetKillFileEditor();

// Runs the server test on a copy of the record as the owning lists do:
// online first, then the bits of earlier outcomes cleared. Without a test
// installed nothing runs and the result is IdCancel.
int RunServerTest(SERVER& copy, bool batch);
