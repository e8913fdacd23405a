// What the fuzz targets share: an invariant that does not hold is a crash, with the reason.
#pragma once

#include <cstdio>
#include <cstdlib>

// Ends the run (libFuzzer keeps the input) when `condition` is false.
#define FUZZ_CHECK(condition)                                                                \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)
