#include "audio/decoders/vorbis_frames.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace dravius::audio {

namespace {

// What vorbis_synthesis_blockin does with one audio packet's samples and
// granule position, counted rather than decoded.
class BlockCounter {
public:
    // Joining: the count starts in the middle of the stream, at the first
    // packet that carries a position (the anchor); what comes before it is
    // not counted.
    explicit BlockCounter(bool joining = false) : joining_(joining) {}

    void packet(long block, ogg_int64_t granule, bool lastOfStream) {
        if (joining_) {
            join(block, granule, lastOfStream);
            return;
        }
        ogg_int64_t ready = 0;  // samples this packet makes ready
        if (sampleCount_ < 0) {
            sampleCount_ = 0;
        } else {
            ready = (lastBlock_ + block) / 4;
            sampleCount_ += ready;
        }
        lastBlock_ = block;
        if (position_ == -1) {
            if (granule == -1) {
                frames_ += uint64_t(ready);
                return;
            }
            position_ = granule;
            // A first position below the samples so far cuts them: the
            // end's when this is the last packet, else the start's (only
            // this packet's, the earlier ones have been given out).
            const ogg_int64_t extra = std::max<ogg_int64_t>(0, sampleCount_ - granule);
            ready -= std::min(extra, ready);
        } else {
            position_ += ready;
            if (granule != -1 && position_ != granule) {
                // Believe the stream; only its last packet is cut short.
                if (position_ > granule && lastOfStream) ready -= std::min(position_ - granule, ready);
                position_ = granule;
            }
        }
        frames_ += uint64_t(ready);
    }
    uint64_t frames() const { return frames_; }
    // A position is known (for a joining count: the anchor has come).
    bool placed() const { return position_ != -1; }
    ogg_int64_t position() const { return position_; }
    ogg_int64_t anchor() const { return anchor_; }

private:
    // Before the anchor only the block size matters: the next packet's
    // samples depend on it. The last packet cannot anchor, since what its
    // position cuts depends on the samples before it.
    void join(long block, ogg_int64_t granule, bool lastOfStream) {
        lastBlock_ = block;
        sampleCount_ = 0;
        if (granule == -1 || lastOfStream) return;
        joining_ = false;
        position_ = anchor_ = granule;
    }

    ogg_int64_t sampleCount_ = -1;  // libvorbis's count of samples since the start
    ogg_int64_t position_ = -1;     // its granule position, -1 until a page gives one
    long lastBlock_ = 0;
    uint64_t frames_ = 0;
    bool joining_;
    ogg_int64_t anchor_ = -1;  // a joining count's first position
};

// Walks the pages of one stream, as libogg would assemble their packets,
// without checking the pages' checksums or copying their bodies: only each
// packet's first byte (its type and mode) and where it ends matter here.
//
// Joining, the walk starts at any byte in the middle of the stream: the bytes
// before the first page, and the end of a packet that page continues, are
// passed over without counting as damage.
class PacketWalker {
public:
    PacketWalker(int serial, vorbis_info* vi, BlockCounter& counter, VorbisFrames& result, bool joining = false)
        : serial_(uint32_t(serial)), vi_(vi), counter_(counter), result_(result), joining_(joining) {}

    // Takes the page at the start of `p` (`n` bytes there); returns its size,
    // 0 when the page is not all there yet, or -skip for bytes to skip to the
    // next capture pattern.
    long page(const uint8_t* p, size_t n) {
        if (n < 27) return 0;
        if (std::memcmp(p, "OggS", 4) != 0 || p[4] != 0) return -long(skipToCapture(p, n));
        const size_t segments = p[26];
        if (n < 27 + segments) return 0;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i) body += p[27 + i];
        const size_t size = 27 + segments + body;
        if (n < size) return 0;
        if (le32(p + 14) == serial_) packets(p, segments, p + 27 + segments);
        aligned_ = true;
        return long(size);
    }

private:
    static uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
    static int64_t le64(const uint8_t* p) { return int64_t(uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32); }

    size_t skipToCapture(const uint8_t* p, size_t n) {
        if (!joining_ || aligned_) result_.holes = true;
        for (size_t i = 1; i + 4 <= n; ++i)
            if (std::memcmp(p + i, "OggS", 4) == 0) return i;
        return n > 3 ? n - 3 : 1;
    }

    // Past the segments that finish a packet begun on a page not seen.
    static void skipContinuation(const uint8_t* p, size_t segments, size_t& seg, const uint8_t*& body) {
        while (seg < segments) {
            const uint8_t lace = p[27 + seg++];
            body += lace;
            if (lace < 255) break;
        }
    }

