#include "bare_decode.h"

#include <mpg123.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <stdexcept>
#include <vector>

namespace dravius::audio::reference {

void decodeSndfile(const std::string& path, const StereoSink& sink, size_t blockFrames) {
    SF_INFO si{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &si);
    if (!sf) throw std::runtime_error("libsndfile cannot open " + path);
    if (si.channels != 1 && si.channels != 2) {
        sf_close(sf);
        throw std::runtime_error("reference: mono or stereo only");
    }
    std::vector<float> raw(blockFrames * size_t(si.channels)), stereo(si.channels == 1 ? 2 * blockFrames : 0);
    for (sf_count_t got; (got = sf_readf_float(sf, raw.data(), sf_count_t(blockFrames))) > 0;) {
        if (si.channels == 2) {
            sink(raw.data(), size_t(got));
            continue;
        }
        for (size_t i = 0; i < size_t(got); ++i) stereo[2 * i] = stereo[2 * i + 1] = raw[i];
        sink(stereo.data(), size_t(got));
    }
    sf_close(sf);
}

void decodeMpg123(const std::string& path, const StereoSink& sink, size_t blockFrames) {
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    mpg123_param(mh, MPG123_FLAGS, MPG123_GAPLESS | MPG123_FORCE_STEREO | MPG123_QUIET, 0);
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t n = 0;
    mpg123_rates(&rates, &n);
    for (size_t i = 0; i < n; ++i) mpg123_format(mh, rates[i], MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_open(mh, path.c_str()) != MPG123_OK) {
        mpg123_delete(mh);
        throw std::runtime_error("mpg123 cannot open " + path);
    }
    std::vector<float> buf(2 * blockFrames);
    for (;;) {
        size_t done = 0;
        const int ret = mpg123_read(mh, reinterpret_cast<unsigned char*>(buf.data()), buf.size() * sizeof(float), &done);
        if (done > 0) sink(buf.data(), done / (2 * sizeof(float)));
        if (ret != MPG123_OK && ret != MPG123_NEW_FORMAT) break;
    }
    mpg123_delete(mh);
}

void decodeVorbis(const std::string& path, const StereoSink& sink, size_t blockFrames) {
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0) throw std::runtime_error("vorbisfile cannot open " + path);
    ov_pcm_seek(&vf, 0);  // a chain may be left in its last link after the open
    std::vector<float> stereo(2 * blockFrames);
    for (;;) {
        float** pcm = nullptr;
        int link = 0;
        const long got = ov_read_float(&vf, &pcm, int(blockFrames), &link);
        if (got == OV_HOLE) continue;
        if (got <= 0) break;
        const int right = ov_info(&vf, link)->channels > 1 ? 1 : 0;
        for (size_t i = 0; i < size_t(got); ++i) {  // interleave, as a player must
            stereo[2 * i] = pcm[0][i];
            stereo[2 * i + 1] = pcm[right][i];
        }
        sink(stereo.data(), size_t(got));
    }
    ov_clear(&vf);
}

}  // namespace dravius::audio::reference
