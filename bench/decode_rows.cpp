// Row 1. Every format is one line of cases(): its media, the bare decoder
// that is its floor, how the bare library opens it, and the peers that
// decode it on the command line. Also what opening costs: the content probe
// and the length scan, against the bare library's open and close.
#include <mpg123.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

#include "audio/bass.h"
#include "bench/measure.h"
#include "bench/rows.h"
#include "tests/decoders/bare_decode.h"

namespace dravius::bench {
namespace {

using BareDecode = void (*)(const std::string&, const audio::reference::StereoSink&, size_t);
constexpr size_t kBufferBytes = 64 * 1024;
// An in-process run repeats the decode until it has taken this long, so that
// a file decoded in tens of milliseconds is timed over a span a busy moment
// of the machine does not decide.
constexpr double kMinRunSeconds = 0.5;

struct Peer {
    std::string name;
    std::vector<std::string> argv;  // "{in}" is the file
};

using BareOpen = bool (*)(const std::string&);  // null: none to compare with

struct DecodeCase {
    std::string media;
    std::string floorName;
    BareDecode floor;
    BareOpen open;
    std::vector<Peer> peers;
};

// Bare opens and closes, as our decoders do them (the MPEG decoder scans the
// whole file for its exact length, so the bare side does too).
bool openMpg123(const std::string& path) {
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    mpg123_param(mh, MPG123_FLAGS, MPG123_GAPLESS | MPG123_FORCE_STEREO | MPG123_QUIET, 0);
    const bool ok = mpg123_open(mh, path.c_str()) == MPG123_OK && mpg123_scan(mh) == MPG123_OK;
    mpg123_delete(mh);
    return ok;
}
bool openVorbisfile(const std::string& path) {
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0) return false;
    ov_clear(&vf);
    return true;
}
bool openSndfile(const std::string& path) {
    SF_INFO si{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &si);
    if (sf) sf_close(sf);
    return sf != nullptr;
}
bool openOurs(const std::string& path) {
    const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
    BASS_StreamFree(h);
    return h != 0;
}

// Milliseconds of one open, the median over at least 5 tries lasting at
// least a tenth of a second; -1 when it fails.
double openMs(const std::function<bool()>& open) {
    std::vector<double> ms;
    const double start = nowSeconds();
    do {
        const double t0 = nowSeconds();
        if (!open()) return -1;
        ms.push_back((nowSeconds() - t0) * 1000);
    } while (ms.size() < 5 || nowSeconds() - start < 0.1);
    return median(ms);
}

const Peer kFfmpeg{"ffmpeg -f null", {"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", "{in}", "-f", "null", "-"}};
const Peer kSox{"sox F -n", {"sox", "{in}", "-n"}};

const std::vector<DecodeCase>& cases() {
    using namespace audio::reference;
    static const std::vector<DecodeCase> list = {
        {"mp3-cbr", "libmpg123", decodeMpg123, openMpg123, {{"mpg123 -t", {"mpg123", "-q", "-t", "{in}"}}, kFfmpeg, kSox}},
        {"mp3-vbr", "libmpg123", decodeMpg123, openMpg123, {{"mpg123 -t", {"mpg123", "-q", "-t", "{in}"}}, kFfmpeg, kSox}},
        {"ogg", "libvorbisfile", decodeVorbis, openVorbisfile,
         {{"oggdec", {"oggdec", "-Q", "-o", "/dev/null", "{in}"}}, kFfmpeg, kSox}},
        {"wav44", "libsndfile", decodeSndfile, openSndfile, {kFfmpeg, kSox}},
        {"wav48", "libsndfile", decodeSndfile, openSndfile, {kFfmpeg, kSox}},
        {"flac", "libFLAC", decodeFlac, nullptr, {{"flac -d", {"flac", "-d", "-s", "-f", "-o", "/dev/null", "{in}"}}, kFfmpeg, kSox}},
        {"opus", "libopusfile", decodeOpus, nullptr, {{"opusdec", {"opusdec", "--quiet", "{in}", "/dev/null"}}, kFfmpeg}},
        {"m4a", "libavcodec", decodeMedia, nullptr, {kFfmpeg}},
        {"wma", "libavcodec", decodeMedia, nullptr, {kFfmpeg}},
    };
    return list;
}

// Frames decoded, or 0 on failure.
uint64_t decodeOurs(const std::string& path) {
    const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
    if (!h) return 0;
    std::vector<unsigned char> buf(kBufferBytes);
    uint64_t bytes = 0;
    for (DWORD got; (got = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size()))) != DWORD(-1);) bytes += got;
    BASS_StreamFree(h);
    return bytes / 8;
}

uint64_t decodeFloor(const std::string& path, BareDecode decode) {
    uint64_t frames = 0;
    try {
        decode(path, [&](const float*, size_t n) { frames += n; }, kBufferBytes / 8);
    } catch (const std::exception&) {
        return 0;
    }
    return frames;
}

// Seconds of audio per second of wall time over repeated decodes, or -1.
double throughput(const std::function<uint64_t()>& decode, int rate, uint64_t* frames) {
    const double start = nowSeconds();
    uint64_t total = 0;
    do {
        const uint64_t got = decode();
        if (got == 0) return -1;
        *frames = got;
        total += got;
    } while (nowSeconds() - start < kMinRunSeconds);
    return double(total) / rate / (nowSeconds() - start);
}

std::vector<std::string> withInput(std::vector<std::string> argv, const std::string& in) {
    for (auto& a : argv)
        if (a == "{in}") a = in;
    return argv;
}

}  // namespace

void decodeRows(Context& ctx) {
    BASS_Init(0, 44100, 0, nullptr, nullptr);  // decode mode needs no device; harmless when refused
    for (const DecodeCase& c : cases()) {
        const MediaKind& kind = mediaKind(c.media);
        const std::string path = ctx.media.path(c.media);
        if (path.empty()) {
            ctx.table.missing("1 decode", kind.label, ctx.media.why());
            continue;
        }
        uint64_t oursFrames = 0, floorFrames = 0;
        std::vector<std::function<double()>> contenders = {
            [&] { return throughput([&] { return decodeOurs(path); }, kind.rate, &oursFrames); },
            [&] { return throughput([&] { return decodeFloor(path, c.floor); }, kind.rate, &floorFrames); },
        };
        // Without a bare open of its own, the open line is ours alone.
        contenders.push_back([&] { return openMs([&] { return openOurs(path); }); });
        contenders.push_back([&] { return c.open ? openMs([&] { return c.open(path); }) : 0.0; });
        for (const Peer& p : c.peers) {
            contenders.push_back([&, argv = withInput(p.argv, path)] {
                const Timed t = runCommand(argv);
                return t.wall > 0 ? double(kMediaSeconds) / t.wall : -1;
            });
        }
        const std::vector<double> m = alternate(contenders);
        Line floor{"1 decode", kind.label, m[0], "x rt", "floor: " + c.floorName, m[1]};
        floor.goal = Goal::atLeast(0.9);
        if (oursFrames != floorFrames) {
            floor.note = "frames differ: ours " + std::to_string(oursFrames) + ", floor " + std::to_string(floorFrames);
        }
        ctx.table.add(floor);
        for (size_t i = 0; i < c.peers.size(); ++i)
            ctx.table.add(Line{"", "", m[0], "x rt", c.peers[i].name, m[4 + i]});
        ctx.table.add(c.open ? Line{"", "  open: probe and length", m[2], "ms", "bare open: " + c.floorName, m[3]}
                             : Line{"", "  open: probe and length", m[2], "ms"});
        ctx.table.print();
    }
    BASS_Free();
}

}  // namespace dravius::bench
