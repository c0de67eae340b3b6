// Choosing an output by device number, without a sound server: SDL's dummy
// driver stands in for a sound card.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "audio/bass.h"
#include "audio/device/output.h"
#include "audio/error.h"
#include "render_probe.h"

namespace dravius::audio::test {
namespace {

// No PulseAudio server answers at this address.
constexpr const char* kNoServer = "unix:/nonexistent/dravius/native";

// Turns the outcome of an open into a code the tests can compare. Only Error is caught, so another
// exception type still fails the test by itself.
int openError(int device, uint32_t rate, RenderFn render) {
    try {
        // The returned output is discarded, so one that did open is destroyed at the end of this
        // statement, before BASS_OK is returned.
        openOutput(device, rate, std::move(render), OutputConfig{});
    } catch (const Error& e) {
        return e.code();
    }
    return BASS_OK;
}

TEST(OpenOutput, RejectsBadRequests) {
    ScopedEnv pulse("PULSE_SERVER", kNoServer);
    ScopedEnv sdl("SDL_AUDIODRIVER", "dummy");
    RenderProbe probe;
    // Listed devices are numbered from 1, so this is the first number past the list: 2 with one
    // device, 1 with none. The list is read after the environment is set, as it depends on it.
    const int beyond = int(listOutputDevices().size()) + 1;
    struct Case {
        int device;
        uint32_t rate;
        bool withRender;
    };
    // Each row has one fault: 0 and -1 are valid devices, so in their rows only the zero rate or
    // the missing render can be the cause.
    const Case cases[] = {{-2, 44100, true},  {INT_MIN, 44100, true}, {beyond, 44100, true},
                          {INT_MAX, 44100, true}, {0, 0, true},        {-1, 0, true},
                          {0, 44100, false},  {-1, 44100, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(openError(c.device, c.rate, c.withRender ? probe.fn() : RenderFn()),
                  BASS_ERROR_ILLPARAM)
            << "device " << c.device << " rate " << c.rate << " render " << c.withRender;
    }
    // All the cases share this probe, so a render started by any of them would show here.
    EXPECT_EQ(probe.calls, 0u);
}

TEST(OpenOutput, DefaultFallsBackToSdlWithoutServer) {
    ScopedEnv pulse("PULSE_SERVER", kNoServer);
    ScopedEnv sdl("SDL_AUDIODRIVER", "dummy");
    RenderProbe probe;
    // Declared after the probe and so destroyed before it: the render uses the probe until the
    // output is gone.
    auto out = openOutput(-1, 44100, probe.fn(), OutputConfig{});
    EXPECT_STREQ(out->backend(), "sdl");
    EXPECT_TRUE(pollUntil([&] { return probe.calls >= 3; }));
}

TEST(OpenOutput, NoSoundDeviceNeedsNoDriver) {
    ScopedEnv pulse("PULSE_SERVER", kNoServer);
    ScopedEnv sdl("SDL_AUDIODRIVER", "no-such-driver");
    RenderProbe probe;
    auto out = openOutput(0, 44100, probe.fn(), OutputConfig{});
    EXPECT_STREQ(out->backend(), "none");
    EXPECT_TRUE(pollUntil([&] { return probe.calls >= 2; }));
}

TEST(OpenOutput, NothingOpensIsADriverError) {
    ScopedEnv pulse("PULSE_SERVER", kNoServer);
    ScopedEnv sdl("SDL_AUDIODRIVER", "no-such-driver");
    RenderProbe probe;
    // The request itself is valid here, hence a driver error and not BASS_ERROR_ILLPARAM.
    EXPECT_EQ(openError(-1, 44100, probe.fn()), BASS_ERROR_DRIVER);
    EXPECT_TRUE(listOutputDevices().empty());
    EXPECT_EQ(probe.calls, 0u);
}

TEST(OpenOutput, AFailedInitSaysWhyForEachOutputTriedUntilACallSucceeds) {
    ScopedEnv pulse("PULSE_SERVER", kNoServer);
    ScopedEnv sdl("SDL_AUDIODRIVER", "no-such-driver");
    ASSERT_FALSE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DRIVER);
    // Copied into a string, to be compared with a second reading below.
    const std::string why = BASS_ErrorGetText();
    // Each output in the order tried, with what its own library said.
    const size_t pulseAt = why.find("PulseAudio: "), sdlAt = why.find("; SDL: ");
    ASSERT_NE(pulseAt, std::string::npos) << why;
    // The separator is part of the search, so SDL's reason must follow another one.
    ASSERT_NE(sdlAt, std::string::npos) << why;
    EXPECT_LT(pulseAt, sdlAt) << why;
    EXPECT_NE(why.find("no-such-driver"), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    // Reading it changes nothing; the next call that succeeds clears it.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DRIVER);
    EXPECT_EQ(std::string(BASS_ErrorGetText()), why);
    // Device 0 opens in this same environment, as it needs neither server nor driver.
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    EXPECT_STREQ(BASS_ErrorGetText(), "");
    EXPECT_TRUE(BASS_Free());
}

}  // namespace
}  // namespace dravius::audio::test