    void packets(const uint8_t* p, size_t segments, const uint8_t* body) {
        const uint32_t sequence = le32(p + 18);
        const bool continued = p[5] & 1, last = p[5] & 4;
        const int64_t granule = le64(p + 6);
        size_t seg = 0;
        if (!started_ && joining_) {
            if (continued) skipContinuation(p, segments, seg, body);
            // A packet that runs on past this page too is passed over on the next.
            if (seg == segments && segments > 0 && p[27 + segments - 1] == 255) return;
        } else if (sequence != expected_ && started_) {
            // A page is missing: the packet in progress is lost, and so is
            // the rest of one this page continues.
            result_.holes = true;
            inPacket_ = false;
            if (continued) skipContinuation(p, segments, seg, body);
        } else if (continued != inPacket_) {
            result_.holes = true;  // the page does not go on from the last one
            inPacket_ = false;
            if (continued) skipContinuation(p, segments, seg, body);
        }
        started_ = true;
        expected_ = sequence + 1;
        // The position belongs to the last packet the page completes.
        size_t lastEnd = segments;
        for (size_t i = segments; i > seg; --i)
            if (p[27 + i - 1] < 255) {
                lastEnd = i - 1;
                break;
            }
        for (; seg < segments; ++seg) {
            const uint8_t lace = p[27 + seg];
            if (!inPacket_) {
                inPacket_ = true;
                empty_ = lace == 0;
                first_ = lace ? *body : 0;
            }
            body += lace;
            if (lace == 255) continue;
            inPacket_ = false;
            if (empty_) continue;  // libvorbis refuses an empty packet
            ogg_packet op{};
            op.packet = &first_;
            op.bytes = 1;
            const long block = vorbis_packet_blocksize(vi_, &op);
            if (block < 0) continue;  // not audio
            const bool withPosition = seg == lastEnd;
            counter_.packet(block, withPosition ? granule : -1, withPosition && last);
        }
    }

    uint32_t serial_;
    vorbis_info* vi_;
    BlockCounter& counter_;
    VorbisFrames& result_;
    const bool joining_;
    bool aligned_ = false;   // a whole page has been taken
    uint32_t expected_ = 0;  // the next page's sequence number
    bool started_ = false;   // a page of the stream has been seen
    bool inPacket_ = false;  // a packet runs on into the next page
    bool empty_ = false;     // the packet in progress has no bytes yet
    uint8_t first_ = 0;      // its first byte
};

// Gives `walker` the whole pages that lie in bytes [from, to) of `source`.
void walkPages(ByteSource& source, uint64_t from, uint64_t to, PacketWalker& walker) {
    constexpr size_t kChunk = 256 * 1024;
    // A chunk and the largest page; left uninitialised, it is only read where written.
    const size_t capacity = size_t(std::min<uint64_t>(kChunk, to - std::min(to, from))) + 65536;
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity]);
    size_t have = 0, at = 0;  // bytes in the buffer, and the first not yet walked
    uint64_t next = from;     // the next byte to read
    if (!source.seek(from)) return;
    for (;;) {
        const long taken = walker.page(buffer.get() + at, have - at);
        if (taken > 0) {
            at += size_t(taken);
            continue;
        }
        if (taken < 0) {
            at += size_t(-taken);
            continue;
        }
        // Keep the partial page, read on after it.
        std::memmove(buffer.get(), buffer.get() + at, have - at);
        have -= at, at = 0;
        const size_t want = size_t(std::min<uint64_t>(capacity - have, to - std::min(to, next)));
        const size_t n = want ? source.read(buffer.get() + have, want) : 0;
        if (n == 0) break;
        have += n, next += n;
    }
}

}  // namespace

VorbisFrames countVorbisFrames(ByteSource& source, uint64_t from, uint64_t to, int serial, vorbis_info* vi) {
    BlockCounter counter;
    VorbisFrames result;
    PacketWalker walker(serial, vi, counter, result);
    walkPages(source, from, to, walker);
    result.frames = counter.frames();
    return result;
}

std::optional<uint64_t> countVorbisFramesAtEnds(ByteSource& source, uint64_t from, uint64_t to, int serial,
                                                vorbis_info* vi, size_t window) {
    if (to < from || to - from < 4 * uint64_t(window)) return std::nullopt;
    BlockCounter head, tail(true);
    VorbisFrames headResult, tailResult;
    PacketWalker headWalker(serial, vi, head, headResult);
    walkPages(source, from, from + window, headWalker);
    PacketWalker tailWalker(serial, vi, tail, tailResult, true);
    walkPages(source, to - window, to, tailWalker);
    if (headResult.holes || tailResult.holes || !head.placed() || !tail.placed()) return std::nullopt;
    // Each count follows the positions its end holds, in step or not. In
    // between, the frames lag the positions by as much at the tail's anchor
    // as at the head's last page.
    const ogg_int64_t lag = head.position() - ogg_int64_t(head.frames());
    const ogg_int64_t toAnchor = tail.anchor() - lag;
    if (toAnchor < ogg_int64_t(head.frames())) return std::nullopt;
    return uint64_t(toAnchor) + tail.frames();
}

}  // namespace dravius::audio
