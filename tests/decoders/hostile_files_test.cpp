// Hostile files through the C API, a table of cases each with its outcome:
// refused with 0 and its error code, or playing what is valid in it (all of
// it, or no more than the whole file and to a clean end). Every case runs
// from a file under a name whose extension may lie, in decode mode as float.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include "audio/bass.h"
#include "support.h"
#include "tests/fuzz/ogg_pages.h"

namespace dravius::audio::test {
namespace {

constexpr DWORD kFloatDecode = BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE;
using Bytes = std::vector<uint8_t>;

class HostileFiles : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!BASS_Init(0, 44100, 0, nullptr, nullptr)) {
            ASSERT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
        }
    }
    static void TearDownTestSuite() { BASS_Free(); }
};

// Frames a stream gives until its end (ENDED), or std::nullopt when it fails
// on the way with another error.
std::optional<uint64_t> drainFrames(HSTREAM h) {
    std::vector<uint8_t> buf(4096 * 8);
    uint64_t frames = 0;
    for (;;) {
        const DWORD got = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size()));
        if (got == DWORD(-1)) return BASS_ErrorGetCode() == BASS_ERROR_ENDED ? std::optional(frames) : std::nullopt;
        frames += got / 8;
        if (got == 0) return std::nullopt;  // a decoding channel never stalls
    }
}

std::optional<uint64_t> framesOfFixture(const std::string& name) {
    const HSTREAM h = BASS_StreamCreateFile(FALSE, fixture(name).c_str(), 0, 0, kFloatDecode);
    if (!h) return std::nullopt;
    const auto frames = drainFrames(h);
    BASS_StreamFree(h);
    return frames;
}

void put32le(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

size_t find(const Bytes& b, const char* tag, size_t from = 0) {
    const size_t n = std::strlen(tag);
    for (size_t i = from; i + n <= b.size(); ++i)
        if (std::memcmp(&b[i], tag, n) == 0) return i;
    ADD_FAILURE() << tag << " not found";
    return 0;
}

// The 80-bit sample rate of an AIFF's COMM chunk (8 bytes in: channels,
// frames, bits), set to zero or made negative.
Bytes aiffRate(bool negative) {
    Bytes b = slurp(fixture("tone.aiff"));
    const size_t rate = find(b, "COMM") + 8 + 8;
    if (negative) b[rate] |= 0x80;
    else std::fill(b.begin() + std::ptrdiff_t(rate), b.begin() + std::ptrdiff_t(rate) + 10, 0);
    return b;
}

Bytes wavClaiming4GiB() {
    Bytes b = slurp(fixture("pcm16.wav"));
    put32le(b, 4, 0xFFFFFFFFu);
    put32le(b, find(b, "data") + 4, 0xFFFFFFFFu);
    return b;
}

// The fmt chunk of pcm16.wav, then 10 000 two-byte chunks of no known kind,
// then its data chunk.
Bytes riffOfTinyChunks() {
    const Bytes wav = slurp(fixture("pcm16.wav"));
    const size_t data = find(wav, "data");
    Bytes b(wav.begin(), wav.begin() + std::ptrdiff_t(data));
    for (int i = 0; i < 10000; ++i) {
        const uint8_t chunk[] = {'j', 'u', 'n', 'k', 2, 0, 0, 0, uint8_t(i), uint8_t(i >> 8)};
        b.insert(b.end(), chunk, chunk + sizeof chunk);
    }
    b.insert(b.end(), wav.begin() + std::ptrdiff_t(data), wav.end());
    put32le(b, 4, uint32_t(b.size() - 8));
    return b;
}

// An ID3v2 tag whose header says 256 MB (the largest a tag can say), before
// an MP3 that is all there is of the file.
Bytes id3Claiming256MB() {
    Bytes b = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
    const Bytes mp3 = slurp(fixture("cbr.mp3"));
    b.insert(b.end(), mp3.begin(), mp3.end());
    return b;
}

// The Vorbis identification header (first page) says 0 channels; the page's
// checksum is made right, so the header parser itself must refuse it.
Bytes oggWithCorruptHeader() {
    Bytes b = slurp(fixture("stereo.ogg"));
    const size_t id = find(b, "\x01vorbis");
    b[id + 7 + 4] = 0;  // after the version: audio_channels
    dravius::fuzz::fixOggChecksums(b.data(), b.size());
    return b;
}

// tone.wma whose wave format says its blocks are `bytes` long: each of its
// packets would hold hundreds of frames.
Bytes wmaWithBlocksOf(uint16_t bytes) {
    Bytes b = slurp(fixture("tone.wma"));
    const uint8_t format[] = {0x61, 0x01, 2, 0, 0x44, 0xAC, 0, 0};  // WMA 2, stereo, 44100 Hz
    const auto at = std::search(b.begin(), b.end(), std::begin(format), std::end(format));
    EXPECT_NE(at, b.end());
    if (at == b.end()) return b;
    const size_t align = size_t(at - b.begin()) + 12;  // after the byte rate: nBlockAlign
    b[align] = uint8_t(bytes), b[align + 1] = uint8_t(bytes >> 8);
    return b;
}

struct Outcome {
    int refusedWith = BASS_OK;              // an error code: refused, else it plays
    std::optional<uint64_t> frames;         // plays exactly this many frames
    std::optional<uint64_t> atMost;         // or no more than this many, and claims no more
};

struct Case {
    const char* name;
    const char* ext;
    std::function<Bytes()> bytes;
    std::function<Outcome()> outcome;
};

Outcome refused(int code) { return {code, {}, {}}; }
Outcome playsAsFixture(const char* name) { return {BASS_OK, framesOfFixture(name), {}}; }

void check(const Case& c) {
    SCOPED_TRACE(c.name);
    const Outcome want = c.outcome();
    const std::string path = writeTemp(std::string("hostile-") + c.name + c.ext, c.bytes());
    const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kFloatDecode);
    if (want.refusedWith != BASS_OK) {
        EXPECT_EQ(h, 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), want.refusedWith);
        if (h) BASS_StreamFree(h);
        return;
    }
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    if (want.atMost) { EXPECT_LE(BASS_ChannelGetLength(h, BASS_POS_BYTE) / 8, *want.atMost) << "the length it claims"; }
    const auto frames = drainFrames(h);
    ASSERT_TRUE(frames.has_value()) << "the stream failed before its end";
    if (want.frames) { EXPECT_EQ(*frames, *want.frames); }
    if (want.atMost) { EXPECT_LE(*frames, *want.atMost); }
    EXPECT_TRUE(BASS_StreamFree(h));
}

