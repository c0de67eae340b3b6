// The byte sources: parts of files, memory blocks, windows, and their bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "audio/error.h"
#include "audio/io/file_source.h"
#include "audio/io/memory_source.h"
#include "audio/io/sub_source.h"
#include "support.h"

namespace dravius::audio::test {
namespace {

// Writes or holds a block of known bytes, opens it through a file, memory or window source, and
// compares what comes back with the same slice of the block. Draining to the end, the cases check
// that size, contents and final position agree; seeking, they check that the position counts from
// the start of the part, not of the file beneath. A source signals its end by a read of zero
// bytes, and the draining helper relies on that.
std::vector<uint8_t> counting(size_t n) {
    std::vector<uint8_t> v(n);
    // The i / 256 term shifts each run of 256 bytes by one: byte 0 is 0 and byte 256 is 1, where i
    // * 7 alone would repeat. A read displaced by 256 bytes therefore shows up as a mismatch.
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + i / 256);
    return v;
}

std::vector<uint8_t> readAll(ByteSource& src, size_t piece) {
    std::vector<uint8_t> out, buf(piece);
    // A short read is not taken for the end; only zero stops the loop, so piece must be above zero
    // or nothing is read.
    for (size_t got; (got = src.read(buf.data(), piece)) > 0;) out.insert(out.end(), buf.begin(), buf.begin() + got);
    return out;
}

// Gives BASS_OK when fn throws nothing; an exception other than Error passes through and fails the
// test.
int errorCode(auto&& fn) {
    try {
        fn();
    } catch (const Error& e) {
        return e.code();
    }
    return BASS_OK;
}

TEST(FileSource, ReadsThePartItWasGiven) {
    const auto bytes = counting(70000);
    const std::string path = writeTemp("io-counting.bin", bytes);
    const struct {
        uint64_t offset, length;
        // The slice of the file expected back, after the length has been cut to fit.
        size_t begin, size;
    } cases[] = {
        {0, 0, 0, 70000},          // length 0: to the end
        {1000, 5000, 1000, 5000},  // a part inside
        {69000, 5000, 69000, 1000},  // a length past the end is cut
        {70000, 0, 70000, 0},      // offset at the end: an empty part
    };
    for (const auto& c : cases) {
        for (size_t piece : {1, 511, 65536}) {
            FileSource src(path, c.offset, c.length);
            EXPECT_EQ(src.size(), c.size);
            const auto got = readAll(src, piece);
            EXPECT_EQ(got, std::vector<uint8_t>(bytes.begin() + std::ptrdiff_t(c.begin),
                                                bytes.begin() + std::ptrdiff_t(c.begin + c.size)))
                << c.offset << "+" << c.length << " in pieces of " << piece;
            EXPECT_EQ(src.tell(), c.size);
        }
    }
}

TEST(FileSource, SeeksWithinThePartOnly) {
    const auto bytes = counting(4096);
    // The part covers file bytes 100 to 1099, so its last position, 999, is file byte 1099.
    FileSource src(writeTemp("io-seek.bin", bytes), 100, 1000);
    ASSERT_TRUE(src.seek(999));
    uint8_t b[4] = {};
    EXPECT_EQ(src.read(b, 4), 1u);
    EXPECT_EQ(b[0], bytes[1099]);
    // The end itself is a valid position that reads nothing; one further is refused and leaves the
    // position where it was.
    EXPECT_TRUE(src.seek(1000));
    EXPECT_EQ(src.read(b, 4), 0u);
    EXPECT_FALSE(src.seek(1001));
    EXPECT_EQ(src.tell(), 1000u);
    ASSERT_TRUE(src.seek(0));
    EXPECT_EQ(src.read(b, 1), 1u);
    EXPECT_EQ(b[0], bytes[100]);
}

TEST(FileSource, AnyMixOfSmallReadsLargeReadsAndSeeksGivesTheFilesBytes) {
    // Small reads come from a buffer, large ones straight from the file:
    // every mix of them, across the buffer's edges and after seeks either
    // way, must give the bytes where they are.
    const auto bytes = counting(300000);
    // The part ends at file byte 250333 with more file behind it, so a read that overran the part
    // would find real bytes and return too many.
    FileSource src(writeTemp("io-mix.bin", bytes), 333, 250000);
    std::mt19937 rng(5);
    std::vector<uint8_t> buf(100000);
    uint64_t pos = 0;
    for (int op = 0; op < 2000; ++op) {
        if (rng() % 5 == 0) {
            // The modulus is one above the length so that the end can be drawn too.
            pos = rng() % 250001;
            ASSERT_TRUE(src.seek(pos));
        }
        const size_t sizes[] = {1, 7, 4095, 8191, 8192, 20000, 65536, 99999};
        const size_t want = sizes[rng() % 8];
        const size_t got = src.read(buf.data(), want);
        // At position 249000 a request for 8192 bytes must give 1000.
        const size_t expect = size_t(std::min<uint64_t>(want, 250000 - pos));
        ASSERT_EQ(got, expect) << "op " << op << " at " << pos;
        ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + std::ptrdiff_t(got),
                               bytes.begin() + std::ptrdiff_t(333 + pos)))
            << "op " << op << " at " << pos << " reading " << want;
        pos += got;
        ASSERT_EQ(src.tell(), pos);
    }
}

TEST(FileSource, RefusesWhatCannotBeRead) {
    const std::string path = writeTemp("io-small.bin", counting(10));
    EXPECT_EQ(errorCode([&] { FileSource("/nonexistent/dravius/file.wav"); }), BASS_ERROR_FILEOPEN);
    EXPECT_EQ(errorCode([&] { FileSource(testing::TempDir()); }), BASS_ERROR_FILEOPEN);  // a directory
    EXPECT_EQ(errorCode([&] { FileSource(path, 11, 0); }), BASS_ERROR_FILEOPEN);        // offset past the end
    // Offset 10 equals the file's size, so the source opens as an empty part and the refusal comes
    // from finding no format in it.
    EXPECT_EQ(errorCode([&] { openDecoder(std::make_unique<FileSource>(path, 10, 0)); }), BASS_ERROR_FILEFORM);
}

TEST(MemorySource, ReadsAndSeeksTheCallersBlock) {
    const auto bytes = counting(1000);
    MemorySource src(bytes.data(), bytes.size());
    EXPECT_EQ(readAll(src, 513), bytes);
    EXPECT_FALSE(src.seek(1001));
    ASSERT_TRUE(src.seek(998));
    uint8_t b[8];
    EXPECT_EQ(src.read(b, 8), 2u);
    EXPECT_EQ(b[1], bytes[999]);
    MemorySource empty(nullptr, 5);  // no block: nothing to read, whatever the size says
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.read(b, 8), 0u);
}

TEST(SubSource, IsAWindowThatStartsAtZero) {
    const auto bytes = counting(1000);
    // From offset 100 only 900 of the 1000 bytes remain, so the 2000 asked for becomes 900.
    SubSource win(std::make_unique<MemorySource>(bytes), 100, 2000);  // cut at the inner end
    EXPECT_EQ(win.size(), 900u);
    EXPECT_EQ(readAll(win, 450), std::vector<uint8_t>(bytes.begin() + 100, bytes.end()));
    ASSERT_TRUE(win.seek(5));
    uint8_t b;
    EXPECT_EQ(win.read(&b, 1), 1u);
    EXPECT_EQ(b, bytes[105]);
    EXPECT_FALSE(win.seek(901));
}

}  // namespace
}  // namespace dravius::audio::test
