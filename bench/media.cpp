/*
 * Turns a key into a media file on disk, running an outside encoder when no non-empty file of that
 * name exists yet. path() looks up the key, gets the master WAVE of the right rate, fills both
 * file names into the encoder's argv and hands it to make(); longMp3() starts from path()'s VBR
 * file and copies its bytes instead of encoding again. The directory is the cache, kept between
 * runs, and a file that cannot be made comes back as an empty string with the reason in why_.
 */
#include "bench/media.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "audio/decoders/mpeg_frames.h"
#include "bench/measure.h"

namespace dravius::bench {
namespace {

// A file of zero bytes counts as absent, so it is made again.
bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// Replaces whole arguments only; a placeholder inside a longer argument stays as it is.
std::vector<std::string> substitute(std::vector<std::string> argv, const std::string& in, const std::string& out) {
    for (auto& a : argv) {
        if (a == "{in}") a = in;
        else if (a == "{out}") a = out;
    }
    return argv;
}

// Made under a temporary name and renamed, so an interrupted run leaves no
// half file that a later run would take as made.
bool make(const std::vector<std::string>& argv, const std::string& out) {
    // The extension is repeated because sox and ffmpeg pick the format from the name's ending:
    // "ogg.ogg" is written as "ogg.ogg.part.ogg". `out` must contain a dot, or substr throws.
    const std::string part = out + ".part" + out.substr(out.rfind('.'));
    std::vector<std::string> args = argv;
    for (auto& a : args)
        if (a == out) a = part;
    // Rename comes last, once the command has succeeded and left some bytes. Both names are in one
    // directory, so the finished file appears in a single step.
    const bool ok = runCommand(args).wall >= 0 && exists(part) && std::rename(part.c_str(), out.c_str()) == 0;
    if (!ok) std::remove(part.c_str());
    return ok;
}

// Bytes of the MPEG frame at `p` (of `left` bytes), or 0 when it is none.
size_t frameBytes(const uint8_t* p, size_t left) {
    // The parser is given no length, so the four header bytes must be known to be there.
    if (left < 4) return 0;
    const auto h = audio::parseMpegHeader(p);
    // A frame that runs past the end of the buffer counts as none.
    return h && h->bytes && h->bytes <= left ? h->bytes : 0;
}

}  // namespace

const std::vector<MediaKind>& mediaKinds() {
    // Built on the first call and kept until exit, so the references mediaKind() returns stay
    // valid.
    static const std::vector<MediaKind> kinds = {
        // No encoder: the master itself.
        {"wav44", "WAVE 16-bit, 44.1 kHz", ".wav", 44100, {}},
        {"wav48", "WAVE 16-bit, 48 kHz", ".wav", 48000, {}},
        {"mp3-cbr", "MP3 192 kbps, 44.1 kHz", ".mp3", 44100, {"lame", "--quiet", "-b", "192", "{in}", "{out}"}},
        // The chain row's input: it is resampled to 44.1 kHz on the way out.
        {"mp3-vbr", "MP3 VBR (lame -V 2), 48 kHz", ".mp3", 48000, {"lame", "--quiet", "-V", "2", "{in}", "{out}"}},
        {"ogg", "Ogg Vorbis q5, 44.1 kHz", ".ogg", 44100, {"oggenc", "--quiet", "-q", "5", "-o", "{out}", "{in}"}},
        {"flac", "FLAC, 44.1 kHz", ".flac", 44100, {"flac", "--silent", "--force", "-o", "{out}", "{in}"}},
        {"opus", "Ogg Opus 128 kbps, 48 kHz", ".opus", 48000, {"opusenc", "--quiet", "--bitrate", "128", "{in}", "{out}"}},
        {"m4a", "AAC 160 kbps in M4A, 44.1 kHz", ".m4a", 44100,
         {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", "{in}", "-c:a", "aac", "-b:a", "160k", "{out}"}},
        {"wma", "WMA 2 160 kbps, 44.1 kHz", ".wma", 44100,
         {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", "{in}", "-c:a", "wmav2", "-b:a", "160k", "{out}"}},
    };
    return kinds;
}

const MediaKind& mediaKind(const std::string& key) {
    for (const auto& k : mediaKinds())
        if (k.key == key) return k;
    // An unknown key throws; it is not reported through why().
    throw std::invalid_argument("no media kind " + key);
}

Media::Media(std::string dir) : dir_(std::move(dir)) { runCommand({"mkdir", "-p", dir_}); }

std::string Media::master(int rate) {
    const std::string out = dir_ + "/master-" + std::to_string(rate) + ".wav";
    if (exists(out)) return out;
    std::printf("making %d s of %d Hz test signal in %s ...\n", kMediaSeconds, rate, dir_.c_str());
    std::fflush(stdout);
    // Channels 1-4: a chord that sweeps slowly, a bass line, pink noise;
    // mixed differently into left and right, under a 2 Hz tremolo (a beat).
    const std::vector<std::string> argv = {
        "sox", "-q", "-r", std::to_string(rate), "-c", "4", "-n", "-b", "16", "-c", "2", out, "synth",
        std::to_string(kMediaSeconds), "sine", "220-440", "sine", "277-554", "square", "55-82", "pinknoise",
        "remix", "1v0.4,3v0.3,4v0.3", "2v0.4,3v0.3,4v0.3", "tremolo", "2", "60", "gain", "-6"};
    if (!make(argv, out)) {
        why_ = "sox could not make the test signal";
        return {};
    }
    return out;
}

std::string Media::path(const std::string& key) {
    const MediaKind& kind = mediaKind(key);
    // "wav44" gives master-44100.wav itself, so no file is named after such a key.
    if (kind.encode.empty()) return master(kind.rate);
    const std::string out = dir_ + "/" + key + kind.extension;
    if (exists(out)) return out;
    const std::string in = master(kind.rate);
    if (in.empty()) return {};
    std::printf("making %s ...\n", out.c_str());
    std::fflush(stdout);
    // `out` goes in twice: make() finds the output argument by comparing it with this same string,
    // then swaps in the temporary name.
    if (!make(substitute(kind.encode, in, out), out)) {
        why_ = "could not make " + out + " (" + kind.encode[0] + ")";
        return {};
    }
    return out;
}

std::string Media::longMp3() {
    const std::string out = dir_ + "/long-vbr-noxing.mp3";
    if (exists(out)) return out;
    const std::string piece = path("mp3-vbr");
    if (piece.empty()) return {};
    std::ifstream in(piece, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // lame writes the header into the first frame, at the very start.
    const size_t first = frameBytes(bytes.data(), bytes.size());
    // When no frame was found `first` is 0 and `body` is the whole file; the size test below then
    // rejects it.
    const auto* body = bytes.data() + first;
    // The search stops at the end of the first frame, so the same letters in later audio do not
    // count.
    const bool tagged = first >= 40 && (memmem(bytes.data(), first, "Xing", 4) ||
                                        memmem(bytes.data(), first, "Info", 4));
    // A second frame right at `body` shows that the cut falls on a frame boundary, so copies can
    // be joined end to end.
    if (!tagged || !frameBytes(body, bytes.size() - first)) {
        why_ = "the VBR file does not start with a Xing frame followed by audio";
        return {};
    }
    const std::string part = out + ".part";
    {
        // The inner scope closes the file, writing out what is buffered, before the rename.
        std::ofstream o(part, std::ios::binary);
        // 7200 / 600 gives 12 copies; the division is whole, so a remainder would be dropped.
        for (int i = 0; i < kLongSeconds / kMediaSeconds; ++i)
            o.write(reinterpret_cast<const char*>(body), std::streamsize(bytes.size() - first));
        if (!o) {
            why_ = "could not write " + part;
            return {};
        }
    }
    std::rename(part.c_str(), out.c_str());
    return out;
}

}  // namespace dravius::bench
