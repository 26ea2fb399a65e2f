/* SPDX-License-Identifier: MIT */
// A check that holds in every build: a fuzz target stops the process on the
// first broken promise, so that libFuzzer keeps the input and a replay
// program fails its test.
#ifndef VIQ_FUZZ_CHECK_H
#define VIQ_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, what)                                                                \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s (%s)\n", __FILE__, __LINE__, what,       \
                         #condition);                                                              \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

#endif
