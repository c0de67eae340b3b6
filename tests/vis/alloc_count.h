// Counts the heap allocations the calling thread makes (malloc, calloc,
// realloc, and operator new, which goes through malloc), so that a test can
// show a routine allocates nothing.
#pragma once

#include <cstddef>

namespace dravius::test {

// Allocations made on this thread since the program started.
size_t AllocationsOnThisThread();

}  // namespace dravius::test
