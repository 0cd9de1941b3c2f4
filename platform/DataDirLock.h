#pragma once
#include <string>

namespace platform {

// The lock one running program holds on its data directory: a lock on the
// file QUORVEL.LCK there, which the system releases when the holder ends in
// any way, so a lock left by a crash is simply taken over. The file names the
// holder's process id for the message a second start shows.
class DataDirLock {
public:
  DataDirLock() = default;
  ~DataDirLock();
  DataDirLock(const DataDirLock&) = delete;
  DataDirLock& operator=(const DataDirLock&) = delete;

  enum Result { Taken, HeldElsewhere, Failed };
  // `directory` must exist. Failed with a reason when the file cannot be
  // made or locked; HeldElsewhere with the holder's process id (0 unknown).
  Result Take(const std::string& directory, long& holder, std::string& reason);
  void Release();
  bool Held() const { return fd >= 0; }

  static constexpr const char* kFileName = "QUORVEL.LCK";

private:
  int fd = -1;
};

}  // namespace platform
