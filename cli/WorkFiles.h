#pragma once
#include "core/Core.h"
#include "platform/WorkFileLock.h"

namespace cli {

// A command that makes work files holds the work-file lock while it runs;
// taking it with no other holder removes what killed or cut-off runs left
// in the files directory. A lock that cannot be taken is reported on stderr
// and the command goes on.
void HoldWorkFiles(core::Core& core, platform::WorkFileLock& lock);

}  // namespace cli
