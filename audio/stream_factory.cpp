/*
 * Turns each kind of input into a StreamSetup and hands it to the Library, which returns the
 * handle. User and dummy streams fill the setup directly; file, memory and ready-made decoder
 * streams share decoderSetup, which takes the rate from the decoder. For files and memory a
 * pass-through source sits under the decoder and publishes the read position through an atomic
 * shared with the setup.
 */
#include "audio/stream_factory.h"

#include <atomic>

#include "audio/error.h"
#include "audio/io/file_source.h"
#include "audio/io/memory_source.h"
#include "audio/library.h"
#include "audio/user_source.h"

namespace dravius::audio {

namespace {

// The flags a stream keeps; other bits the caller passes are dropped silently, not refused.
constexpr DWORD kStreamFlags = BASS_SAMPLE_FLOAT | BASS_SAMPLE_LOOP | BASS_STREAM_DECODE;

// Passes a source through, publishing how far into it the decoder has read
// (BASS_FILEPOS_CURRENT) for other threads.
class TrackedSource final : public ByteSource {
public:
    TrackedSource(std::unique_ptr<ByteSource> inner, std::shared_ptr<std::atomic<uint64_t>> position)
        : inner_(std::move(inner)), position_(std::move(position)) {}
    size_t read(void* dst, size_t bytes) override {
        const size_t n = inner_->read(dst, bytes);
        // Relaxed is enough: the number stands alone and no other data is published through it.
        position_->store(inner_->tell(), std::memory_order_relaxed);
        return n;
    }
    bool seek(uint64_t offset) override {
        const bool ok = inner_->seek(offset);
        // Stored whether or not the seek worked, so the published value follows where the inner
        // source really is.
        position_->store(inner_->tell(), std::memory_order_relaxed);
        return ok;
    }
    uint64_t tell() const override { return inner_->tell(); }
    std::optional<uint64_t> size() const override { return inner_->size(); }

private:
    std::unique_ptr<ByteSource> inner_;
    std::shared_ptr<std::atomic<uint64_t>> position_;
};

// A stream of `decoder`'s frames at its own rate.
StreamSetup decoderSetup(std::unique_ptr<Decoder> decoder, DWORD flags) {
    StreamSetup setup;
    setup.rate = decoder->info().rate;
    setup.flags = flags & kStreamFlags;
    // Rate and plugin are read before the move below, which leaves `decoder` null.
    setup.plugin = Library::instance().plugin(decoder->info().plugin);
    setup.decoder = std::move(decoder);
    return setup;
}

}  // namespace

HSTREAM createUserStream(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user) {
    Library& library = Library::instance();
    library.requireInit();
    if (freq < 1 || freq > 384000 || chans < 1 || chans > 8) fail(BASS_ERROR_ILLPARAM);
    StreamSetup setup;
    setup.rate = freq;
    setup.flags = flags & kStreamFlags;
    if (proc) {
        setup.decoder = std::make_unique<UserSource>(0, freq, chans, (flags & BASS_SAMPLE_FLOAT) != 0, proc, user);
    } else {
        // Without a procedure only the rate matters; `chans` is checked but otherwise unused.
        setup.decoder = makeDummySource(freq);
    }
    return library.addStream(std::move(setup));
}

HSTREAM createFileStream(bool mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
    Library& library = Library::instance();
    library.requireInit();
    if (!file) fail(BASS_ERROR_ILLPARAM);
    std::unique_ptr<ByteSource> source;
    std::string name;
    if (mem) {
        // A memory block carries no size of its own, so zero is refused; `offset` is not used
        // here, and `name` stays empty.
        if (length == 0) fail(BASS_ERROR_ILLPARAM);
        source = std::make_unique<MemorySource>(file, size_t(length));
    } else {
        name = static_cast<const char*>(file);
        source = std::make_unique<FileSource>(name, offset, length);
    }
    auto position = std::make_shared<std::atomic<uint64_t>>(0);
    // Taken now because `source` is null once moved into the TrackedSource.
    const auto size = source->size();
    StreamSetup setup = decoderSetup(openDecoder(std::make_unique<TrackedSource>(std::move(source), position)), flags);
    setup.filename = std::move(name);
    setup.fileSize = size;
    setup.filePosition = std::move(position);
    return library.addStream(std::move(setup));
}

HSTREAM createDecoderStream(std::unique_ptr<Decoder> decoder, DWORD flags) {
    Library& library = Library::instance();
    library.requireInit();
    if (!decoder) fail(BASS_ERROR_ILLPARAM);
    return library.addStream(decoderSetup(std::move(decoder), flags));
}

}  // namespace dravius::audio
