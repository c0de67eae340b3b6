// Bytes that are not what their names say: empty, random, truncated and
// damaged files under every extension give an error or decode what is
// valid, and never crash, spin or read out of bounds (the suite also runs
// under AddressSanitizer and UBSan).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "audio/error.h"
#include "support.h"

namespace dravius::audio::test {
namespace {

const char* const kExtensions[] = {".mp3", ".mp2", ".mp1", ".ogg", ".wav", ".aif", ".mod",
                                   ".xm",  ".s3m", ".it",  ".mtm", ".umx", ".mo3", ".669", ".med", ".mptm", ".flac", ".oga", ".opus", ".m4a", ".aac", ".wma"};

const char* const kFixtures[] = {"tagged.mp3", "cbr.mp3",   "tone.mp2",  "tone.mp1",  "free.mp1", "chained.ogg", "pages.ogg",
                                 "pcm16.wav",  "ext51.wav", "ima.wav",   "msadpcm.wav", "gsm.wav",
                                 "tone.aiff",  "tone.aifc", "tone.mod",  "tone.xm",   "tone.s3m",
                                 "tone.it",    "tone.mtm",  "tone.umx",  "tone.669", "openmpt.mptm", "tone.flac", "tone24.flac", "tone.oga", "tone.opus", "tone.m4a", "itunes.m4a", "tone.aac", "tone.wma",
                                 "vorbis-badlink-divide-by-zero.ogg", "ogg-pagein-negative-memmove.ogg"};

int openError(const std::string& path) {
    try {
        openFile(path);
    } catch (const Error& e) {
        return e.code();
    }
    return BASS_OK;
}

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// Opens and reads to the end; an Error on the way is an acceptable answer.
// Returns the frames decoded, or -1 when refused.
long long decodeOrRefuse(const std::vector<uint8_t>& bytes) {
    try {
        auto dec = openBytes(bytes);
        const auto frames = decodeAll(*dec, 1000).size() / 2;
        if (dec->length()) {
            EXPECT_LE(frames, *dec->length());
        }
        return (long long)frames;
    } catch (const Error& e) {
        EXPECT_NE(e.code(), BASS_OK);
        return -1;
    }
}

TEST(Hostile, EmptyAndRandomFilesAreNoFormatWhateverTheirName) {
    uint32_t seed = 1;
    for (const char* ext : kExtensions) {
        EXPECT_EQ(openError(writeTemp(std::string("empty") + ext, {})), BASS_ERROR_FILEFORM) << ext;
        for (size_t size : {size_t(3), size_t(2000), size_t(70000)}) {
            const std::string path = writeTemp(std::string("random") + ext, randomBytes(size, seed++));
            EXPECT_EQ(openError(path), BASS_ERROR_FILEFORM) << ext << " " << size;
        }
    }
    EXPECT_EQ(openError("/nonexistent/dravius/x.mp3"), BASS_ERROR_FILEOPEN);
}

TEST(Hostile, SignaturesFollowedByNoiseAreRefusedOrSafe) {
    const std::vector<std::vector<uint8_t>> heads = {
        {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0x7F, 'W', 'A', 'V', 'E'},
        {'R', 'I', 'F', 'F', 0, 1, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0},
        {'F', 'O', 'R', 'M', 0, 0, 1, 0, 'A', 'I', 'F', 'F'},
        {'O', 'g', 'g', 'S', 0, 2},
        {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0},
        {'I', 'M', 'P', 'M'},
        {'E', 'x', 't', 'e', 'n', 'd', 'e', 'd', ' ', 'M', 'o', 'd', 'u', 'l', 'e', ':', ' '},
        {0xC1, 0x83, 0x2A, 0x9E, 69, 0},
        {'M', 'T', 'M', 0x10},
        {0xFF, 0xFB, 0x90, 0x44},
        {'f', 'L', 'a', 'C', 0, 0, 0, 34},
        {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0, 'f', 'L', 'a', 'C', 0x80, 0, 0, 34},
        {'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 19,
         'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2},
        {'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 51,
         0x7F, 'F', 'L', 'A', 'C', 1, 0},
        {0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'M', '4', 'A', ' '},
        {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C},
        {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC},
    };
    uint32_t seed = 100;
    for (const auto& head : heads) {
        for (int trial = 0; trial < 5; ++trial) {
            auto bytes = head;
            const auto noise = randomBytes(3000, seed++);
            bytes.insert(bytes.end(), noise.begin(), noise.end());
            decodeOrRefuse(bytes);
        }
    }
}

TEST(Hostile, TruncatedFilesPlayWhatIsValidOrAreRefused) {
    for (const char* name : kFixtures) {
        const auto whole = slurp(fixture(name));
        for (size_t keep : {size_t(4), size_t(64), whole.size() / 3, whole.size() / 2, whole.size() - 1}) {
            SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(keep));
            decodeOrRefuse(std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(keep)));
        }
    }
}

TEST(Hostile, TheValidPartOfACutFileIsWhatTheWholeFileStartsWith) {
    const struct {
        const char* name;
        std::vector<float> (*ref)(const std::string&);
        size_t minFrames;  // at least this much of the first half comes back
    } cases[] = {
        {"pcm16.wav", refSndfile, 3300},
        {"cbr.mp3", refMpg123, 10000},
        {"tone.mp2", refMpg123, 10000},
        {"ima.wav", refSndfile, 3000},  // ADPCM and GSM: a block cut short is dropped
        {"gsm.wav", refSndfile, 900},
    };
    for (const auto& c : cases) {
        const auto whole = slurp(fixture(c.name));
        const auto want = c.ref(fixture(c.name));
        const auto dec = openBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)));
        const auto got = decodeAll(*dec, 513);
        EXPECT_GE(got.size() / 2, c.minFrames) << c.name;
        ASSERT_LE(got.size(), want.size()) << c.name;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin())) << c.name;
    }
}

