#include "audio/decoders/vorbis_frames.h"

#include <ogg/ogg.h>

#include <algorithm>

namespace dravius::audio {

namespace {

// What vorbis_synthesis_blockin does with one audio packet's samples and
// granule position, counted rather than decoded.
class BlockCounter {
public:
    void packet(long block, ogg_int64_t granule, bool lastOfStream) {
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

private:
    ogg_int64_t sampleCount_ = -1;  // libvorbis's count of samples since the start
    ogg_int64_t position_ = -1;     // its granule position, -1 until a page gives one
    long lastBlock_ = 0;
    uint64_t frames_ = 0;
};

}  // namespace

VorbisFrames countVorbisFrames(ByteSource& source, uint64_t from, uint64_t to, int serial, vorbis_info* vi) {
    constexpr size_t kChunk = 64 * 1024;
    ogg_sync_state sync;
    ogg_stream_state stream;
    ogg_sync_init(&sync);
    ogg_stream_init(&stream, serial);
    ogg_stream_reset(&stream);  // no page seen yet: the first one starts the stream, no hole before it
    BlockCounter counter;
    VorbisFrames result;
    uint64_t at = from;
    bool readable = source.seek(from);
    for (;;) {
        ogg_page page;
        const int got = ogg_sync_pageout(&sync, &page);
        if (got < 0) {  // bytes skipped to the next capture pattern
            result.holes = true;
            continue;
        }
        if (got == 0) {
            if (!readable || at >= to) break;
            const size_t want = size_t(std::min<uint64_t>(kChunk, to - at));
            char* buffer = ogg_sync_buffer(&sync, long(want));
            const size_t n = buffer ? source.read(buffer, want) : 0;
            if (n == 0) break;
            ogg_sync_wrote(&sync, long(n));
            at += n;
            continue;
        }
        // Each page goes in as soon as it is out, while its bytes are valid.
        if (ogg_page_serialno(&page) != serial || ogg_stream_pagein(&stream, &page) != 0) continue;
        ogg_packet packet;
        for (int r; (r = ogg_stream_packetout(&stream, &packet)) != 0;) {
            if (r < 0) {  // a hole: decoding goes on past it the same way
                result.holes = true;
                continue;
            }
            const long block = vorbis_packet_blocksize(vi, &packet);
            if (block < 0) continue;  // not audio: libvorbis refuses it
            counter.packet(block, packet.granulepos, packet.e_o_s != 0);
        }
    }
    ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    result.frames = counter.frames();
    return result;
}

}  // namespace dravius::audio
