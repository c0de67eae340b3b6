/*
 * Gives the decoder tests their files and two kinds of decode to compare. Bytes reach the decoder
 * under test from a path or from memory, and decodeAll drains it into one vector. The ref
 * functions decode the same path with the bare libraries, most of them through collect, while
 * refOpusFrom and refModule drive their library directly. Both sides yield interleaved stereo
 * floats, so a vector holds twice as many values as frames. Set-up failures throw.
 */
#include "support.h"

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <opus/opusfile.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "audio/io/file_source.h"
#include "audio/io/memory_source.h"
#include "bare_decode.h"

namespace dravius::audio::test {

std::string fixture(const std::string& name) { return std::string(DRAVIUS_FIXTURES) + "/" + name; }

std::vector<uint8_t> slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

namespace {

// A folder of this process's own, removed when it exits: suites of other
// builds and checkouts may run at the same time on one machine and write
// files of the same names.
const std::string& tempFolder() {
    // Built on the first call and destroyed at normal exit, so paths from writeTemp stay usable
    // for the whole run.
    static const struct Folder {
        std::string path;
        Folder() {
            std::string pattern = testing::TempDir() + "dravius-dec-XXXXXX";
            // mkdtemp overwrites the six X characters in place, so pattern holds the real folder
            // name afterwards.
            if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder in " + testing::TempDir());
            path = pattern + "/";
        }
        ~Folder() { std::filesystem::remove_all(path); }
    } folder;
    return folder.path;
}

}  // namespace

// Reusing a name truncates the earlier file, so finish with one before writing the next. The
// stream closes on return, which flushes the bytes before the caller opens the path.
std::string writeTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = tempFolder() + name;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

std::unique_ptr<Decoder> openFile(const std::string& path) {
    return openDecoder(std::make_unique<FileSource>(path));
}

std::unique_ptr<Decoder> openBytes(std::vector<uint8_t> bytes) {
    return openDecoder(std::make_unique<MemorySource>(std::move(bytes)));
}

// A short read does not end the loop, only a count of 0 does. With block 4096 the buffer holds
// 8192 floats, and a read of 1000 frames appends 2000 of them.
std::vector<float> decodeAll(Decoder& dec, size_t block) {
    std::vector<float> out;
    std::vector<float> buf(2 * block);
    for (;;) {
        const size_t got = dec.read(buf.data(), block);
        if (got == 0) break;
        // A larger count would make the insert below run past the end of buf.
        if (got > block) throw std::runtime_error("read more than asked");
        out.insert(out.end(), buf.begin(), buf.begin() + std::ptrdiff_t(2 * got));
    }
    return out;
}

namespace {

using BareDecode = void (*)(const std::string&, const reference::StereoSink&, size_t);

std::vector<float> collect(BareDecode decode, const std::string& path) {
    std::vector<float> out;
    decode(path, [&](const float* stereo, size_t frames) { out.insert(out.end(), stereo, stereo + 2 * frames); }, 4096);
    return out;
}

}  // namespace

std::vector<float> refSndfile(const std::string& path) { return collect(reference::decodeSndfile, path); }
std::vector<float> refMpg123(const std::string& path) { return collect(reference::decodeMpg123, path); }
std::vector<float> refVorbis(const std::string& path) { return collect(reference::decodeVorbis, path); }
std::vector<float> refFlac(const std::string& path) { return collect(reference::decodeFlac, path); }
std::vector<float> refOpus(const std::string& path) { return collect(reference::decodeOpus, path); }
std::vector<float> refMedia(const std::string& path) { return collect(reference::decodeMedia, path); }

// A failed seek gives an empty result rather than a throw.
std::vector<float> refOpusFrom(const std::string& path, uint64_t frame) {
    OggOpusFile* of = op_open_file(path.c_str(), nullptr);
    if (!of) throw std::runtime_error("libopusfile cannot open " + path);
    std::vector<float> out, block(2 * 4096);
    if (op_pcm_seek(of, ogg_int64_t(frame)) == 0) {
        // The size passed counts floats, but the result counts frames per channel: 960 returned
        // means 1920 floats to keep. A negative error code ends the loop just as the end of the
        // stream does.
        for (int got; (got = op_read_float_stereo(of, block.data(), int(block.size()))) > 0;)
            out.insert(out.end(), block.begin(), block.begin() + 2 * got);
    }
    op_free(of);
    return out;
}

std::vector<float> refModule(const std::string& path) {
    const std::vector<uint8_t> bytes = slurp(path);
    const openmpt_module_initial_ctl ctls[] = {{"play.at_end", "stop"}, {nullptr, nullptr}};
    openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent,
                                                             nullptr, nullptr, nullptr, nullptr, nullptr, ctls);
    if (!mod) throw std::runtime_error("libopenmpt cannot open " + path);
    // The reported duration fixes the result's length: 2.5 s gives 110250 frames, or 220500
    // floats. If the module stops sooner, the tail stays zero.
    const size_t frames = size_t(std::llround(openmpt_module_get_duration_seconds(mod) * 44100));
    std::vector<float> out(2 * frames, 0.0f);
    size_t done = 0;
    while (done < frames) {
        const size_t got = openmpt_module_read_interleaved_float_stereo(mod, 44100, frames - done, &out[2 * done]);
        if (got == 0) break;
        done += got;
    }
    openmpt_module_destroy(mod);
    return out;
}

}  // namespace dravius::audio::test
