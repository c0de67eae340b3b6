#include "support.h"

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <mpg123.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "audio/io/file_source.h"
#include "audio/io/memory_source.h"

namespace dravius::audio::test {

std::string fixture(const std::string& name) { return std::string(DRAVIUS_FIXTURES) + "/" + name; }

std::vector<uint8_t> slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string writeTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = testing::TempDir() + "dravius-dec-" + name;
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

std::vector<float> decodeAll(Decoder& dec, size_t block) {
    std::vector<float> out;
    std::vector<float> buf(2 * block);
    for (;;) {
        const size_t got = dec.read(buf.data(), block);
        if (got == 0) break;
        if (got > block) throw std::runtime_error("read more than asked");
        out.insert(out.end(), buf.begin(), buf.begin() + std::ptrdiff_t(2 * got));
    }
    return out;
}

std::vector<float> refSndfile(const std::string& path) {
    SF_INFO si{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &si);
    if (!sf) throw std::runtime_error("libsndfile cannot open " + path);
    std::vector<float> raw(size_t(si.frames) * size_t(si.channels));
    const sf_count_t got = sf_readf_float(sf, raw.data(), si.frames);
    sf_close(sf);
    raw.resize(size_t(got) * size_t(si.channels));
    if (si.channels == 2) return raw;
    if (si.channels != 1) throw std::runtime_error("reference: mono or stereo only");
    std::vector<float> out;
    for (float s : raw) {
        out.push_back(s);
        out.push_back(s);
    }
    return out;
}

std::vector<float> refMpg123(const std::string& path) {
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    mpg123_param(mh, MPG123_FLAGS, MPG123_GAPLESS | MPG123_FORCE_STEREO | MPG123_QUIET, 0);
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t n = 0;
    mpg123_rates(&rates, &n);
    for (size_t i = 0; i < n; ++i) mpg123_format(mh, rates[i], MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_open(mh, path.c_str()) != MPG123_OK) throw std::runtime_error("mpg123 cannot open " + path);
    std::vector<float> out;
    float buf[4096];
    for (;;) {
        size_t done = 0;
        const int ret = mpg123_read(mh, reinterpret_cast<unsigned char*>(buf), sizeof buf, &done);
        out.insert(out.end(), buf, buf + done / sizeof(float));
        if (ret != MPG123_OK && ret != MPG123_NEW_FORMAT) break;
    }
    mpg123_delete(mh);
    return out;
}

std::vector<float> refVorbis(const std::string& path) {
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0) throw std::runtime_error("vorbisfile cannot open " + path);
    ov_pcm_seek(&vf, 0);  // a chain may be left in its last link after the open
    std::vector<float> out;
    for (;;) {
        float** pcm = nullptr;
        int link = 0;
        const long got = ov_read_float(&vf, &pcm, 1024, &link);
        if (got == OV_HOLE) continue;
        if (got <= 0) break;
        const int ch = ov_info(&vf, link)->channels;
        for (long i = 0; i < got; ++i) {
            out.push_back(pcm[0][i]);
            out.push_back(pcm[ch > 1 ? 1 : 0][i]);
        }
    }
    ov_clear(&vf);
    return out;
}

std::vector<float> refModule(const std::string& path) {
    const std::vector<uint8_t> bytes = slurp(path);
    const openmpt_module_initial_ctl ctls[] = {{"play.at_end", "stop"}, {nullptr, nullptr}};
    openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent,
                                                             nullptr, nullptr, nullptr, nullptr, nullptr, ctls);
    if (!mod) throw std::runtime_error("libopenmpt cannot open " + path);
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

// libvorbisfile 1.3.7 loses a few bytes when it gives up on a damaged chain
// while opening it (the serial-number list of the link it was bisecting);
// the leak is the library's, not ours, so LeakSanitizer is told to skip it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\n"; }
