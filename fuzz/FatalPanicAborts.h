#pragma once
// A fatal panic ends the process with _Exit, which libFuzzer cannot see as
// a crash, so the input would be lost. Inside a fuzz target it aborts
// instead; every other _Exit (libFuzzer's own) ends the process as usual.
// scripts/fuzz.sh moves libFuzzer's time-out status off the panic's.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "foundation/Panic.h"

extern "C" void _Exit(int status) noexcept {
  if (status == kPanicExitStatus) {
    std::fprintf(stderr, "a fatal panic ended the process\n");
    std::abort();
  }
  syscall(SYS_exit_group, status);
  __builtin_unreachable();
}
