/*
 * Keeps one sink pointer without owning it; a later set replaces it.
 */
#include "foundation/SessionLog.h"

namespace {
SessionLogSink* installed = nullptr;
}

void SetSessionLogSink(SessionLogSink* sink) { installed = sink; }

SessionLogSink* GetSessionLogSink() { return installed; }