TEST(Hostile, AnOggPageLostInTheMiddleKeepsTheLength) {
    const auto whole = slurp(fixture("pages.ogg"));
    const auto want = refVorbis(fixture("pages.ogg"));
    // Damage the body of the second audio page (the fourth page of the file):
    // its checksum fails and its frames are lost.
    size_t page = 0;
    for (int seen = 0; page + 4 <= whole.size(); ++page)
        if (std::equal(whole.begin() + std::ptrdiff_t(page), whole.begin() + std::ptrdiff_t(page) + 4, "OggS") &&
            ++seen == 4)
            break;
    ASSERT_LT(page + 300, whole.size());
    auto bytes = whole;
    for (size_t i = page + 200; i < page + 260; ++i) bytes[i] ^= 0x5A;
    const auto dec = openBytes(bytes);
    ASSERT_EQ(dec->length(), want.size() / 2);
    const auto got = decodeAll(*dec, 511);
    ASSERT_EQ(got.size(), want.size());  // the lost frames come back as silence
    // What came before the damaged page is untouched.
    const size_t before = 2 * 44100;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + std::ptrdiff_t(before), want.begin()));
}

// Inputs found by fuzzing that crashed libvorbis (a division by zero after a
// link's codebooks failed to set up) and libogg (a negative memmove after a
// seek into a stream's first page), and their neighbours: each opens, seeks
// and decodes to the end cleanly, or is refused.
TEST(Hostile, FuzzedOggInputsAndTheirNeighboursEndCleanly) {
    std::mt19937 rng(1104);
    for (const char* name : {"vorbis-badlink-divide-by-zero.ogg", "ogg-pagein-negative-memmove.ogg"}) {
        const auto whole = slurp(fixture(name));
        for (int trial = 0; trial < 60; ++trial) {
            auto bytes = whole;
            if (trial > 0) {
                const size_t at = rng() % bytes.size();
                bytes[at] = trial % 3 == 0 ? uint8_t(rng()) : uint8_t(bytes[at] ^ (1u << (rng() % 8)));
            }
            SCOPED_TRACE(std::string(name) + " mutation " + std::to_string(trial));
            try {
                auto dec = openBytes(bytes);
                const uint64_t len = dec->length().value_or(0);
                for (uint64_t to : {uint64_t(0), uint64_t(1), len / 2, len / 3 + 5}) {
                    if (dec->seek(to)) decodeAll(*dec, 511);
                }
            } catch (const Error& e) {
                EXPECT_NE(e.code(), BASS_OK);
            }
        }
    }
}

// A chain whose second link's codebooks do not set up ends before that
// link: the first link plays whole, exactly, and seeks past it are refused.
TEST(Hostile, AChainEndsBeforeALinkThatDoesNotSetUp) {
    const std::string path = fixture("vorbis-badlink-divide-by-zero.ogg");
    auto dec = openFile(path);
    ASSERT_TRUE(dec->length().has_value());
    const auto got = decodeAll(*dec, 450);
    EXPECT_EQ(got.size() / 2, *dec->length());
    EXPECT_GT(got.size(), 0u);
    EXPECT_FALSE(dec->seek(*dec->length() + 1));
    ASSERT_TRUE(dec->seek(1));
    const auto again = decodeAll(*dec, 513);
    ASSERT_EQ(again.size() + 2, got.size());
    EXPECT_TRUE(std::equal(again.begin(), again.end(), got.begin() + 2));
}

TEST(Hostile, DamagedFilesDecodeOrFailCleanly) {
    std::mt19937 rng(424242);
    for (const char* name : kFixtures) {
        const auto whole = slurp(fixture(name));
        for (int trial = 0; trial < 12; ++trial) {
            auto bytes = whole;
            // Damage runs of bytes anywhere past the first four (the signature).
            for (int hits = 0; hits < 1 + trial; ++hits) {
                const size_t at = 4 + rng() % (bytes.size() - 4);
                const size_t run = 1 + rng() % 16;
                for (size_t i = at; i < at + run && i < bytes.size(); ++i) bytes[i] = uint8_t(rng());
            }
            SCOPED_TRACE(std::string(name) + " damage " + std::to_string(trial));
            decodeOrRefuse(bytes);
        }
    }
}

}  // namespace
}  // namespace dravius::audio::test
