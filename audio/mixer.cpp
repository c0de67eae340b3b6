#include "audio/mixer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "audio/fx/denormals.h"
#include "audio/sample_format.h"
#include "audio/stream.h"

namespace dravius::audio {

namespace {

thread_local bool tlsInRender = false;

}  // namespace

bool Mixer::inRender() noexcept { return tlsInRender; }

Mixer::Mixer(const std::atomic<uint32_t>& deviceRate, const std::atomic<uint32_t>& globalVolume,
             size_t keptFrames)
    : deviceRate_(deviceRate),
      globalVolume_(globalVolume),
      kept_(keptFrames),
      mixed_(kept_ ? std::make_unique_for_overwrite<float[]>(kept_ * 2) : nullptr),
      delta_(kept_ ? std::make_unique_for_overwrite<float[]>(kept_ * 2) : nullptr) {}

Mixer::~Mixer() = default;

void Mixer::render(float* out, size_t frames) noexcept {
    // Denormals (a reverb tail fading out) cost many times a normal multiply.
    // Set on every call and restored after it: some outputs run the callback
    // on threads we do not own.
    const ScopedFlushDenormals flush;
    const auto started = std::chrono::steady_clock::now();
    std::memset(out, 0, frames * 2 * sizeof(float));
    const uint64_t devStart = frames_.load(std::memory_order_relaxed);
    const float gain = float(globalVolume_.load(std::memory_order_relaxed)) / 10000.0f;
    guard_.enter();
    tlsInRender = true;
    bool idle = true;
    for (const auto& stream : *list_.load()) {
        // Asked before mixing: a stream that ends in this block was heard in it.
        idle = idle && !stream->audible();
        stream->mixInto(out, frames, devStart, gain);
    }
    idle_.store(idle, std::memory_order_release);
    tlsInRender = false;
    guard_.leave();
    keepMixed(out, devStart, frames);
    clampForDevice(out, frames * 2);
    frames_.store(devStart + frames, std::memory_order_release);

    // Load: time spent over the real-time length of what was rendered,
    // smoothed with a time constant of about a second.
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double length = double(frames) / deviceRate_.load(std::memory_order_relaxed);
    if (length > 0) {
        const double alpha = std::min(1.0, length / 1.0);
        const float now = cpu_.load(std::memory_order_relaxed);
        cpu_.store(float(now + (100.0 * spent / length - now) * alpha), std::memory_order_relaxed);
    }
}

// Every device frame is kept as it is made, so rerender() reads only frames
// written here.
void Mixer::keepMixed(const float* mix, uint64_t devStart, size_t frames) noexcept {
    if (kept_ == 0) return;
    const size_t skip = frames > kept_ ? frames - kept_ : 0;
    for (size_t i = skip; i < frames;) {
        const size_t at = size_t((devStart + i) % kept_);
        const size_t run = std::min(frames - i, kept_ - at);
        std::memcpy(mixed_.get() + 2 * at, mix + 2 * i, run * 2 * sizeof(float));
        i += run;
    }
}

size_t Mixer::rerender(float* out, size_t frames) noexcept {
    const ScopedFlushDenormals flush;
    const uint64_t end = frames_.load(std::memory_order_relaxed);
    frames = size_t(std::min<uint64_t>({frames, kept_, end}));
    if (frames == 0) return 0;
    const uint64_t from = end - frames;
    std::fill(delta_.get(), delta_.get() + 2 * frames, 0.0f);
    uint64_t first = end;
    guard_.enter();
    tlsInRender = true;
    for (const auto& stream : *list_.load()) first = std::min(first, stream->rerender(from, end, delta_.get()));
    tlsInRender = false;
    guard_.leave();
    const size_t made = size_t(end - first);
    const float* delta = delta_.get() + 2 * (first - from);
    for (size_t i = 0, at = made ? size_t(first % kept_) : 0; i < made; ++i, at = at + 1 == kept_ ? 0 : at + 1) {
        float* kept = mixed_.get() + 2 * at;
        for (int c = 0; c < 2; ++c) {
            kept[c] += delta[2 * i + c];
            out[2 * i + c] = kept[c];
        }
    }
    clampForDevice(out, made * 2);
    return made;
}

void Mixer::add(std::shared_ptr<Stream> stream) {
    list_.replace(listMutex_, [&](const List& now) {
        auto next = std::make_unique<List>(now);
        next->push_back(std::move(stream));
        return next;
    });
}

void Mixer::remove(const Stream* stream) {
    list_.replace(listMutex_, [&](const List& now) -> std::unique_ptr<List> {
        if (std::none_of(now.begin(), now.end(), [&](const auto& s) { return s.get() == stream; })) return nullptr;
        auto next = std::make_unique<List>();
        for (const auto& s : now)
            if (s.get() != stream) next->push_back(s);
        return next;
    });
}

void Mixer::clear() {
    list_.replace(listMutex_, [](const List&) { return std::make_unique<List>(); });
}

}  // namespace dravius::audio
