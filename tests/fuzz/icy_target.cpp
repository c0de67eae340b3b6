// Fuzz target: the ICY metadata de-interleaver. Input: 2 bytes of interval
// (little-endian, 0 = no metadata), 1 byte seeding the split points, then the
// body. The body is fed whole and again in pieces of random sizes; both must
// give the same audio and the same metadata blocks, no block longer than the
// protocol allows, and no more bytes than came in. The interval parser gets
// the body as text too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "audio/net/icy.h"

using dravius::audio::net::IcyDemuxer;

namespace {

[[noreturn]] void invariant(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

struct Output {
    std::string audio;
    std::vector<std::string> meta;
};

Output demux(uint32_t interval, const uint8_t* body, size_t size, std::minstd_rand* random) {
    Output out;
    IcyDemuxer demuxer(
        interval, [&](const uint8_t* d, size_t n) { out.audio.append(reinterpret_cast<const char*>(d), n); },
        [&](const std::string& text) {
            if (text.size() > IcyDemuxer::kMaxMeta) invariant("a metadata block longer than the protocol allows");
            out.meta.push_back(text);
        });
    for (size_t at = 0; at < size;) {
        const size_t n = random ? std::min<size_t>(size - at, 1 + random->operator()() % 700) : size - at;
        demuxer.feed(body + at, n);
        at += n;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint32_t interval = uint32_t(data[0] | data[1] << 8);
    std::minstd_rand random(data[2] + 1u);
    const uint8_t* body = data + 3;
    const size_t bytes = size - 3;
    const Output whole = demux(interval, body, bytes, nullptr);
    const Output pieces = demux(interval, body, bytes, &random);
    if (whole.audio != pieces.audio || whole.meta != pieces.meta) invariant("the split points changed the output");
    size_t total = whole.audio.size();
    for (const auto& m : whole.meta) total += m.size();
    if (total > bytes) invariant("more bytes came out than went in");
    const std::string text(reinterpret_cast<const char*>(body), bytes);
    if (const auto n = IcyDemuxer::parseInterval(text); n && (*n == 0 || *n > IcyDemuxer::kMaxInterval))
        invariant("an interval outside 1..kMaxInterval was taken");
    return 0;
}
