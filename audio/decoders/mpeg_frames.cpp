/*
 * Decides whether a source holds MPEG audio, and where it begins and ends, by stepping from one
 * frame header to the next. For a source of known size, tags are cut off both ends first and the
 * walk must succeed from the first byte left; a live source is searched in a growing buffer for a
 * place where it succeeds. Both paths compare later headers with the first one by the same test.
 * openMpeg picks the path and hands the range and first header to the decoder.
 */
#include "audio/decoders/mpeg_frames.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace dravius::audio {

namespace {

// kbit/s by [row][index]; rows: MPEG-1 layer 1, 2, 3; MPEG-2/2.5 layer 1;
// MPEG-2/2.5 layers 2 and 3.
constexpr uint16_t kBitrates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
constexpr uint32_t kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The size of the tag that starts at `at`, or 0 when none does.
uint64_t leadingTagBytes(ByteSource& src, uint64_t at) {
    uint8_t h[32];
    if (!readAt(src, at, h, 10)) return 0;
    if (std::memcmp(h, "ID3", 3) == 0 && h[3] != 0xFF && h[4] != 0xFF &&
        (h[6] | h[7] | h[8] | h[9]) < 0x80) {
        // The size has 7 bits per byte, hence the check that all four are below 0x80: bytes 0, 0,
        // 2, 1 give 2 * 128 + 1 = 257, and 267 with the 10-byte header.
        const uint64_t body = uint64_t(h[6]) << 21 | uint64_t(h[7]) << 14 | uint64_t(h[8]) << 7 | h[9];
        const bool footer = (h[5] & 0x10) != 0;
        return 10 + body + (footer ? 10 : 0);
    }
    if (std::memcmp(h, "APETAGEX", 8) == 0 && readAt(src, at, h, 32)) {
        // The size counts the items and the footer, not this header.
        return 32 + uint64_t(le32(h + 12));
    }
    return 0;
}

// Moves `end` before a trailing ID3v1 tag and an APE tag in front of it.
uint64_t trimTrailingTags(ByteSource& src, uint64_t begin, uint64_t end) {
    uint8_t h[32];
    // The ID3v1 tag goes first because it lies last: only then does an APE footer end exactly at
    // `end`.
    if (end - begin >= 128 && readAt(src, end - 128, h, 3) && std::memcmp(h, "TAG", 3) == 0)
        end -= 128;
    if (end - begin >= 32 && readAt(src, end - 32, h, 32) && std::memcmp(h, "APETAGEX", 8) == 0) {
        // The stored size covers items and footer; bit 31 of the flags adds a 32-byte header. A
        // size of 232 with that bit set removes 264 bytes.
        const uint64_t tag = uint64_t(le32(h + 12)) + ((le32(h + 20) & 0x80000000u) ? 32 : 0);
        if (tag >= 32 && tag <= end - begin) end -= tag;
    }
    return end;
}

}  // namespace

std::optional<MpegHeader> parseMpegHeader(const uint8_t* p) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return std::nullopt;
    const int versionBits = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    const bool padding = (p[2] >> 1) & 1;
    const int mode = p[3] >> 6;
    const int emphasis = p[3] & 3;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3 || emphasis == 2)
        return std::nullopt;
    MpegHeader h;
    // Bits 3, 2 and 0 become 0, 1 and 2, the row order of kRates; the reserved value 1 was turned
    // away above.
    h.version = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;
    h.layer = 4 - layerBits;
    h.rate = kRates[h.version][rateIndex];
    const int row = h.version == 0 ? h.layer - 1 : (h.layer == 1 ? 3 : 4);
    h.bitrate = uint32_t(kBitrates[row][bitrateIndex]) * 1000;
    h.mono = mode == 3;
    h.padding = padding ? (h.layer == 1 ? 4 : 1) : 0;
    h.freeFormat = bitrateIndex == 0;
    if (h.freeFormat) {
        h.bitrate = 0;
    } else if (h.layer == 1) {
        // Layer 1 counts in 4-byte slots, so the division must truncate before the multiplication:
        // 384 kbit/s at 44100 Hz gives 104 slots, 416 bytes, or 420 with padding.
        h.bytes = (12 * h.bitrate / h.rate + padding) * 4;
    } else {
        const uint32_t factor = (h.layer == 3 && h.version != 0) ? 72 : 144;
        // 128 kbit/s layer 3 at 44100 Hz gives 144 * 128000 / 44100 = 417 bytes, 418 with padding.
        // Layer 3 of MPEG-2 and 2.5 has half the samples per frame, hence 72.
        h.bytes = factor * h.bitrate / h.rate + padding;
    }
    return h;
}

bool sameMpegStream(const MpegHeader& a, const MpegHeader& b) {
    return a.version == b.version && a.layer == b.layer && a.rate == b.rate && a.mono == b.mono &&
           a.freeFormat == b.freeFormat;
}

