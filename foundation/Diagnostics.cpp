/*
 * Holds the process-wide sink pointer, without owning or locking it.
 */
#include "foundation/Diagnostics.h"

namespace {
DiagnosticsSink* installed = nullptr;
}  // namespace

void SetDiagnosticsSink(DiagnosticsSink* sink) { installed = sink; }

DiagnosticsSink* GetDiagnosticsSink() { return installed; }
