// Tracker modules through libopenmpt, rendered at 44100 Hz stereo float.
//
// Length: the song's duration as libopenmpt computes it, rounded to whole
// frames; read() delivers exactly that many (padding with silence or cutting
// the tail when the renderer ends a few frames off). Seeks: libopenmpt moves
// to a row start (the next one when the time falls inside a row, so we step
// back to the row at or before it), with the samples that play there kept in
// step; we render on from that row to the frame asked for. The position is
// exact to the frame; the sound is what playing from that row gives, close
// to but not the same as an unbroken render (voice ramps, interpolation and
// effects that depend on earlier rows start afresh).
//
// The file decides how long a row lasts (speed, tempo and row delays allow
// more than five minutes), so the render from the row start to the frame is
// bounded by its work, counted in voice-frames (a frame of one playing voice,
// plus one for the mix itself): at most kSeekBudget, about 20 ms. Distances
// beyond half a second are rendered at a fifth of the rate, which keeps each
// voice, envelope and effect in step at a fifth of the cost, and the last
// quarter second before the frame at the full rate. When the budget runs out
// the rest of the distance is jumped: the position is still the frame asked
// for, and the sound goes on from where the render stopped (a module seeks
// that far into one row only when the file is made to hurt; a row of a
// real song lasts well under a second).
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "audio/decoders/module_formats.h"
#include "audio/decoders/openers.h"
#include "audio/error.h"

namespace dravius::audio {

namespace {

constexpr uint32_t kRate = 44100;
// The bounded seek (see the top of the file).
constexpr uint64_t kSeekBudget = 2'000'000;        // voice-frames a seek may render
constexpr uint64_t kFullRenderFrames = kRate / 2;  // distances rendered whole at the full rate
constexpr uint64_t kAudibleLeadFrames = kRate / 4;
constexpr uint32_t kSkipDivisor = 5;  // one frame at the skip's rate stands for this many at kRate
// Modules are small; anything larger than this is not one we will hold in memory.
constexpr uint64_t kMaxModuleBytes = 256ull << 20;

std::string metadata(openmpt_module* mod, const char* key) {
    const char* v = openmpt_module_get_metadata(mod, key);
    std::string s = v ? v : "";
    openmpt_free_string(v);
    return s;
}

// The library's type for the module: its own format's, or the wrapper's
// (UMX, MO3) around one of the five classic formats; 0 for a wrapper around
// anything else, which the library does not list.
uint32_t moduleCtype(openmpt_module* mod) {
    const std::string type = metadata(mod, "type");
    const std::string container = metadata(mod, "container");
    if (container == "umx") return isClassicModuleType(moduleTypeCtype(type)) ? BASS_CTYPE_MUSIC_UMX : 0;
    if (type == "mo3") {
        const uint32_t inner = moduleTypeCtype(metadata(mod, "originaltype"));
        return BASS_CTYPE_MUSIC_MO3 | (isClassicModuleType(inner) ? inner : BASS_CTYPE_MUSIC_MOD);
    }
    const uint32_t ctype = moduleTypeCtype(type);
    if (container == "mo3") return isClassicModuleType(ctype) ? BASS_CTYPE_MUSIC_MO3 | ctype : 0;
    return ctype;
}

class ModuleDecoder final : public Decoder {
public:
    explicit ModuleDecoder(const std::vector<uint8_t>& bytes) {
        const openmpt_module_initial_ctl ctls[] = {
            {"seek.sync_samples", "1"},
            {"play.at_end", "stop"},
            {nullptr, nullptr},
        };
        mod_ = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent,
                                                  nullptr, openmpt_error_func_ignore, nullptr, nullptr,
                                                  nullptr, ctls);
        if (!mod_) fail(BASS_ERROR_FILEFORM);
        info_.ctype = moduleCtype(mod_);
        const double seconds = openmpt_module_get_duration_seconds(mod_);
        if (info_.ctype == 0 || !std::isfinite(seconds) || seconds < 0) {
            openmpt_module_destroy(mod_);
            fail(BASS_ERROR_FILEFORM);
        }
        info_.rate = kRate;
        info_.sourceChannels = 2;
        info_.plugin = BuiltinPlugin::Modules;
        length_ = uint64_t(std::llround(seconds * kRate));
    }
    ~ModuleDecoder() override { openmpt_module_destroy(mod_); }

