// A ByteSource over a local file, or over the part of it that starts at
// `offset` and runs for `length` bytes (0: to the end of the file).
//
// Large reads go straight from the file into the caller's memory; small ones
// (an MPEG frame is a few hundred bytes) are served from a buffer filled in
// large pieces, so either way a read costs few system calls and no extra copy
// where it matters.
//
// Thread: used by one thread at a time, like the decoder that owns it.
#pragma once

#include <memory>
#include <string>

#include "audio/decoders/decoder.h"

namespace dravius::audio {

class FileSource final : public ByteSource {
public:
    // Opens `path` (UTF-8) for reading. Throws Error(BASS_ERROR_FILEOPEN) when
    // the file cannot be opened or is not a regular file, or when `offset`
    // lies beyond its end. A `length` that runs past the end is cut at it.
    FileSource(const std::string& path, uint64_t offset = 0, uint64_t length = 0);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    size_t read(void* dst, size_t bytes) override;
    bool seek(uint64_t offset) override;
    uint64_t tell() const override { return pos_; }
    std::optional<uint64_t> size() const override { return size_; }

private:
    size_t readAt(uint64_t at, void* dst, size_t bytes);  // pread until done, end or error

    int fd_ = -1;
    uint64_t base_ = 0;  // where the part starts in the file
    uint64_t size_ = 0;  // bytes in the part
    uint64_t pos_ = 0;   // position within the part
    // Bytes [bufferAt_, bufferAt_ + bufferLen_) of the part; made on the first
    // small read and never zeroed, since a read fills what is used.
    std::unique_ptr<uint8_t[]> buffer_;
    uint64_t bufferAt_ = 0;
    size_t bufferLen_ = 0;
};

}  // namespace dravius::audio
