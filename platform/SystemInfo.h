#pragma once
#include <cstdint>
#include <string>

namespace platform {

// The operating system's short name and release, as uname reports them.
std::string OsName();

struct MemoryStatus {
  std::uint64_t totalBytes = 0;
  std::uint64_t availableBytes = 0;
  int loadPercent = 0;  // 0..100, share of memory in use
  bool known = false;
};
MemoryStatus QueryMemory();

// Free bytes for an unprivileged user on the file system holding `path`;
// -1 when it cannot be told.
std::int64_t FreeSpaceAt(const std::string& path);

// The host's own name (gethostname), empty on failure.
std::string LocalHostName();

}  // namespace platform
