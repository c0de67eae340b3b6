#include "audio/source_reader.h"

#include "audio/error.h"
#include "audio/sample_format.h"

namespace dravius::audio {

SourceReader::SourceReader(std::unique_ptr<Decoder> decoder, bool loop)
    : decoder_(std::move(decoder)),
      user_(dynamic_cast<UserSource*>(decoder_.get())),
      loop_(loop),
      length_(decoder_->length()),
      sanitize_(!decoder_->info().safeSamples) {}

SourceReader::Result SourceReader::read(float* out, size_t frames) {
    size_t n = 0;
    try {
        n = decoder_->read(out, frames);
    } catch (const Error&) {
        n = 0;  // what was valid has been returned; undecodable data ends the stream
    }
    if (n > frames) n = frames;
    if (sanitize_) sanitizeSource(out, 2 * n);
    position_ += n;
    if (n > 0) return {n, Event::None};
    if (user_ && user_->stalled()) return {0, Event::Stall};
    // An empty source (length 0) ends rather than wrapping for ever.
    if (loop_ && seekable() && position_ > 0 && seek(0)) return {0, Event::Wrap};
    return {0, Event::End};
}

bool SourceReader::seek(uint64_t frame) {
    bool ok = false;
    try {
        ok = decoder_->seek(frame);
    } catch (const Error&) {
        ok = false;
    }
    if (ok) position_ = frame;
    return ok;
}

}  // namespace dravius::audio
