#pragma once
#include <cstdint>

namespace platform {

// Seconds since 1 January 1970. Tests may fix the clock; every part of the
// program that needs "now" asks here.
std::int64_t Now();
void SetNowForTest(std::int64_t seconds);
void ClearNowForTest();

// A steady millisecond counter for throughput and step budgets.
std::int64_t MonotonicMs();

}  // namespace platform