namespace {

// The largest free-format frame taken (libmpg123 holds frames up to about
// this size), and the smallest: a header and a little side information.
constexpr uint32_t kMaxFreeFrame = 3456;
constexpr uint32_t kMinFreeFrame = 16;

// A free-format stream's frame length without padding: the distance from
// the first header at `at` to the next header that agrees with it.
std::optional<uint32_t> freeFrameBase(ByteSource& src, uint64_t at, uint64_t end, const MpegHeader& first) {
    // The 4 extra bytes let a header at the largest distance, 3456, still be read whole.
    const uint64_t span = std::min<uint64_t>(end - at, kMaxFreeFrame + 4);
    std::vector<uint8_t> b(static_cast<size_t>(span));
    if (span < kMinFreeFrame + 4 || !readAt(src, at, b.data(), b.size())) return std::nullopt;
    for (size_t d = kMinFreeFrame; d + 4 <= b.size(); ++d) {
        if (b[d] != 0xFF) continue;
        const auto h = parseMpegHeader(&b[d]);
        if (h && sameMpegStream(first, *h) && d > first.padding) return uint32_t(d - first.padding);
    }
    return std::nullopt;
}

}  // namespace

std::optional<MpegAudio> locateMpegAudio(ByteSource& source) {
    const auto size = source.size();
    if (!size) return std::nullopt;
    MpegAudio audio;
    audio.end = *size;
    // A bound on the tags taken, so a chain of empty tags cannot spin.
    for (int tags = 0; tags < 64; ++tags) {
        const uint64_t n = leadingTagBytes(source, audio.begin);
        if (n == 0) break;
        // A tag longer than what is left ends the search; this also keeps begin <= end, so the
        // unsigned subtractions below cannot wrap.
        if (n > audio.end - audio.begin) return std::nullopt;
        audio.begin += n;
    }
    audio.end = trimTrailingTags(source, audio.begin, audio.end);

    constexpr int kFramesWanted = 3;
    uint64_t at = audio.begin;
    uint32_t freeBase = 0;  // free format: the frame length without padding
    for (int frames = 0; frames < kFramesWanted; ++frames) {
        // Needs at least one frame, so a source that is all tags fails the 4-byte check below
        // instead of passing as empty audio.
        if (at == audio.end && frames > 0) break;  // a short file: every frame it holds agrees
        uint8_t b[4];
        if (audio.end - at < 4 || !readAt(source, at, b, 4)) return std::nullopt;
        const auto h = parseMpegHeader(b);
        if (!h || (frames > 0 && !sameMpegStream(audio.first, *h))) return std::nullopt;
        if (frames == 0) {
            audio.first = *h;
            if (h->freeFormat) {
                const auto base = freeFrameBase(source, at, audio.end, *h);
                if (!base) return std::nullopt;
                freeBase = *base;
            }
        }
        // Padding may change from frame to frame, so each free-format frame adds its own to the
        // common base.
        const uint64_t bytes = h->freeFormat ? uint64_t(freeBase) + h->padding : h->bytes;
        if (bytes > audio.end - at) return std::nullopt;
        at += bytes;
    }
    return audio;
}

// Only the third frame's header has to be in the buffer, not its body: with 417-byte frames from
// offset 100, the headers sit at 100, 517 and 934, so 938 bytes are enough.
std::optional<MpegSync> findMpegSync(const uint8_t* data, size_t bytes) {
    constexpr int kFramesWanted = 3;
    for (size_t offset = 0; offset + 4 <= bytes; ++offset) {
        if (data[offset] != 0xFF) continue;
        const auto first = parseMpegHeader(data + offset);
        // Without a length in the header there is no next position to step to.
        if (!first || first->freeFormat) continue;
        size_t at = offset;
        int frames = 0;
        for (; frames < kFramesWanted && at + 4 <= bytes; ++frames) {
            const auto h = parseMpegHeader(data + at);
            if (!h || !sameMpegStream(*first, *h)) break;
            at += h->bytes;
        }
        if (frames == kFramesWanted) return MpegSync{offset, *first};
        // Stops here instead of trying later offsets, so that the caller's next, longer buffer
        // tests this earlier candidate again.
        if (at + 4 > bytes && frames > 0) return std::nullopt;  // undecided: more data needed
    }
    return std::nullopt;
}

std::optional<MpegAudio> locateLiveMpegAudio(ByteSource& source, size_t limit) {
    const uint64_t start = source.tell();
    std::vector<uint8_t> head;
    constexpr size_t kStep = 4096;
    while (head.size() < limit) {
        const size_t was = head.size();
        head.resize(std::min(limit, was + kStep));
        // Shrinks the buffer to what was really read, so a short read leaves no zero bytes to be
        // searched as data.
        head.resize(was + source.read(head.data() + was, head.size() - was));
        if (auto sync = findMpegSync(head.data(), head.size())) {
            MpegAudio audio;
            audio.begin = start + sync->offset;
            // A live stream has no known end; the decoder does not use this value when the source
            // has no size.
            audio.end = ~uint64_t(0);
            audio.first = sync->first;
            // The search has read past the sync, so the source must step back for decoding to
            // start on a whole frame.
            if (!source.seek(audio.begin)) return std::nullopt;
            return audio;
        }
        if (head.size() == was) break;  // the stream ended
    }
    return std::nullopt;
}

}  // namespace dravius::audio
