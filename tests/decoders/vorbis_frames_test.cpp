// The count of a Vorbis link's frames from its ends alone, against the walk
// over every page and against what libvorbisfile decodes, on streams made
// here with libvorbisenc and then given the granule positions real files
// hold.
#include <gtest/gtest.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "audio/decoders/vorbis_frames.h"
#include "audio/io/memory_source.h"
#include "support.h"
#include "tests/fuzz/ogg_pages.h"

namespace dravius::audio::test {
namespace {

// `seconds` of a stereo tone that changes every quarter second, at encoder
// quality `quality` (-0.1 to 1), in pages of about `pageBytes`.
std::vector<uint8_t> encodeTone(int seconds, float quality, long pageBytes) {
    constexpr int kRate = 44100;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 2, kRate, quality) != 0) throw std::runtime_error("no encoder set-up");
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 4711);
    std::vector<uint8_t> out;
    ogg_page og;
    auto put = [&] { out.insert(out.end(), og.header, og.header + og.header_len), out.insert(out.end(), og.body, og.body + og.body_len); };
    ogg_packet id, comment, setup;
    vorbis_analysis_headerout(&vd, &vc, &id, &comment, &setup);
    ogg_stream_packetin(&os, &id);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &setup);
    while (ogg_stream_flush(&os, &og)) put();
    const long total = long(seconds) * kRate;
    for (long at = 0, n = 1; n > 0; at += n) {
        n = std::min<long>(1024, total - at);
        if (n > 0) {
            float** buf = vorbis_analysis_buffer(&vd, int(n));
            for (long i = 0; i < n; ++i) {
                const long t = at + i;
                const double f = (t / (kRate / 4)) % 2 ? 660.0 : 220.0;
                // A click now and then brings short blocks.
                const float s = float(0.3 * std::sin(2 * M_PI * f * double(t) / kRate)) * (t % 9000 < 40 ? 3.0f : 1.0f);
                buf[0][i] = s, buf[1][i] = -s;
            }
        }
        vorbis_analysis_wrote(&vd, int(n));  // 0: the end
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout_fill(&os, &og, int(pageBytes))) put();
            }
        }
    }
    while (ogg_stream_flush(&os, &og)) put();
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// Where each page starts.
std::vector<size_t> pageStarts(const std::vector<uint8_t>& bytes) {
    std::vector<size_t> starts;
    for (size_t at = 0; at + 27 <= bytes.size();) {
        starts.push_back(at);
        size_t body = 0;
        for (size_t i = 0; i < bytes[at + 26]; ++i) body += bytes[at + 27 + i];
        at += 27 + bytes[at + 26] + body;
    }
    return starts;
}

// Adds `delta` to the granule position of the audio pages from `first` on
// (0 is the first audio page; negative counts from the end), as files
// written out of step hold them.
std::vector<uint8_t> regranule(std::vector<uint8_t> bytes, long first, int64_t delta) {
    std::vector<size_t> audio;
    for (size_t at : pageStarts(bytes)) {
        int64_t granule;
        std::memcpy(&granule, &bytes[at + 6], 8);
        if (granule > 0) audio.push_back(at);  // the header pages hold 0
    }
    const size_t from = first < 0 ? audio.size() - size_t(-first) : size_t(first);
    for (size_t i = from; i < audio.size(); ++i) {
        int64_t granule;
        std::memcpy(&granule, &bytes[audio[i] + 6], 8);
        granule += delta;
        std::memcpy(&bytes[audio[i] + 6], &granule, 8);
    }
    fuzz::fixOggChecksums(bytes.data(), bytes.size());
    return bytes;
}

// `bytes` twice in a chain: the second link under another serial number.
std::vector<uint8_t> chainOfTwo(std::vector<uint8_t> bytes) {
    std::vector<uint8_t> second = bytes;
    for (size_t at : pageStarts(second)) second[at + 14] ^= 0x5A;
    fuzz::fixOggChecksums(second.data(), second.size());
    bytes.insert(bytes.end(), second.begin(), second.end());
    return bytes;
}

struct Link {
    uint64_t claimed, walked;
    std::optional<uint64_t> atEnds;
};