    const DecoderInfo& info() const override { return info_; }
    std::optional<uint64_t> length() const override { return length_; }

    size_t read(float* out, size_t frames) override {
        if (frames > length_ - pos_) frames = size_t(length_ - pos_);
        size_t done = 0;
        while (done < frames && !rendererDone_) {
            const size_t got = openmpt_module_read_interleaved_float_stereo(mod_, kRate, frames - done,
                                                                            out + 2 * done);
            if (got == 0) rendererDone_ = true;
            done += got;
        }
        for (size_t i = 2 * done; i < 2 * frames; ++i) out[i] = 0.0f;  // the renderer ended early
        pos_ += frames;
        return frames;
    }

    bool seek(uint64_t frame) override {
        if (frame > length_) return false;
        const double target = double(frame) / kRate;
        // libopenmpt lands on a row start, the next one when the time falls
        // inside a row: step back until the row starts at or before the target.
        double ask = target;
        double at = openmpt_module_set_position_seconds(mod_, ask);
        for (int tries = 0; at > target + 1e-9 && ask > 0 && tries < 32; ++tries) {
            ask = std::max(0.0, ask - (at - target) - 0.001);
            at = openmpt_module_set_position_seconds(mod_, ask);
        }
        rendererDone_ = false;
        uint64_t reached = at > 0 ? uint64_t(std::llround(at * kRate)) : 0;
        if (reached > frame) reached = frame;
        uint64_t spent = 0;  // voice-frames rendered
        if (frame - reached > kFullRenderFrames) {
            const uint64_t skip = (frame - reached - kAudibleLeadFrames) / kSkipDivisor;
            const uint64_t skipped = render(skip, kRate / kSkipDivisor, spent);
            // Cut short by the budget: the rest of the skip is jumped over.
            reached = skipped == skip ? reached + skip * kSkipDivisor : frame - kAudibleLeadFrames;
        }
        render(frame - reached, kRate, spent);
        pos_ = frame;
        return true;
    }

private:
    // Renders and drops up to `frames` at `rate` while `spent` stays within
    // kSeekBudget; returns the frames rendered.
    uint64_t render(uint64_t frames, uint32_t rate, uint64_t& spent) {
        float scratch[2 * 1024];
        uint64_t done = 0;
        while (done < frames && !rendererDone_ && spent < kSeekBudget) {
            const size_t n = size_t(std::min<uint64_t>(frames - done, 1024));
            const size_t got = openmpt_module_read_interleaved_float_stereo(mod_, int32_t(rate), n, scratch);
            if (got == 0) rendererDone_ = true;
            done += got;
            spent += got * uint64_t(1 + std::max(0, openmpt_module_get_current_playing_channels(mod_)));
        }
        return done;
    }

    openmpt_module* mod_ = nullptr;
    DecoderInfo info_;
    uint64_t length_ = 0;
    uint64_t pos_ = 0;
    bool rendererDone_ = false;  // libopenmpt has reached the song's end
};

}  // namespace

bool looksLikeModule(const uint8_t* head, size_t bytes, uint64_t fileSize) {
    const int r = openmpt_probe_file_header(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, head, bytes, fileSize,
                                            openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
                                            nullptr, nullptr, nullptr);
    return r == OPENMPT_PROBE_FILE_HEADER_RESULT_SUCCESS || r == OPENMPT_PROBE_FILE_HEADER_RESULT_WANTMOREDATA;
}

std::unique_ptr<Decoder> openModule(ByteSource& source) {
    const auto size = source.size();
    if (!size || *size == 0 || *size > kMaxModuleBytes) fail(BASS_ERROR_FILEFORM);
    std::vector<uint8_t> bytes(static_cast<size_t>(*size));
    if (!source.seek(0) || source.read(bytes.data(), bytes.size()) != bytes.size()) fail(BASS_ERROR_FILEOPEN);
    return std::make_unique<ModuleDecoder>(bytes);
}

}  // namespace dravius::audio
