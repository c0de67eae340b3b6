// Every module fixture through the C API, as the player opens it: its type
// and the module plug-in's name for it, libopenmpt's own render to the exact
// length, exact seeks, and damaged copies (cut short, or with a count, size
// or offset in a header made huge) that are refused or end cleanly.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "audio/bass.h"
#include "audio/decoders/module_formats.h"
#include "module_fixtures.h"
#include "support.h"

namespace dravius::audio::test {

// gtest names a failing case by its file.
void PrintTo(const ModuleFixture& c, std::ostream* os) { *os << c.file; }

namespace {

constexpr DWORD kFloatDecode = BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE;
constexpr QWORD kRate = 44100;

class Modules : public testing::TestWithParam<ModuleFixture> {
protected:
    static void SetUpTestSuite() {
        if (!BASS_Init(0, 44100, 0, nullptr, nullptr)) {
            ASSERT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
        }
    }
    static void TearDownTestSuite() { BASS_Free(); }
};

// libopenmpt's own word on what the file is.
std::string libopenmptType(const std::vector<uint8_t>& bytes) {
    openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent,
                                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!mod) return "(not a module)";
    const char* type = openmpt_module_get_metadata(mod, "type");
    std::string s = type ? type : "";
    openmpt_free_string(type);
    openmpt_module_destroy(mod);
    return s;
}

// Reads a decoding channel to its end (ENDED) in pieces of `frames`; a
// failure on the way, or a read that gives nothing, fails the test.
std::vector<float> drain(HSTREAM h, size_t frames) {
    std::vector<float> out, buf(2 * frames);
    for (;;) {
        const DWORD got = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4));
        if (got == DWORD(-1)) {
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
            return out;
        }
        if (got == 0) {
            ADD_FAILURE() << "a decoding channel gave nothing before its end";
            return out;
        }
        out.insert(out.end(), buf.begin(), buf.begin() + got / 4);
    }
}

HSTREAM openFixture(const ModuleFixture& c) {
    return BASS_StreamCreateFile(FALSE, fixture(c.file).c_str(), 0, 0, kFloatDecode);
}

TEST_P(Modules, ReportItsOwnTypeAndThePluginsNameForIt) {
    const ModuleFixture& c = GetParam();
    ASSERT_EQ(libopenmptType(slurp(fixture(c.file))), c.type);
    const HSTREAM h = openFixture(c);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.ctype, moduleTypeCtype(c.type));
    EXPECT_EQ(info.freq, kRate);
    EXPECT_EQ(info.chans, 2u);
    const BASS_PLUGININFO* plug = BASS_PluginGetInfo(info.plugin);
    ASSERT_NE(plug, nullptr);
    EXPECT_STREQ(listedName(*plug, info.ctype), c.name);
    EXPECT_TRUE(BASS_StreamFree(h));
}

TEST_P(Modules, PlayLibopenmptsOwnRenderToItsExactLength) {
    const ModuleFixture& c = GetParam();
    const std::vector<float> want = refModule(fixture(c.file));
    ASSERT_GT(want.size(), 2 * kRate / 2);
    for (size_t piece : {4096, 1, 450, 511, 513}) {
        SCOPED_TRACE(piece);
        const HSTREAM h = openFixture(c);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), QWORD(want.size()) * 4);
        const std::vector<float> got = drain(h, piece);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_EQ(got, want);
        BASS_StreamFree(h);
    }
}

