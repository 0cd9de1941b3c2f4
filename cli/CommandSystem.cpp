/*
 * Prints the OS name, the memory load and the free bytes at the working directory, which main has
 * set to the data directory.
 */
#include <cstdio>

#include "cli/Command.h"
#include "platform/SystemInfo.h"

namespace {

int System(cli::Context&) {
  auto mem = platform::QueryMemory();
  std::printf("os=%s\nmemory-load=%d\nfree-bytes=%lld\n", platform::OsName().c_str(),
              mem.loadPercent, static_cast<long long>(platform::FreeSpaceAt(".")));
  return 0;
}

cli::Registration reg("system", "system  (the platform queries: OS name, memory, free space)", System,
    "quorvel-cli system");

}  // namespace
