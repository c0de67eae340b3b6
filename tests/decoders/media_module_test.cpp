// Where the library finds its media decoder's module, and what opening AAC
// or WMA gives when the module, or a library it needs, is missing: a clear
// error, with every other format still played. Each case puts a copy of
// libbass.so in a folder of its own with or without something beside it
// under the module's name, loads that copy and opens the fixtures through it.
// The copies are loaded apart from one another (and this program links no
// copy of its own), so each case finds the module afresh.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/bass.h"

namespace {

namespace fs = std::filesystem;

std::vector<char> slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void spit(const fs::path& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// What is put beside the library under the module's name.
enum class Beside { TheModule, Nothing, NotALibrary, ALibraryWithoutTheEntry, TheModuleWithoutFfmpeg };

struct Case {
    const char* name;
    Beside beside;
};

const Case kCases[] = {
    {"TheModule", Beside::TheModule},
    {"Nothing", Beside::Nothing},
    {"NotALibrary", Beside::NotALibrary},
    {"ALibraryWithoutTheEntry", Beside::ALibraryWithoutTheEntry},
    {"TheModuleWithoutFfmpeg", Beside::TheModuleWithoutFfmpeg},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The module as built, with the name of FFmpeg's demuxing library changed
// (to one of the same length that no system has) wherever the file names it:
// a module whose FFmpeg is not installed.
std::vector<char> moduleWithoutFfmpeg() {
    std::vector<char> bytes = slurp(DRAVIUS_MEDIA_MODULE);
    const std::string from = "libavformat.so.", to = "libavfxrmat.so.";
    int renamed = 0;
    for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), from.begin(), from.end())) != bytes.end();
         ++renamed)
        at = std::copy(to.begin(), to.end(), at);
    EXPECT_GT(renamed, 0);
    return bytes;
}

// A copy of libbass.so, loaded from a folder of its own, and its functions.
class Library {
public:
    explicit Library(Beside beside) {
        std::string folder = (fs::temp_directory_path() / "dravius-media-module-XXXXXX").string();
        if (!mkdtemp(folder.data())) return;
        folder_ = folder;
        fs::copy_file(DRAVIUS_LIBBASS, folder_ / "libbass.so");
        const fs::path module = folder_ / "libbass_media.so";
        switch (beside) {
            case Beside::TheModule: fs::copy_file(DRAVIUS_MEDIA_MODULE, module); break;
            case Beside::Nothing: break;
            case Beside::NotALibrary: spit(module, std::vector<char>(4096, 'x')); break;
            case Beside::ALibraryWithoutTheEntry: fs::copy_file(DRAVIUS_LIBBASS, module); break;
            case Beside::TheModuleWithoutFfmpeg: spit(module, moduleWithoutFfmpeg()); break;
        }
        handle_ = dlopen((folder_ / "libbass.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) return;
        init = get<decltype(&BASS_Init)>("BASS_Init");
        free = get<decltype(&BASS_Free)>("BASS_Free");
        create = get<decltype(&BASS_StreamCreateFile)>("BASS_StreamCreateFile");
        info = get<decltype(&BASS_ChannelGetInfo)>("BASS_ChannelGetInfo");
        release = get<decltype(&BASS_StreamFree)>("BASS_StreamFree");
        code = get<decltype(&BASS_ErrorGetCode)>("BASS_ErrorGetCode");
        text = get<decltype(&BASS_ErrorGetText)>("BASS_ErrorGetText");
    }
    // Left loaded: a library's threads and handlers may outlive BASS_Free
    // for a moment, and the process ends soon.
    ~Library() {
        if (!folder_.empty()) fs::remove_all(folder_);
    }
    bool loaded() const { return handle_ && init && free && create && info && release && code && text; }

    decltype(&BASS_Init) init = nullptr;
    decltype(&BASS_Free) free = nullptr;
    decltype(&BASS_StreamCreateFile) create = nullptr;
    decltype(&BASS_ChannelGetInfo) info = nullptr;
    decltype(&BASS_StreamFree) release = nullptr;
    decltype(&BASS_ErrorGetCode) code = nullptr;
    decltype(&BASS_ErrorGetText) text = nullptr;

private:
    template <class F>
    F get(const char* name) {
        return reinterpret_cast<F>(dlsym(handle_, name));
    }
    fs::path folder_;
    void* handle_ = nullptr;
};

class MediaModule : public testing::TestWithParam<Case> {};

TEST_P(MediaModule, IsFoundBesideTheLibraryOrTheMediaFilesFailWithTheirCode) {
    Library lib(GetParam().beside);
    ASSERT_TRUE(lib.loaded()) << dlerror();
    ASSERT_TRUE(lib.init(0, 44100, 0, nullptr, nullptr));
    const bool decodes = GetParam().beside == Beside::TheModule;
    // Twice each: a module that failed to load fails the same way again.
    for (int round = 0; round < 2; ++round) {
        for (const char* file : {"tone.m4a", "tone.aac", "tone.wma"}) {
            const std::string path = std::string(DRAVIUS_FIXTURES) + "/" + file;
            const HSTREAM h = lib.create(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
            if (decodes) {
                ASSERT_NE(h, 0u) << file << ": " << lib.text();
                BASS_CHANNELINFO ci{};
                ASSERT_TRUE(lib.info(h, &ci));
                EXPECT_EQ(ci.ctype, DWORD(BASS_CTYPE_STREAM_MF)) << file;
                EXPECT_TRUE(lib.release(h));
            } else {
                EXPECT_EQ(h, 0u) << file;
                EXPECT_EQ(lib.code(), BASS_ERROR_FILEFORM) << file;
                EXPECT_NE(std::string(lib.text()).find("AAC and WMA cannot be decoded"), std::string::npos)
                    << file << ": " << lib.text();
            }
        }
    }
    // Every other format plays whatever became of the module.
    const std::string mp3 = std::string(DRAVIUS_FIXTURES) + "/cbr.mp3";
    const HSTREAM h = lib.create(FALSE, mp3.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    EXPECT_NE(h, 0u) << lib.text();
    if (h) {
        EXPECT_TRUE(lib.release(h));
    }
    EXPECT_TRUE(lib.free());
}

INSTANTIATE_TEST_SUITE_P(Beside, MediaModule, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& c) { return std::string(c.param.name); });

}  // namespace