TEST_F(HostileFiles, EachGivesItsOutcome) {
    const Case cases[] = {
        {"zero bytes", ".mp3", [] { return Bytes{}; }, [] { return refused(BASS_ERROR_FILEFORM); }},
        {"one byte", ".wav", [] { return Bytes{'R'}; }, [] { return refused(BASS_ERROR_FILEFORM); }},
        {"an MP3 named .wav", ".wav", [] { return slurp(fixture("cbr.mp3")); }, [] { return playsAsFixture("cbr.mp3"); }},
        {"a WAVE named .mp3", ".mp3", [] { return slurp(fixture("pcm16.wav")); }, [] { return playsAsFixture("pcm16.wav"); }},
        {"an ID3v2 tag declaring 256 MB", ".mp3", id3Claiming256MB, [] { return refused(BASS_ERROR_FILEFORM); }},
        {"a WAVE whose data chunk claims 4 GiB", ".wav", wavClaiming4GiB, [] { return playsAsFixture("pcm16.wav"); }},
        // libsndfile stops looking for the data chunk after some thousand chunks.
        {"a RIFF of 10000 tiny chunks", ".wav", riffOfTinyChunks, [] { return refused(BASS_ERROR_FILEFORM); }},
        {"an AIFF at 0 Hz", ".aif", [] { return aiffRate(false); }, [] { return refused(BASS_ERROR_FILEFORM); }},
        {"an AIFF at a negative rate", ".aif", [] { return aiffRate(true); }, [] { return refused(BASS_ERROR_FILEFORM); }},
        {"an Ogg with a corrupt header page", ".ogg", oggWithCorruptHeader, [] { return refused(BASS_ERROR_FILEFORM); }},
        {"a module whose order list points past its patterns", ".s3m", [] { return slurp(fixture("bad-order.s3m")); },
         [] { return playsAsFixture("bad-order.s3m"); }},
        // Blocks that would hold minutes of frames: counted by decoding
        // instead, which gives at most the valid ones.
        {"a WMA whose blocks are one byte", ".wma", [] { return wmaWithBlocksOf(1); },
         [] { return Outcome{BASS_OK, {}, framesOfFixture("tone.wma")}; }},
        {"a WMA whose blocks are 7 bytes", ".wma", [] { return wmaWithBlocksOf(7); },
         [] { return Outcome{BASS_OK, {}, framesOfFixture("tone.wma")}; }},
    };
    for (const Case& c : cases) check(c);
}

