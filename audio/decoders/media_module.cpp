// The entry of libbass_media.so (see media_module.h); the module's only
// symbol of default visibility.
#include "audio/decoders/media_module.h"

#include <type_traits>

#include "audio/decoders/openers.h"

extern "C" __attribute__((visibility("default"))) dravius::audio::Decoder* dravius_media_open_1(
    dravius::audio::ByteSource* source, const char* format) {
    std::unique_ptr<dravius::audio::ByteSource> owned(source);
    return dravius::audio::openMedia(std::move(owned), format).release();
}

static_assert(std::is_same_v<decltype(&dravius_media_open_1), dravius::audio::MediaModuleEntry>);
