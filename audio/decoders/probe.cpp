// openDecoder: picks the decoder by the content, never by the file's name.
#include <cstring>
#include <vector>

#include <libopenmpt/libopenmpt.h>

#include "audio/decoders/openers.h"
#include "audio/error.h"

namespace dravius::audio {

namespace {

bool startsWith(const std::vector<uint8_t>& head, size_t at, const char* tag) {
    const size_t n = std::strlen(tag);
    return head.size() >= at + n && std::memcmp(head.data() + at, tag, n) == 0;
}

bool isWaveOrAiff(const std::vector<uint8_t>& h) {
    const bool riff = startsWith(h, 0, "RIFF") || startsWith(h, 0, "RIFX") ||
                      startsWith(h, 0, "RF64");
    return (riff && startsWith(h, 8, "WAVE")) ||
           (startsWith(h, 0, "FORM") && (startsWith(h, 8, "AIFF") || startsWith(h, 8, "AIFC")));
}

}  // namespace

std::unique_ptr<Decoder> openDecoder(std::unique_ptr<ByteSource> source) {
    if (!source) fail(BASS_ERROR_FILEOPEN);
    const uint64_t size = source->size().value_or(0);
    // Enough of the start for every signature, libopenmpt's probe included
    // (a ProTracker module's tag sits at byte 1080).
    size_t want = openmpt_probe_file_header_get_recommended_size();
    if (want < 4096) want = 4096;
    if (size && size < want) want = size_t(size);
    std::vector<uint8_t> head(want);
    if (!source->seek(0)) fail(BASS_ERROR_FILEOPEN);
    head.resize(source->read(head.data(), head.size()));
    if (head.empty()) fail(BASS_ERROR_FILEFORM);

    // The order matters and runs from the strongest signature to the weakest:
    // 1. WAVE / AIFF by their RIFF / FORM headers and form types;
    if (isWaveOrAiff(head)) return openSndfile(std::move(source));
    // 2. Ogg by its page capture pattern;
    if (startsWith(head, 0, "OggS")) return openVorbis(std::move(source));
    // 3. tracker modules by libopenmpt's header probe (a module that fails to
    //    load after a positive probe falls through to MPEG: the probe of the
    //    oldest formats is heuristic);
    if (looksLikeModule(head.data(), head.size(), size)) {
        try {
            return openModule(*source);
        } catch (const Error& e) {
            if (e.code() != BASS_ERROR_FILEFORM) throw;
        }
    }
    // 4. MPEG audio last: its 11-bit sync word is weak, so it demands a run of
    //    agreeing frame headers after any tags.
    return openMpeg(std::move(source));
}

}  // namespace dravius::audio
