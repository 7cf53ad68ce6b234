#pragma once

#include <cstdio>
#include <cstdlib>

// A property a fuzz target holds. A broken one is printed and aborts the process, which
// libFuzzer reports as a crash (with the reproducer) and the corpus replay as a failure.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition);  \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
