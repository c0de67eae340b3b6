// Start-up and shutdown over the recording fake: one log line per outcome,
// exactly the library calls each outcome makes, and why a failed one failed
// on standard error.
#include "form_fixture.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include <dlfcn.h>

using Calls = std::vector<std::string>;

// One row of the start-up table. The fields up to `probe` are fed to the fake before the form is
// created; the rest is what the form must then log, print, call and leave in `floatFlag`, both at
// start-up and at close.
struct Outcome {
    const char* name;
    bool loads;
    // Only the high word decides: 0x02040f00 and 0x0204ffff both give 0x0204 and are accepted,
    // while 0x0203 and 0x0304 are refused, so a newer version fails like an older one.
    DWORD version;
    BOOL initResult;
    // The handle the fake returns for the float test stream. Non-zero means float works, so the
    // stream is freed again and `floatFlag` becomes 256; with 0 nothing is freed and the flag is
    // 0.
    HSTREAM probe;
    const char* line;
    const char* stderrText;  // what start-up writes to standard error
    Calls startCalls;
    DWORD floatFlag;
    // `Release(module)` is expected whenever the load succeeded, even if the version was then
    // refused. `Free` is expected in each row, including those where `Init` was not reached.
    Calls closeCalls;
};

class StartupTest : public FormTest {};

TEST_F(StartupTest, EachOutcomeLogsOneLineAndMakesItsCalls)
{
    // The fake writes the window argument as the fixed text `win`, since the real handle differs
    // from run to run; the handle itself is compared through `winSeen`.
    const std::string load = "Load(libbass.so)", version = "GetVersion", init = "Init(-1,44100,0,win,0)",
                      playlist = "SetConfig(21,1)", probe = "StreamCreate(44100,2,256,0,0)";
    // The probe is expected in each row, even with no module or a refused version. `SetConfig`
    // follows `Init` even when `Init` fails, but is absent when `Init` was not called.
    const Outcome outcomes[] = {
        {"device ready", true, 0x02040f00, TRUE, 7, "[101] Устройство инициализировано", "",
         {load, version, init, playlist, probe, "StreamFree(7)"}, 256, {"Release(module)", "Free"}},
        {"device fails, no float", true, 0x0204ffff, FALSE, 0, "[-101] Ошибка инициализации устройства",
         "dravius: the sound device did not start (error 3): PulseAudio: refused; SDL: no card\n",
         {load, version, init, playlist, probe}, 0, {"Release(module)", "Free"}},
        {"module missing", false, 0x02040f00, TRUE, 9, "[-1] Где библиотека bass.dll????", "",
         {load, probe, "StreamFree(9)"}, 256, {"Free"}},
        {"version 2.3", true, 0x02030000, TRUE, 7, "[-2] Неверная версия библиотеки",
         "dravius: libbass.so is version 2.3, this player needs 2.4\n", {load, version, probe, "StreamFree(7)"}, 256, {"Release(module)", "Free"}},
        {"version 3.4", true, 0x03040000, TRUE, 0, "[-2] Неверная версия библиотеки",
         "dravius: libbass.so is version 3.4, this player needs 2.4\n", {load, version, probe}, 0, {"Release(module)", "Free"}},
    };
    for (const Outcome& o : outcomes) {
        SCOPED_TRACE(o.name);
        // Each row needs a freshly installed fake: the calls are compared exactly, so those
        // recorded by the previous row's close must not remain.
        InstallFakeLibrary();
        fake.loads = o.loads;
        fake.version = o.version;
        fake.initResult = o.initResult;
        fake.probe = o.probe;
        // A value that no row expects, so a row expecting 0 passes only if start-up really wrote
        // the flag.
        floatFlag = 12345;
        testing::internal::CaptureStderr();
        CreateForm();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), o.stderrText);
        EXPECT_EQ(MemoLines(), QStringList{QString::fromUtf8(o.line)});
        EXPECT_EQ(fake.calls, o.startCalls);
        EXPECT_EQ(floatFlag, o.floatFlag);
        // Of the rows above, only "device ready" meets all three conditions.
        if (o.initResult && o.loads && (o.version >> 16) == 0x0204) {
            EXPECT_EQ(fake.winSeen, reinterpret_cast<void*>(Form1->winId()));
        }
        // Label1 is left out because it carries the caption. Label2 is still blank here, as its
        // CPU read-out is written by the tick.
        for (TLabel* label : {Form1->Label2, Form1->Label3, Form1->Label4, Form1->Label5, Form1->Label6})
            EXPECT_TRUE(label->text().isEmpty()) << label->objectName().toStdString();
        EXPECT_TRUE(boxes.empty());

        // Drops the start-up calls so that the next comparison sees only what closing does.
        fake.calls.clear();
        Form1->close();
        EXPECT_EQ(fake.calls, o.closeCalls);
        EXPECT_EQ(MemoLines().size(), 1);  // closing logs nothing
        // Closing does not destroy the form, which is why the memo can still be read above. It is
        // deleted by hand so that the next row can create its own.
        delete Form1;
        Form1 = nullptr;
    }
}

