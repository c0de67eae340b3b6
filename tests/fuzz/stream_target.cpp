// Fuzz target: a file stream opened from whatever bytes the fuzzer makes.
//
// Input layout: the first kControlBytes bytes choose how the rest is opened
// and exercised; the rest is the file. The whole input is also the file that
// the file-based open reads, at offset kControlBytes, so one input exercises
// the memory source or the file source with an offset.
//   byte 0     bit 0: from the file (else from memory); bit 1: BASS_SAMPLE_FLOAT;
//              bit 2: BASS_SAMPLE_LOOP
//   byte 1     seed of the read sizes
//   bytes 2-5  two seek targets, 16-bit fractions of the length (little-endian)
//   bytes 6-7  unused, for the layout to grow into
//
// The stream is decoded (BASS_STREAM_DECODE) to its end in reads of random
// sizes, queried (length, position, info, tags, FFT), sought to the targets
// and read again. What must hold beyond "no crash, no leak, no hang": no read
// returns more than asked, a float stream's output is finite, and the
// position counts exactly the bytes read since the last seek.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "audio/bass.h"

namespace {

constexpr size_t kControlBytes = 8;
constexpr uint64_t kMaxFramesPerPass = 1 << 15;  // 0.74 s at 44.1 kHz: past the end and a wrap of most inputs
constexpr DWORD kMaxRead = 1 << 16;

int memfd = -1;
char memfdPath[64];

[[noreturn]] void invariant(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

// The size of the next read: mostly odd and block-edge sizes, sometimes
// less than a frame, now and then a large one.
DWORD nextReadSize(std::minstd_rand& random) {
    static const DWORD sizes[] = {1, 3, 8, 450 * 4, 511 * 8, 512 * 8, 513 * 4, 4096 * 8};
    const uint32_t r = uint32_t(random());
    if (r % 4 == 0) return 1 + r / 4 % kMaxRead;
    return sizes[r / 4 % (sizeof sizes / sizeof sizes[0])];
}

// Reads from the current position until the end or the pass's budget;
// returns the bytes read.
uint64_t readPass(HSTREAM h, DWORD frameBytes, bool isFloat, std::minstd_rand& random) {
    static std::vector<uint8_t> buffer(kMaxRead + 16);
    uint64_t total = 0;
    int emptyReads = 0;
    while (total < kMaxFramesPerPass * frameBytes && emptyReads < 4) {
        const DWORD want = nextReadSize(random);
        const DWORD got = BASS_ChannelGetData(h, buffer.data(), want);
        if (got == DWORD(-1)) break;
        if (got > want) invariant("a read returned more than asked");
        if (got % frameBytes != 0) invariant("a read returned part of a frame");
        emptyReads = got == 0 ? emptyReads + 1 : 0;
        if (isFloat) {
            const float* f = reinterpret_cast<const float*>(buffer.data());
            for (DWORD i = 0; i < got / 4; ++i)
                if (!std::isfinite(f[i])) invariant("a float stream gave a non-finite sample");
        }
        total += got;
    }
    return total;
}

void query(HSTREAM h) {
    BASS_CHANNELINFO info;
    BASS_ChannelGetInfo(h, &info);
    BASS_ChannelGetTags(h, BASS_TAG_WAVEFORMAT);
    BASS_ChannelGetLength(h, BASS_POS_BYTE);
    BASS_StreamGetFilePosition(h, BASS_FILEPOS_CURRENT);
    BASS_StreamGetFilePosition(h, BASS_FILEPOS_END);
    BASS_ChannelBytes2Seconds(h, BASS_ChannelGetPosition(h, BASS_POS_BYTE));
    float fft[512];
    if (BASS_ChannelGetData(h, fft, BASS_DATA_FFT1024) == DWORD(-1)) return;
    for (float v : fft)
        if (!std::isfinite(v)) invariant("the FFT gave a non-finite bin");
}

// The position must count what was read since `base`, unless looping (it wraps).
void checkPosition(HSTREAM h, uint64_t base, uint64_t read, bool loop) {
    const QWORD pos = BASS_ChannelGetPosition(h, BASS_POS_BYTE);
    if (pos == QWORD(-1)) invariant("the position of a live stream is unknown");
    if (!loop && pos != base + read) invariant("the position differs from the bytes read");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "BASS_Init failed: %d\n", BASS_ErrorGetCode());
        std::abort();
    }
    memfd = memfd_create("fuzz-input", 0);
    if (memfd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    std::snprintf(memfdPath, sizeof memfdPath, "/proc/self/fd/%d", memfd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kControlBytes) return 0;
    const uint8_t mode = data[0];
    const bool fromFile = mode & 1;
    const DWORD flags = BASS_STREAM_DECODE | (mode & 2 ? BASS_SAMPLE_FLOAT : 0) | (mode & 4 ? BASS_SAMPLE_LOOP : 0);
    const bool isFloat = flags & BASS_SAMPLE_FLOAT;
    const bool loop = flags & BASS_SAMPLE_LOOP;
    const DWORD frameBytes = isFloat ? 8 : 4;
    std::minstd_rand random(data[1] + 1u);
    const uint16_t seeks[2] = {uint16_t(data[2] | data[3] << 8), uint16_t(data[4] | data[5] << 8)};

    HSTREAM h;
    if (fromFile) {
        if (ftruncate(memfd, 0) != 0 || pwrite(memfd, data, size, 0) != ssize_t(size)) std::abort();
        h = BASS_StreamCreateFile(FALSE, memfdPath, kControlBytes, 0, flags);
    } else {
        h = BASS_StreamCreateFile(TRUE, data + kControlBytes, 0, size - kControlBytes, flags);
    }
    if (!h) return 0;

    query(h);
    const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
    checkPosition(h, 0, readPass(h, frameBytes, isFloat, random), loop);
    query(h);
    for (uint16_t fraction : seeks) {
        const uint64_t known = length == QWORD(-1) ? kMaxFramesPerPass * frameBytes : length;
        const QWORD target = known * fraction / 65535 / frameBytes * frameBytes;
        if (BASS_ChannelSetPosition(h, target, BASS_POS_BYTE)) {
            checkPosition(h, target, 0, false);
            checkPosition(h, target, readPass(h, frameBytes, isFloat, random), loop);
        }
        query(h);
    }
    if (!BASS_StreamFree(h)) invariant("StreamFree of a live stream failed");
    return 0;
}
