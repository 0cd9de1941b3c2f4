/*
 * Holds one process-wide outbox pointer, null until set, without owning it.
 */
#include "compose/PostOutbox.h"

namespace {
PostOutbox* installed = nullptr;
}

PostOutbox* InstalledPostOutbox() { return installed; }
void SetPostOutbox(PostOutbox* outbox) { installed = outbox; }
