/*
 * Asks the system for its name, memory, free disk space and host name, with each function
 * reporting failure in its own result instead of throwing.
 */
#include "platform/SystemInfo.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace platform {

std::string OsName() {
  utsname u{};
  if (uname(&u) != 0) return std::string();
  return std::string(u.sysname) + " " + u.release;
}

MemoryStatus QueryMemory() {
  MemoryStatus m;
  FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return m;
  char key[64];
  unsigned long long kb = 0;
  bool haveTotal = false, haveAvail = false;
  while (std::fscanf(f, "%63s %llu kB\n", key, &kb) == 2) {
    if (!std::strcmp(key, "MemTotal:")) m.totalBytes = kb * 1024, haveTotal = true;
    if (!std::strcmp(key, "MemAvailable:")) m.availableBytes = kb * 1024, haveAvail = true;
  }
  std::fclose(f);
  // Both lines must have been found; the test for a positive total also guards the division below.
  m.known = haveTotal && haveAvail && m.totalBytes > 0;
  // With 16000 bytes in total and 4000 available: 100 - 25 = 75.
  if (m.known) m.loadPercent = static_cast<int>(100 - (m.availableBytes * 100) / m.totalBytes);
  return m;
}

std::int64_t FreeSpaceAt(const std::string& path) {
  struct statvfs s {};
  if (statvfs(path.empty() ? "." : path.c_str(), &s) != 0) return -1;
  // f_bavail counts blocks of f_frsize bytes.
  return static_cast<std::int64_t>(s.f_bavail) * static_cast<std::int64_t>(s.f_frsize);
}

std::string LocalHostName() {
  char name[256] = {};
  // The last byte is withheld, so a truncated name still ends in NUL.
  if (gethostname(name, sizeof name - 1) != 0) return std::string();
  return name;
}

}  // namespace platform
