#pragma once
// A property every input must keep; a broken one is a finding.
#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition) FUZZ_CHECK_SAYING(condition, "")
// The same, printing what explains the failure (a std::string).
#define FUZZ_CHECK_SAYING(condition, explanation)                                          \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      std::fprintf(stderr, "%s:%d: property broken: %s\n%s", __FILE__, __LINE__, #condition, \
                   std::string(explanation).c_str());                                      \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)
