/*
 * Gives wall-clock seconds, which a test can fix, and a steady millisecond count that fixing
 * leaves running.
 */
#include "platform/Clock.h"

#include <chrono>
#include <optional>

namespace platform {
namespace {
std::optional<std::int64_t> fixedNow;
}

std::int64_t Now() {
  if (fixedNow) return *fixedNow;
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void SetNowForTest(std::int64_t seconds) { fixedNow = seconds; }
void ClearNowForTest() { fixedNow.reset(); }

// The steady clock's starting point is unspecified, so only differences between two readings mean
// anything.
std::int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace platform
