/*
 * Takes the caller's lock on the configured files directory; a negative result from Take counts as
 * failure.
 */
#include "cli/WorkFiles.h"

#include <cstdio>

#include "foundation/Config.h"
#include "foundation/FileIO.h"

namespace cli {

void HoldWorkFiles(core::Core& core, platform::WorkFileLock& lock) {
  std::string reason;
  if (lock.Take(MakeDataPath(core.Config().FilesDirectory(), ""), reason) < 0)
    std::fprintf(stderr, "quorvel-cli: %s\n", reason.c_str());
}

}  // namespace cli
