// The one interface every decoder implements. A decoder turns bytes from a
// ByteSource into interleaved stereo float frames at the source's own rate;
// the stream above it converts to the presented sample format, buffers, and
// keeps positions.
//
// Thread: a decoder is used by one thread at a time (the stream's decoding
// thread, or the caller of ChannelGetData for a decoding channel). It never
// touches another decoder's state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "audio/bass.h"

namespace dravius::audio {

// Bytes to decode: a file (or a part of one), a memory block, a network
// download. read() returns fewer bytes than asked only at the end or on an
// error; seek() is absolute within the source. A source of unknown size is
// live: its reads may block until the bytes arrive, and it seeks only over
// the little it keeps of its start (see net/byte_pipe.h).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual size_t read(void* dst, size_t bytes) = 0;
    virtual bool seek(uint64_t offset) = 0;
    virtual uint64_t tell() const = 0;
    // Total size in bytes, or std::nullopt when not known (a live stream).
    virtual std::optional<uint64_t> size() const = 0;
};

// Reads exactly `n` bytes at offset `at` into `dst`; false when the source
// cannot (too short, or the seek refused).
inline bool readAt(ByteSource& source, uint64_t at, void* dst, size_t n) {
    return source.seek(at) && source.read(dst, n) == n;
}

// For the C libraries' seek callbacks: moves `source` to `offset` from the
// start, the current position or the end (`whence`: SEEK_SET, SEEK_CUR,
// SEEK_END; an unknown size counts as 0). The new absolute offset, or
// std::nullopt when it lies before the start or the source refuses it.
inline std::optional<uint64_t> seekSource(ByteSource& source, int64_t offset, int whence) {
    int64_t base = 0;
    if (whence == SEEK_CUR) base = int64_t(source.tell());
    else if (whence == SEEK_END) base = int64_t(source.size().value_or(0));
    const int64_t to = base + offset;
    if (to < 0 || !source.seek(uint64_t(to))) return std::nullopt;
    return uint64_t(to);
}

// The library's built-in plug-ins, each with a format list of its own.
enum class BuiltinPlugin { None, Modules, Codecs };

struct DecoderInfo {
    uint32_t rate = 0;          // frames per second of the source
    uint32_t sourceChannels = 0;  // before the down-mix to stereo
    uint32_t ctype = 0;         // BASS_CTYPE_*
    uint32_t origres = 0;       // bits per sample of the source, 0 if not meaningful
    BuiltinPlugin plugin = BuiltinPlugin::None;  // the plug-in whose format this is
    // Every sample read() gives is already finite, normal or zero, and within
    // kSourceLimit (sample_format.h): by construction for integer PCM, or
    // made so by the decoder in a copy it makes anyway. Otherwise the stream
    // makes it safe, which costs a pass over every block.
    bool safeSamples = false;
    // The source's wave format, as a WAVE file holds it or as the media
    // decoders describe their codec (wFormatTag first).
    std::optional<WAVEFORMATEX> waveFormat;
};

class Decoder {
public:
    virtual ~Decoder() = default;
    virtual const DecoderInfo& info() const = 0;
    // Decodes up to `frames` stereo frames (2 floats each) into `out`.
    // Returns the number written; 0 only at the end of the source.
    // Throws audio::Error (BASS_ERROR_CODEC) when the data cannot be decoded
    // any further; what was valid before has been returned.
    virtual size_t read(float* out, size_t frames) = 0;
    // Moves to `frame` exactly, so the next read() starts there. `frame` may
    // equal length() (the next read returns 0). False when it cannot.
    virtual bool seek(uint64_t frame) = 0;
    // Exact length in frames, or std::nullopt when unknown.
    virtual std::optional<uint64_t> length() const = 0;
    // False for a source that only goes forward (a live stream, a user
    // stream): nobody asks it to seek.
    virtual bool seekable() const { return true; }
    // New tags since the last call (the Vorbis comments of the first or of a
    // new chain link), as NUL-terminated strings ending in an empty one.
    // False when nothing changed.
    virtual bool takeTags(std::string& /*list*/) { return false; }
};

// Opens the first decoder that recognises the content, probing in a fixed
// order (see probe.cpp). Throws audio::Error with BASS_ERROR_FILEFORM when
// none does, BASS_ERROR_FILEOPEN when the source cannot be read.
std::unique_ptr<Decoder> openDecoder(std::unique_ptr<ByteSource> source);

}  // namespace dravius::audio
