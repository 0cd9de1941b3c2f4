#pragma once
#include <string>

namespace platform {

// The lock every run that makes work files holds, shared, on its files
// directory (a lock on WORKFILE.LCK there, released by the system however
// the run ends). It tells the work files of runs still going from those
// that runs which ended (killed, or cut off by a time limit) left behind:
// only a run that finds no other holder removes the leftovers, and it does
// so before it makes any of its own. The desktop program and the CLI's
// runs both take it, so neither removes the other's live files.
class WorkFileLock {
public:
  WorkFileLock() = default;
  ~WorkFileLock();
  WorkFileLock(const WorkFileLock&) = delete;
  WorkFileLock& operator=(const WorkFileLock&) = delete;

  // Takes the lock on `filesDirectory` (made when missing). With no other
  // holder the leftover work files ("*.tmp" and "*.log", names compared
  // without case) go first; returns how many went (0 when another run holds
  // the lock), or -1 with a reason when the lock cannot be taken.
  int Take(const std::string& filesDirectory, std::string& reason);
  void Release();
  bool Held() const { return fd >= 0; }

  static constexpr const char* kFileName = "WORKFILE.LCK";

private:
  int fd = -1;
};

}  // namespace platform