// Cut at every tenth of its length, each fixture is refused or plays to a
// clean end: a recording no more than the whole file, a module whatever its
// damaged song now says (a cut pattern may lose the break that ended it).
TEST_F(HostileFiles, EveryFixtureCutAtEveryTenthIsRefusedOrPlaysItsValidPart) {
    const struct {
        const char* name;
        bool song;
    } fixtures[] = {{"tagged.mp3", false}, {"cbr.mp3", false},    {"tone.mp2", false},   {"tone.mp1", false},
                    {"free.mp1", false},   {"stereo.ogg", false}, {"chained.ogg", false}, {"pcm16.wav", false},
                    {"pcm24.wav", false},  {"float32.wav", false}, {"ext51.wav", false}, {"ima.wav", false},
                    {"msadpcm.wav", false}, {"gsm.wav", false},   {"ulaw.wav", false},   {"tone.aiff", false},
                    {"tone.aifc", false},  {"tone.mod", true},    {"tone.s3m", true},    {"tone.xm", true},
                    {"tone.it", true},     {"tone.mtm", true},    {"tone.umx", true}};
    for (const auto& [name, song] : fixtures) {
        const Bytes whole = slurp(fixture(name));
        const auto all = framesOfFixture(name);
        ASSERT_TRUE(all.has_value()) << name;
        for (int tenth = 1; tenth <= 9; ++tenth) {
            const std::string cut = std::string(name) + " cut at " + std::to_string(tenth) + "/10";
            const size_t keep = whole.size() * size_t(tenth) / 10;
            const std::string path = writeTemp("hostile-cut-" + std::to_string(tenth) + "-" + name,
                                               Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(keep)));
            const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kFloatDecode);
            if (!h) {
                EXPECT_NE(BASS_ErrorGetCode(), BASS_OK) << cut;
                continue;
            }
            const auto frames = drainFrames(h);
            EXPECT_TRUE(frames.has_value()) << cut << ": failed before its end";
            if (!song) { EXPECT_LE(frames.value_or(0), *all) << cut; }
            BASS_StreamFree(h);
        }
    }
}

// A 5 GiB RF64 WAVE, sparse on disk (silence): lengths, positions and file
// positions past 2^32 bytes are right, and a seek there lands and reads.
TEST_F(HostileFiles, A5GiBWaveKeepsPositionsPast4GiB) {
    const uint64_t dataBytes = 5ull << 30;  // 16-bit stereo: 4 bytes a frame, as the stream presents it
    Bytes head = {'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E', 'd', 's', '6', '4', 28, 0, 0, 0};
    const auto put64 = [&](uint64_t v) {
        for (int i = 0; i < 8; ++i) head.push_back(uint8_t(v >> (8 * i)));
    };
    const size_t headerBytes = 20 + 28 + 8 + 16 + 8;
    put64(headerBytes - 8 + dataBytes), put64(dataBytes), put64(dataBytes / 4);
    head.insert(head.end(), {0, 0, 0, 0});  // no table
    const uint8_t fmt[] = {'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0,
                           0x10, 0xB1, 2, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF};
    head.insert(head.end(), fmt, fmt + sizeof fmt);
    ASSERT_EQ(head.size(), headerBytes);
    const std::string path = writeTemp("hostile-5gib.wav", head);
    ASSERT_EQ(truncate(path.c_str(), off_t(headerBytes + dataBytes)), 0);

    const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), dataBytes);
    EXPECT_EQ(BASS_StreamGetFilePosition(h, BASS_FILEPOS_END), headerBytes + dataBytes);
    const QWORD past = (1ull << 32) + 4 * 1000;
    ASSERT_TRUE(BASS_ChannelSetPosition(h, past, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), past);
    std::vector<int16_t> frames(2 * 4096, 1);
    ASSERT_EQ(BASS_ChannelGetData(h, frames.data(), DWORD(frames.size() * 2)), DWORD(frames.size() * 2));
    EXPECT_TRUE(std::all_of(frames.begin(), frames.end(), [](int16_t v) { return v == 0; }));
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), past + frames.size() * 2);
    EXPECT_GT(BASS_StreamGetFilePosition(h, BASS_FILEPOS_CURRENT), past);
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(h, dataBytes), double(dataBytes) / 4 / 44100, 1e-6);
    ASSERT_TRUE(BASS_ChannelSetPosition(h, dataBytes - 4 * 10, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ChannelGetData(h, frames.data(), DWORD(frames.size() * 2)), 4u * 10);
    EXPECT_TRUE(BASS_StreamFree(h));
    unlink(path.c_str());
}

}  // namespace
}  // namespace dravius::audio::test
