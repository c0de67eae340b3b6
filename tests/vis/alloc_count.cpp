#include "alloc_count.h"

#include <cstdlib>

// The executable's malloc family stands in front of glibc's for the whole
// process; each counts and hands on to glibc's own.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
}

namespace {
thread_local size_t allocations = 0;
}

extern "C" void* malloc(size_t n)
{
    ++allocations;
    return __libc_malloc(n);
}

extern "C" void* calloc(size_t count, size_t n)
{
    ++allocations;
    return __libc_calloc(count, n);
}

extern "C" void* realloc(void* p, size_t n)
{
    ++allocations;
    return __libc_realloc(p, n);
}

size_t dravius::test::AllocationsOnThisThread()
{
    return allocations;
}
