#pragma once
#include <cstdint>

// Internal faults are reported through Panic: a status-log line, a dump, a box
// with the severity's buttons; Fatal (and Abort) end the process without saving.
enum PanicSeverity { PanicWarning = 0, PanicFatal = 1 };

// The exit status of a process ended by a panic (EX_SOFTWARE).
constexpr int kPanicExitStatus = 70;

// code = module number * 10000 + serial; p1..p7 shown in hexadecimal, the
// first `count` of them meaningful. Returns the button that closed a Warning
// box (platform::IdRetry or IdIgnore), or 0 when the report was suppressed.
int Panic(const char* module, int line, int severity, int code, int count,
          std::int32_t p1 = -1, std::int32_t p2 = -1, std::int32_t p3 = -1, std::int32_t p4 = -1,
          std::int32_t p5 = -1, std::int32_t p6 = -1, std::int32_t p7 = -1);
