#include "audio/io/file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "audio/error.h"

namespace dravius::audio {

namespace {
// Reads of at least this many bytes bypass the buffer.
constexpr size_t kDirectBytes = 8 * 1024;
// The buffer for smaller reads, filled a piece of this size at a time.
constexpr size_t kBufferBytes = 64 * 1024;
}  // namespace

FileSource::FileSource(const std::string& path, uint64_t offset, uint64_t length) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) fail(BASS_ERROR_FILEOPEN);
    struct stat st {};
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || offset > static_cast<uint64_t>(st.st_size)) {
        ::close(fd_);
        fail(BASS_ERROR_FILEOPEN);
    }
    const uint64_t rest = static_cast<uint64_t>(st.st_size) - offset;
    base_ = offset;
    size_ = (length == 0 || length > rest) ? rest : length;
}

FileSource::~FileSource() { ::close(fd_); }

size_t FileSource::readAt(uint64_t at, void* dst, size_t bytes) {
    auto* out = static_cast<uint8_t*>(dst);
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::pread(fd_, out + done, bytes - done, off_t(base_ + at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the end (the file shrank) or an error: return what there is
        done += size_t(n);
    }
    return done;
}

size_t FileSource::read(void* dst, size_t bytes) {
    const uint64_t left = size_ - pos_;
    if (bytes > left) bytes = static_cast<size_t>(left);
    auto* out = static_cast<uint8_t*>(dst);
    size_t done = 0;
    // What the buffer already holds from here on.
    if (pos_ >= bufferAt_ && pos_ < bufferAt_ + bufferLen_) {
        const size_t at = size_t(pos_ - bufferAt_);
        const size_t n = std::min(bytes, bufferLen_ - at);
        std::memcpy(out, buffer_.get() + at, n);
        done = n;
    }
    const size_t rest = bytes - done;
    if (rest >= kDirectBytes) {
        done += readAt(pos_ + done, out + done, rest);
    } else if (rest > 0) {
        if (!buffer_) buffer_ = std::make_unique_for_overwrite<uint8_t[]>(kBufferBytes);
        const uint64_t from = pos_ + done;
        const size_t want = size_t(std::min<uint64_t>(kBufferBytes, size_ - from));
        bufferLen_ = readAt(from, buffer_.get(), want);
        bufferAt_ = from;
        const size_t n = std::min(rest, bufferLen_);
        std::memcpy(out + done, buffer_.get(), n);
        done += n;
    }
    pos_ += done;
    return done;
}

bool FileSource::seek(uint64_t offset) {
    if (offset > size_) return false;
    pos_ = offset;  // reads are positioned (pread): nothing to move
    return true;
}

}  // namespace dravius::audio
