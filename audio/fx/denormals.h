// ScopedFlushDenormals: while alive, the current thread's floating-point unit
// flushes subnormal results to zero and treats subnormal inputs as zero
// (x86: MXCSR FTZ|DAZ; aarch64: FPCR.FZ); the previous mode comes back at
// destruction. Elsewhere it does nothing. Subnormals appear when a filter or
// reverb tail decays towards silence and can make each operation on them many
// times slower; the mixer holds one of these around every block it makes, and
// a decoding channel's GetData around its processing.
//
// Threads: affects only the thread that creates it; create and destroy it on
// the same thread, nested scopes restore in reverse order.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace dravius::audio {

class ScopedFlushDenormals {
public:
    ScopedFlushDenormals() noexcept : saved_(read()) { write(saved_ | kFlushBits); }
    ~ScopedFlushDenormals() { write(saved_); }
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64)
    static constexpr uint64_t kFlushBits = 0x8040;  // FTZ (bit 15) | DAZ (bit 6)
    static uint64_t read() noexcept { return _mm_getcsr(); }
    static void write(uint64_t v) noexcept { _mm_setcsr(static_cast<unsigned>(v)); }
#elif defined(__aarch64__)
    static constexpr uint64_t kFlushBits = uint64_t{1} << 24;  // FPCR.FZ
    static uint64_t read() noexcept {
        uint64_t v;
        asm volatile("mrs %0, fpcr" : "=r"(v));
        return v;
    }
    static void write(uint64_t v) noexcept { asm volatile("msr fpcr, %0" : : "r"(v)); }
#else
    static constexpr uint64_t kFlushBits = 0;
    static uint64_t read() noexcept { return 0; }
    static void write(uint64_t) noexcept {}
#endif
    uint64_t saved_;
};

}  // namespace dravius::audio
