// The heard frame worked out from what an output publishes, under a clock
// the test runs itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "audio/device/heard_clock.h"

namespace dravius::audio::test {
namespace {

constexpr uint32_t kRate = 1000;  // one frame a millisecond
constexpr uint64_t kMs = 1000;    // microseconds

// One step of a script: a publication (rendered, unheard, draining) at
// `at`, or with `query` a question at `at` and the answer it must get.
struct Step {
    const char* what;
    uint64_t at;
    bool query;
    uint64_t rendered_or_answer;
    uint64_t unheard = 0;
    bool draining = false;
    bool deviceGone = false;
};

TEST(HeardClock, FollowsThePublishedTimingAndNeverStepsBackNorRunsAhead) {
    const Step script[] = {
        {"nothing published", 5 * kMs, true, 0},
        {"starting: all rendered waits", 10 * kMs, false, 1000, 1000, false},
        {"not consumed: stands still", 900 * kMs, true, 0},
        {"playing", 1000 * kMs, false, 1000, 800, true},
        {"at the publication", 1000 * kMs, true, 200},
        {"a clock read just before it", 999 * kMs, true, 200},
        {"drains in real time", 1100 * kMs, true, 300},
        {"starved: all rendered, no more", 2000 * kMs, true, 1000},
        {"and stays there", 5000 * kMs, true, 1000},
        {"a correction behind the last answer", 5000 * kMs, false, 1500, 900, true},
        {"holds the answer", 5000 * kMs, true, 1000},
        {"until real time passes it", 5300 * kMs, true, 1000},
        {"then goes on", 5500 * kMs, true, 1100},
        {"a flush not confirmed yet", 5600 * kMs, false, 2000, 100, false},
        {"stands still", 9000 * kMs, true, 1900},
        {"a stream that went away holds nothing", 9000 * kMs, true, 2000, 0, false, true},
        {"whose answers stay", 9000 * kMs, true, 2000},
    };
    HeardClock clock(kRate);
    for (const Step& s : script) {
        SCOPED_TRACE(s.what);
        if (s.query)
            EXPECT_EQ(clock.heard(s.at, s.deviceGone), s.rendered_or_answer);
        else
            clock.publish(s.rendered_or_answer, s.unheard, s.at, s.draining);
    }
}

// A device that plays at a rate a little off the nominal one, with timing
// updates that correct it both ways and renders of uneven size, published
// from one thread while others ask at their own moments: every answer is
// at least what each reader got before, never more than was rendered by
// then, and behind the device's true position by at most what it holds.
TEST(HeardClock, AnswersAcrossThreadsAreMonotonicAndBounded) {
    HeardClock clock(kRate);
    std::atomic<uint64_t> now{0};       // the fake clock, microseconds; the publisher runs it
    std::atomic<uint64_t> rendered{0};  // raised before each publication
    std::atomic<bool> done{false};
    std::atomic<int> faults{0};
    auto reader = [&] {
        uint64_t last = 0;
        while (!done.load()) {
            const uint64_t at = now.load();
            const uint64_t heard = clock.heard(at);
            const uint64_t ceiling = rendered.load();  // read after: it only grows
            if (heard < last || heard > ceiling) faults.fetch_add(1);
            last = heard;
        }
    };
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i) readers.emplace_back(reader);
    std::mt19937 random(13);
    double played = 0;  // the device's true frame
    uint64_t total = 0;
    int stepFaults = 0;  // the publisher's own checks, counted: the readers must be joined
    for (int step = 0; step < 20000; ++step) {
        const uint64_t dt = 1 + random() % (20 * kMs);
        now.fetch_add(dt);
        played = std::min(double(total), played + double(dt) * kRate * (0.98 + 0.04 * (random() % 100) / 100.0) / 1e6);
        if (random() % 2) {
            total += random() % 200;
            rendered.store(total);
        }
        // What the device reports, off by up to 5 frames either way.
        const double told = std::clamp(played + double(random() % 11) - 5.0, 0.0, double(total));
        const uint64_t unheard = total - uint64_t(told);
        clock.publish(total, unheard, now.load(), unheard > 0);
        const uint64_t heard = clock.heard(now.load());
        if (heard > total || double(heard) + 6.0 < played) ++stepFaults;
    }
    done.store(true);
    for (auto& t : readers) t.join();
    EXPECT_EQ(stepFaults, 0) << "answers behind the device by more than it holds, or past the rendered";
    EXPECT_EQ(faults.load(), 0) << "answers stepping back or past the rendered";
}

}  // namespace
}  // namespace dravius::audio::test
