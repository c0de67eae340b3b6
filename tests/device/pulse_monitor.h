// Listens to what a test server's null sink plays, through its monitor
// source, in 10 ms pieces of 44.1 kHz stereo float.
#pragma once

#include <pulse/simple.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pulse_server.h"

namespace dravius::audio::test {

class Monitor {
public:
    static constexpr uint32_t kFrames = 441;

    explicit Monitor(const std::string& server) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 44100, 2};
        const pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), kFrames * 8};
        const std::string source = std::string(PulseServer::kSinkName) + ".monitor";
        int error = 0;
        rec_ = pa_simple_new(server.c_str(), "Monitor", PA_STREAM_RECORD, source.c_str(), "monitor",
                             &spec, nullptr, &attr, &error);
    }
    ~Monitor() {
        if (rec_) pa_simple_free(rec_);
    }
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    bool open() const { return rec_ != nullptr; }
    // The next 10 ms as the sink played them (blocks until they are there);
    // silence once the server is gone.
    const std::vector<float>& next() {
        if (pa_simple_read(rec_, piece_.data(), piece_.size() * sizeof(float), nullptr) < 0) {
            std::fill(piece_.begin(), piece_.end(), 0.0f);
        }
        return piece_;
    }

private:
    pa_simple* rec_ = nullptr;
    std::vector<float> piece_ = std::vector<float>(2 * kFrames);
};

// Whether any sample of `piece` is within 0.01 of `level`.
inline bool holds(const std::vector<float>& piece, float level) {
    return std::any_of(piece.begin(), piece.end(), [level](float v) { return std::abs(v - level) < 0.01f; });
}

}  // namespace dravius::audio::test
