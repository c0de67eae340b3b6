// openDecoder: picks the decoder by the content, never by the file's name.
#include <cstring>
#include <vector>

#include <libopenmpt/libopenmpt.h>

#include "audio/decoders/adts.h"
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

enum class OggCodec { Vorbis, Opus, Flac, Unknown };

// The codec of an Ogg file, by the first packets of the streams that begin
// it (all of them begin on its first pages, a video stream's perhaps first).
// Vorbis wins where there are several audio streams, as it always has.
OggCodec oggCodec(const std::vector<uint8_t>& h) {
    bool opus = false, flac = false;
    for (size_t at = 0; startsWith(h, at, "OggS") && at + 27 <= h.size() && (h[at + 5] & 2);) {
        const size_t segments = h[at + 26];
        size_t body = 0;
        for (size_t i = 0; i < segments && at + 27 + i < h.size(); ++i) body += h[at + 27 + i];
        const size_t packet = at + 27 + segments;
        if (startsWith(h, packet, "\x01vorbis")) return OggCodec::Vorbis;
        opus = opus || startsWith(h, packet, "OpusHead");
        flac = flac || startsWith(h, packet, "\x7f" "FLAC");
        at = packet + body;
    }
    return opus ? OggCodec::Opus : flac ? OggCodec::Flac : OggCodec::Unknown;
}

// Where the content starts: after an ID3v2 tag, if the file has one.
uint64_t afterId3v2(const std::vector<uint8_t>& h) {
    if (!startsWith(h, 0, "ID3") || h.size() < 10) return 0;
    const uint64_t size = uint64_t(h[6] & 0x7F) << 21 | uint64_t(h[7] & 0x7F) << 14 | uint64_t(h[8] & 0x7F) << 7 |
                          uint64_t(h[9] & 0x7F);
    return 10 + size + ((h[5] & 0x10) ? 10 : 0);
}

// Native FLAC: its "fLaC" marker at the start, or after an ID3v2 tag.
bool isFlac(const std::vector<uint8_t>& h, ByteSource& source) {
    if (startsWith(h, 0, "fLaC")) return true;
    const uint64_t at = afterId3v2(h);
    char marker[4];
    return at && readAt(source, at, marker, 4) && std::memcmp(marker, "fLaC", 4) == 0;
}

// MP4 / M4A by the file-type box that starts it.
bool isMp4(const std::vector<uint8_t>& h) { return startsWith(h, 4, "ftyp"); }

// ASF (WMA) by its header object's GUID.
bool isAsf(const std::vector<uint8_t>& h) {
    static const uint8_t guid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                     0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    return h.size() >= 16 && std::memcmp(h.data(), guid, 16) == 0;
}

// ADTS (raw AAC): three frame headers in a row, at the start of a file (after
// an ID3v2 tag too); in a live stream joined anywhere, within its first bytes.
bool isAdts(const std::vector<uint8_t>& h, ByteSource& source) {
    const uint64_t at = afterId3v2(h);
    if (at + 8 * 1024 > h.size()) {  // the tag runs past the head: read on after it
        std::vector<uint8_t> more(8 * 1024);
        if (!source.seek(at)) return false;
        more.resize(source.read(more.data(), more.size()));
        return findAdts(more.data(), more.size(), 0, source.size() ? 0 : more.size()).has_value();
    }
    return findAdts(h.data(), h.size(), size_t(at), source.size() ? 0 : h.size()).has_value();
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
    // 2. Ogg by its page capture pattern, the codec by its streams' first
    //    packets (Vorbis, Opus, FLAC);
    if (startsWith(head, 0, "OggS")) {
        switch (oggCodec(head)) {
            case OggCodec::Opus: return openOpus(std::move(source));
            case OggCodec::Flac: return openFlac(std::move(source), true);
            default: return openVorbis(std::move(source));
        }
    }
    // 3. native FLAC by its marker (after an ID3v2 tag too, so before MPEG,
    //    which skips such tags);
    if (isFlac(head, *source)) return openFlac(std::move(source), false);
    // 4. MP4 / M4A and ASF by their first box and header object (AAC and WMA);
    if (isMp4(head)) return openMediaModule(std::move(source), "mp4");
    if (isAsf(head)) return openMediaModule(std::move(source), "asf");
    // 5. tracker modules by libopenmpt's header probe (a module that fails to
    //    load after a positive probe falls through to MPEG: the probe of the
    //    oldest formats is heuristic);
    if (looksLikeModule(head.data(), head.size(), size)) {
        try {
            return openModule(*source);
        } catch (const Error& e) {
            if (e.code() != BASS_ERROR_FILEFORM) throw;
        }
    }
    // 6. ADTS, which must come before MPEG audio: both begin with a sync word;
    if (isAdts(head, *source)) return openMediaModule(std::move(source), "aac");
    // 7. MPEG audio last: its 11-bit sync word is weak, so it demands a run of
    //    agreeing frame headers after any tags.
    return openMpeg(std::move(source));
}

}  // namespace dravius::audio
