// A system library opened at run time: its functions bound by name, and a
// clear error, with the code asked for, when the library or a function is
// missing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "audio/bass.h"
#include "audio/error.h"
#include "audio/system_library.h"

namespace dravius::audio {
namespace {

TEST(SystemLibrary, BindsItsFunctionsByName) {
    const SystemLibrary libm("libm.so.6", BASS_ERROR_NOTAVAIL);
    decltype(&::cos) cosine = nullptr;
    libm.bind(cosine, "cos");
    ASSERT_NE(cosine, nullptr);
    EXPECT_EQ(cosine(0.0), 1.0);
}

TEST(SystemLibrary, AMissingLibraryOrFunctionFailsWithTheCodeAndSaysWhich) {
    struct Case {
        const char* soname;
        const char* function;  // null: opening fails already
        int code;
        const char* named;     // what the error names
    };
    const Case cases[] = {
        {"libdravius-not-installed.so.0", nullptr, BASS_ERROR_NOTAVAIL, "libdravius-not-installed.so.0"},
        {"libm.so.6", "dravius_not_a_function", BASS_ERROR_DRIVER, "dravius_not_a_function"},
    };
    for (const Case& c : cases) {
        try {
            const SystemLibrary lib(c.soname, c.code);
            ASSERT_NE(c.function, nullptr) << c.soname << " opened";
            void (*function)() = nullptr;
            lib.bind(function, c.function);
            ADD_FAILURE() << c.function << " bound";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), c.code) << c.soname;
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace dravius::audio
