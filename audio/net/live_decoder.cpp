/*
 * Each read() asks the inner decoder first. When that yields no frames, the pipe tells whether to
 * end, move to the next segment or go on in the same one, and a fresh decoder is tried there.
 * Comments found on the way go to the feed.
 */
#include "audio/net/live_decoder.h"

#include "audio/error.h"

namespace dravius::audio::net {

// info_ is a copy, so info() stays valid while inner_ is empty.
LiveDecoder::LiveDecoder(std::shared_ptr<NetFeed> feed, std::unique_ptr<Decoder> first)
    : feed_(std::move(feed)), inner_(std::move(first)), info_(inner_->info()) {
    takeTags(false);
}

void LiveDecoder::takeTags(bool fire) {
    std::string list;
    if (inner_ && inner_->takeTags(list)) feed_->publishTags(list, fire);
}

size_t LiveDecoder::read(float* out, size_t frames) {
    for (;;) {
        size_t n = 0;
        if (inner_) {
            try {
                n = inner_->read(out, frames);
            } catch (const Error&) {
                n = 0;  // bad data: start over on what follows
            }
            takeTags(true);
        }
        if (n > 0) {
            position_ += n;
            return n;
        }
        // Zero frames and an error both lead here; the old decoder goes before another opens on
        // the pipe.
        inner_.reset();
        switch (feed_->pipe().after(segment_)) {
            case BytePipe::After::None: return 0;
            case BytePipe::After::Next: ++segment_; break;
            case BytePipe::After::Same: break;
        }
        try {
            auto next = openDecoder(std::make_unique<SegmentSource>(feed_->pipe(), segment_));
            if (next->info().rate != info_.rate) return 0;
            inner_ = std::move(next);
            takeTags(true);
        } catch (const Error&) {
            // Nothing playable in what it read; the next round reads on.
        }
    }
}

}  // namespace dravius::audio::net