// What the positions claim, what the walk over every page counts and what
// the ends give, for the one link of `bytes`.
Link countLink(const std::vector<uint8_t>& bytes, size_t window) {
    const std::string path = writeTemp("link.ogg", bytes);
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0) throw std::runtime_error("libvorbisfile cannot open the stream");
    MemorySource source(bytes.data(), bytes.size());
    const auto from = uint64_t(vf.dataoffsets[0]), to = uint64_t(vf.end);
    const int serial = int(vf.serialnos[0]);
    const Link link{uint64_t(ov_pcm_total(&vf, 0)), countVorbisFrames(source, from, to, serial, ov_info(&vf, 0)).frames,
                    countVorbisFramesAtEnds(source, from, to, serial, ov_info(&vf, 0), window)};
    ov_clear(&vf);
    return link;
}

// Each kind of stream, and whether its positions run in step with its
// samples (the length they claim is what decoding gives).
struct Kind {
    const char* name;
    std::function<std::vector<uint8_t>(std::vector<uint8_t>)> make;
    bool inStep;
};
const Kind kKinds[] = {
    {"in step", [](auto b) { return b; }, true},
    {"all positions ahead", [](auto b) { return regranule(std::move(b), 0, 66150); }, true},
    {"audio from negative times", [](auto b) { return regranule(std::move(b), 0, -30000); }, false},
    {"a leap on the second page", [](auto b) { return regranule(std::move(b), 1, 40000); }, false},
    {"a leap on the last pages", [](auto b) { return regranule(std::move(b), -3, 40000); }, false},
    {"a leap back on the last pages", [](auto b) { return regranule(std::move(b), -3, -20000); }, false},
    {"an end position past the samples", [](auto b) { return regranule(std::move(b), -1, 5000); }, false},
};
// Long files only: the two links of a chain are each opened from their ends.
const Kind kChains[] = {
    {"a chain in step", [](auto b) { return chainOfTwo(std::move(b)); }, true},
    {"a chain whose first link leaps", [](auto b) { return chainOfTwo(regranule(std::move(b), 1, 40000)); }, false},
};

TEST(VorbisFrames, TheEndsGiveWhatTheWalkOverEveryPageCounts) {
    const std::vector<uint8_t> tone = encodeTone(6, 1.0f, 1024);
    constexpr size_t kWindow = 8192;
    ASSERT_GT(tone.size(), 8 * kWindow);
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        const Link link = countLink(k.make(tone), kWindow);
        EXPECT_EQ(link.walked == link.claimed, k.inStep);
        ASSERT_TRUE(link.atEnds.has_value());
        EXPECT_EQ(*link.atEnds, link.walked);
    }
    // Too short for two ends, or ends without a page whole: walked instead.
    EXPECT_FALSE(countLink(tone, tone.size() / 3).atEnds.has_value());
    EXPECT_FALSE(countLink(encodeTone(6, 1.0f, 16384), 4096).atEnds.has_value());
}

// Counts what the decoder reads.
class CountingSource final : public ByteSource {
public:
    explicit CountingSource(std::vector<uint8_t> bytes) : inner_(std::move(bytes)) {}
    size_t read(void* dst, size_t bytes) override {
        const size_t n = inner_.read(dst, bytes);
        read_ += n;
        return n;
    }
    bool seek(uint64_t offset) override { return inner_.seek(offset); }
    uint64_t tell() const override { return inner_.tell(); }
    std::optional<uint64_t> size() const override { return inner_.size(); }
    uint64_t bytesRead() const { return read_; }

private:
    MemorySource inner_;
    uint64_t read_ = 0;
};

// A long file opens exactly: the length is what libvorbisfile decodes, and a
// stream in step is opened from its ends, not read whole.
TEST(VorbisFrames, ALongFileHasTheLengthItDecodesTo) {
    const std::vector<uint8_t> tone = encodeTone(40, 1.0f, 4096);
    ASSERT_GT(tone.size(), 8 * kVorbisEndWindow);
    std::vector<Kind> kinds(std::begin(kKinds), std::end(kKinds));
    kinds.insert(kinds.end(), std::begin(kChains), std::end(kChains));
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const std::vector<uint8_t> bytes = k.make(tone);
        const size_t decoded = refVorbis(writeTemp("long.ogg", bytes)).size() / 2;
        auto source = std::make_unique<CountingSource>(bytes);
        const CountingSource* counting = source.get();
        const auto dec = openDecoder(std::move(source));
        EXPECT_EQ(dec->length().value_or(0), decoded);
        if (k.inStep) { EXPECT_LT(counting->bytesRead(), bytes.size() / 2); }
    }
}

}  // namespace
}  // namespace dravius::audio::test