// The position after a seek is the frame asked for and the rest of the song
// follows to the end. libopenmpt seeks to rows and starts the voices afresh
// there, so the sound is compared by where it lines up with the continuous
// render: the lag that matches it best must be zero.
TEST_P(Modules, SeekToTheExactFrame) {
    const ModuleFixture& c = GetParam();
    const std::vector<float> want = refModule(fixture(c.file));
    const QWORD frames = want.size() / 2;
    const HSTREAM h = openFixture(c);
    ASSERT_NE(h, 0u);
    const size_t pieces[] = {1, 450, 511, 513};
    size_t i = 0;
    for (QWORD n : {frames / 3, QWORD(1), frames - 1, QWORD(0), frames / 2 + 7, frames}) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(BASS_ChannelSetPosition(h, n * 8, BASS_POS_BYTE));
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), n * 8);
        EXPECT_EQ(drain(h, pieces[i++ % 4]).size(), 2 * (frames - n));
    }
    EXPECT_FALSE(BASS_ChannelSetPosition(h, (frames + 1) * 8, BASS_POS_BYTE));

    // Inside a row, and just before one that starts a note (rows of 2646
    // frames in the generated songs), counted from where the song sounds.
    constexpr size_t kSpan = 2000;
    constexpr long kLags = 600;
    size_t first = 0;
    while (first < frames && want[2 * first] == 0.0f && want[2 * first + 1] == 0.0f) ++first;
    // libopenmpt's own test module plays no sound (its one sample is an
    // external file), and an FM song is silent after a seek until its next
    // notes: there is nothing to line up.
    if (first == frames || c.fmOnly) {
        BASS_StreamFree(h);
        return;
    }
    ASSERT_LT(first + kSpan, frames);
    for (QWORD n : {QWORD(first + 4410 + 7), QWORD(first + 2646 * 8 - 300)}) {
        n = std::min(n, frames - kSpan);
        SCOPED_TRACE(n);
        ASSERT_TRUE(BASS_ChannelSetPosition(h, n * 8, BASS_POS_BYTE));
        std::vector<float> got(2 * kSpan);
        ASSERT_EQ(BASS_ChannelGetData(h, got.data(), DWORD(got.size() * 4)), DWORD(got.size() * 4));
        long best = 0;
        double bestErr = 1e300;
        for (long lag = -kLags; lag <= kLags; ++lag) {
            double err = 0;
            for (size_t k = 0; k < 2 * kSpan; ++k) {
                const long j = 2 * (long(n) + lag) + long(k);
                const float r = j >= 0 && size_t(j) < want.size() ? want[size_t(j)] : 0.0f;
                err += double(got[k] - r) * (got[k] - r);
            }
            if (err < bestErr) bestErr = err, best = lag;
        }
        EXPECT_EQ(best, 0);
    }
    BASS_StreamFree(h);
}

// A damaged copy is refused with an error, or plays to a clean end: a
// length, reads within it, and a seek near the end that drains exactly
// what is left.
void expectRefusedOrClean(const std::vector<uint8_t>& bytes, const std::string& what) {
    SCOPED_TRACE(what);
    const HSTREAM h = BASS_StreamCreateFile(TRUE, bytes.data(), 0, bytes.size(), kFloatDecode);
    if (!h) {
        EXPECT_NE(BASS_ErrorGetCode(), BASS_OK);
        return;
    }
    const QWORD len = BASS_ChannelGetLength(h, BASS_POS_BYTE);
    ASSERT_NE(len, QWORD(-1));
    ASSERT_EQ(len % 8, 0u);
    std::vector<float> buf(2 * kRate);
    const DWORD got = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4));
    if (got != DWORD(-1)) {
        EXPECT_LE(QWORD(got), len);
    }
    const QWORD from = len > 2 * kRate * 8 ? len - 2 * kRate * 8 : len / 2;
    ASSERT_TRUE(BASS_ChannelSetPosition(h, from, BASS_POS_BYTE));
    EXPECT_EQ(QWORD(drain(h, 4096).size()) * 4, len - from);
    BASS_StreamFree(h);
}

TEST_P(Modules, DamagedCopiesAreRefusedOrEndCleanly) {
    const ModuleFixture& c = GetParam();
    const std::vector<uint8_t> whole = slurp(fixture(c.file));
    for (size_t eighth = 1; eighth < 8; ++eighth) {
        const size_t keep = whole.size() * eighth / 8;
        expectRefusedOrClean({whole.begin(), whole.begin() + std::ptrdiff_t(keep)},
                             "cut to " + std::to_string(keep) + " bytes");
    }
    for (uint16_t at : c.counts) {
        if (at == 0) break;
        ASSERT_LT(at, whole.size());
        std::vector<uint8_t> bytes = whole;
        bytes[at] = 0xFF;
        expectRefusedOrClean(bytes, "0xFF at " + std::to_string(at));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Modules, testing::ValuesIn(kModuleFixtures), [](const auto& info) {
    std::string name = info.param.file;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

}  // namespace
}  // namespace dravius::audio::test
