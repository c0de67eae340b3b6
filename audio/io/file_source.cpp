#include "audio/io/file_source.h"

#include <sys/stat.h>

#include "audio/error.h"

namespace dravius::audio {

namespace {
// Decoders ask for small pieces (an MPEG frame is a few hundred bytes); a
// large stdio buffer turns them into few system calls.
constexpr size_t kBufferBytes = 64 * 1024;
}  // namespace

FileSource::FileSource(const std::string& path, uint64_t offset, uint64_t length) {
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) fail(BASS_ERROR_FILEOPEN);
    struct stat st {};
    if (fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode) ||
        offset > static_cast<uint64_t>(st.st_size)) {
        std::fclose(file_);
        fail(BASS_ERROR_FILEOPEN);
    }
    std::setvbuf(file_, nullptr, _IOFBF, kBufferBytes);
    const uint64_t rest = static_cast<uint64_t>(st.st_size) - offset;
    base_ = offset;
    size_ = (length == 0 || length > rest) ? rest : length;
    if (fseeko(file_, static_cast<off_t>(base_), SEEK_SET) != 0) {
        std::fclose(file_);
        fail(BASS_ERROR_FILEOPEN);
    }
}

FileSource::~FileSource() { std::fclose(file_); }

size_t FileSource::read(void* dst, size_t bytes) {
    const uint64_t left = size_ - pos_;
    if (bytes > left) bytes = static_cast<size_t>(left);
    if (bytes == 0) return 0;
    const size_t got = std::fread(dst, 1, bytes, file_);
    pos_ += got;
    return got;
}

bool FileSource::seek(uint64_t offset) {
    if (offset > size_) return false;
    if (offset == pos_) return true;
    if (fseeko(file_, static_cast<off_t>(base_ + offset), SEEK_SET) != 0) return false;
    pos_ = offset;
    return true;
}

}  // namespace dravius::audio
