// Bounded work on hostile input: no file makes one call of the library spend
// more than 100 ms of the calling thread's CPU time per second of audio that
// the call returns (plus a fixed allowance for the call itself), and no open
// or seek more than that allowance, across every fixture, seed corpus and
// fuzz regression input. Decoding channels decode on the caller's thread, so
// its CPU clock counts the work, not the time the thread waited for a core.
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support.h"

namespace dravius::audio::test {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kSlowdown = 5;  // what the sanitizers cost the decoders' own code
#else
constexpr double kSlowdown = 1;
#endif
// An open, a seek, or a read's fixed part. The slowest fixture call (a seek
// in a module of very slow rows) costs about 25 ms on an idle core, and a
// thread's CPU time swells three times and more when its core is shared with
// the other hyper-thread under load; the work this guards against (a call that
// loops over its input) runs for seconds.
constexpr double kCallMs = 150 * kSlowdown;
constexpr double kMsPerAudioSecond = 100 * kSlowdown;
constexpr DWORD kPiece = kRate / 10 * 8;             // a tenth of a second of float stereo
constexpr size_t kMaxBytes = size_t(10) * kRate * 8;  // enough of a long song to see its cost

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Input {
    fs::path path;
    size_t skip;  // control bytes before the media (fuzz inputs)
};

std::vector<Input> inputs() {
    const fs::path fuzz = DRAVIUS_FUZZ_INPUTS;
    const std::pair<fs::path, size_t> dirs[] = {{DRAVIUS_FIXTURES, 0},
                                                {fuzz / "corpus/stream", 8},
                                                {fuzz / "corpus/ogg", 8},
                                                {fuzz / "regressions/stream", 8}};
    std::vector<Input> all;
    for (const auto& [dir, skip] : dirs)
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file()) all.push_back({entry.path(), skip});
    std::sort(all.begin(), all.end(), [](const Input& a, const Input& b) { return a.path < b.path; });
    return all;
}

// Runs `call` and fails the test when it spent more than `allowedMs`.
template <typename Call>
auto bounded(const std::string& what, double allowedMs, Call&& call) {
    const double start = threadCpuMs();
    auto result = call();
    const double spent = threadCpuMs() - start;
    EXPECT_LE(spent, allowedMs) << what;
    return result;
}

using WorkBound = LibraryTest;

TEST_F(WorkBound, NoCallSpendsMoreThanATenthOfTheAudioItReturns) {
    const auto all = inputs();
    ASSERT_GT(all.size(), 30u);
    std::vector<uint8_t> buffer(kPiece);
    for (const Input& input : all) {
        std::ifstream in(input.path, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (bytes.size() <= input.skip) continue;
        const std::string name = input.path.filename().string();
        const HSTREAM h = bounded(name + ": open", kCallMs, [&] {
            return BASS_StreamCreateFile(TRUE, bytes.data() + input.skip, 0, bytes.size() - input.skip,
                                         BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        });
        if (!h) continue;
        const auto readOn = [&](const std::string& from) {
            for (size_t total = 0; total < kMaxBytes;) {
                // A read's allowance counts what it returns, known only after it.
                const double start = threadCpuMs();
                const DWORD got = BASS_ChannelGetData(h, buffer.data(), kPiece);
                const double spent = threadCpuMs() - start;
                const bool ended = got == DWORD(-1);
                const double audioSeconds = ended ? 0 : double(got) / 8 / kRate;
                EXPECT_LE(spent, kCallMs + kMsPerAudioSecond * audioSeconds)
                    << name << ": read at byte " << total << " after " << from;
                if (ended || got == 0) break;
                total += got;
            }
        };
        readOn("the start");
        const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
        if (length != QWORD(-1)) {
            for (const QWORD to : {length / 4 / 8 * 8, length / 2 / 8 * 8, length * 3 / 4 / 8 * 8, length}) {
                const std::string at = "seek to " + std::to_string(to);
                if (bounded(name + ": " + at, kCallMs, [&] { return BASS_ChannelSetPosition(h, to, BASS_POS_BYTE); }))
                    readOn(at);
            }
        }
        EXPECT_TRUE(BASS_StreamFree(h));
    }
}

}  // namespace
}  // namespace dravius::audio::test