TEST_F(StartupTest, StartsWithNormalFacesAndTheEmblem)
{
    CreateForm();
    const std::pair<TImage*, const char*> faces[] = {{Form1->i1, "OPEN1"}, {Form1->i2, "PLAY1"},
                                                     {Form1->i3, "PA1"},   {Form1->i4, "ST1"},
                                                     {Form1->i5, "SAVE1"}, {Form1->Image1, "HL2"}};
    for (const auto& [image, name] : faces)
        EXPECT_EQ(image->Picture(), Face(name)) << name;
    EXPECT_TRUE(Form1->DoubleBuffered);
}

// The platform's loader finds the library by its file name because the
// program links it: the second reference is the copy already loaded.
TEST(PlatformLoader, LoadsTheLinkedLibraryByItsFileName)
{
    const ModuleLoader loader = PlatformModuleLoader();
    void* module = loader.Load(kLibraryFileName);
    ASSERT_NE(module, nullptr) << dlerror();
    void* symbol = dlsym(module, "BASS_GetVersion");
    // Equal addresses prove that the loader returned the copy the program is linked to; a second
    // copy would have its own functions and its own state.
    EXPECT_EQ(symbol, reinterpret_cast<void*>(&BASS_GetVersion));
    loader.Release(module);
    EXPECT_EQ(loader.Load("libdravius-no-such-library.so"), nullptr);
}

// The real library on SDL's dummy driver (set by the test registration).
class RealLibraryStartupTest : public FormTest {
protected:
    // The real library is restored after the base set-up, so that its binding is the one in force
    // when a test creates the form.
    void SetUp() override
    {
        FormTest::SetUp();
        RestoreRealLibrary();
    }
};

TEST_F(RealLibraryStartupTest, InitialisesTheDeviceAndFreesTheLibraryAtClose)
{
    CreateForm();
    EXPECT_EQ(MemoLines(), QStringList{QStringLiteral("[101] Устройство инициализировано")});
    EXPECT_EQ(floatFlag, DWORD(BASS_SAMPLE_FLOAT));
    EXPECT_NE(libraryModule, nullptr);
    EXPECT_TRUE(boxes.empty());

    Form1->close();
    // The close freed the library's state: nothing is left to free.
    EXPECT_FALSE(BASS_Free());
    // Read straight after the failed `BASS_Free`, because the error code belongs to the latest
    // library call. This code means the device is not initialised.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    // The link-time binding keeps the library loaded after its second
    // reference was released.
    EXPECT_EQ(BASS_GetVersion() >> 16, DWORD(BASSVERSION));
}

// Sets an environment variable for a scope.
class ScopedEnv {
public:
    // The old value is copied before `setenv`, which may invalidate the pointer `getenv` returned.
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value, 1);
    }
    // A variable that was not set before is removed rather than set to an empty string, which a
    // reader could tell apart.
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

TEST_F(RealLibraryStartupTest, WithoutASoundServerTheReasonOfEachOutputGoesToStandardError)
{
    // Both variables must be in place before `CreateForm`, which starts the device. The socket
    // path does not exist and the driver name is unknown, so both outputs fail on any machine.
    ScopedEnv pulse("PULSE_SERVER", "unix:/nonexistent/dravius/native");
    ScopedEnv sdl("SDL_AUDIODRIVER", "no-such-driver");
    testing::internal::CaptureStderr();
    CreateForm();
    const std::string printed = testing::internal::GetCapturedStderr();
    // `rfind` from position 0 can match only at the very start, so text printed ahead of this line
    // fails the test.
    EXPECT_EQ(MemoLines(), QStringList{QStringLiteral("[-101] Ошибка инициализации устройства")});
    // One line, ours, naming both outputs tried in their order.
    EXPECT_EQ(printed.rfind("dravius: the sound device did not start (error 3): PulseAudio: ", 0), 0u) << printed;
    EXPECT_NE(printed.find("; SDL: "), std::string::npos) << printed;
    EXPECT_NE(printed.find("no-such-driver"), std::string::npos) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_TRUE(boxes.empty());
}
