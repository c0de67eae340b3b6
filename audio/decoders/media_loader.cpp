// openMediaModule: the media decoder, from libbass_media.so, loaded at the
// first MP4, ASF or ADTS content (see media_module.h).
//
// The module is looked for only beside the object that holds this code
// (libbass.so, where the dynamic loader found it), never through a search
// path: nothing the environment or a file names can put another module in
// its place. A program that links the library's core itself (the tests, the
// benchmarks) links the decoder in too, and uses it as it is.
#include <dlfcn.h>

#include <string>
#include <type_traits>

#include "audio/decoders/media_module.h"
#include "audio/decoders/openers.h"
#include "audio/error.h"

// Defined when the decoder is linked into the same object; hidden, so that
// no other object can stand in for it at run time.
extern "C" __attribute__((weak, visibility("hidden"))) dravius::audio::Decoder* dravius_media_open_1(
    dravius::audio::ByteSource* source, const char* format);
static_assert(std::is_same_v<decltype(&dravius_media_open_1), dravius::audio::MediaModuleEntry>);

namespace dravius::audio {

namespace {

struct Module {
    MediaModuleEntry entry = nullptr;
    std::string why;  // why there is no entry
};

// The module's path: the folder of the object this function is in, which
// the dynamic loader names by an absolute path (or empty when it does not).
std::string modulePath() {
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&modulePath), &self) || !self.dli_fname || self.dli_fname[0] != '/')
        return {};
    const std::string object = self.dli_fname;
    return object.substr(0, object.rfind('/') + 1) + kMediaModuleFile;
}

Module load() {
    Module m;
    if (dravius_media_open_1) {
        m.entry = dravius_media_open_1;
        return m;
    }
    const std::string path = modulePath();
    if (path.empty()) {
        m.why = "the audio library's folder is unknown";
        return m;
    }
    // Bound now: a module whose libraries lack a symbol fails here, never
    // in the middle of a decode. The module stays loaded (its decoders'
    // code must outlive them).
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        m.why = why ? why : path;
        return m;
    }
    m.entry = reinterpret_cast<MediaModuleEntry>(dlsym(handle, kMediaModuleEntry));
    if (!m.entry) m.why = path + " has no " + kMediaModuleEntry;
    return m;
}

}  // namespace

std::unique_ptr<Decoder> openMediaModule(std::unique_ptr<ByteSource> source, const char* format) {
    // Loaded once, by whichever thread opens the first such file.
    static const Module module = load();
    if (!module.entry) throw Error(BASS_ERROR_FILEFORM, "AAC and WMA cannot be decoded: " + module.why);
    return std::unique_ptr<Decoder>(module.entry(source.release(), format));
}

}  // namespace dravius::audio
