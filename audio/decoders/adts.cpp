/*
 * Decodes the bit fields of one header, then hops from frame to frame by their lengths, so a
 * chance sync pattern inside audio data rarely passes.
 */
#include "audio/decoders/adts.h"

namespace dravius::audio {

std::optional<AdtsHeader> parseAdts(const uint8_t* p, size_t n) {
    static const unsigned kRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                        16000, 12000, 11025, 8000,  7350,  0,     0,     0};
    // The mask leaves out the MPEG version bit and the no-CRC bit, so either value of both passes.
    if (n < 7 || p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return std::nullopt;
    AdtsHeader h;
    h.rate = kRates[(p[2] >> 2) & 0xF];
    h.channels = unsigned(p[2] & 1) << 2 | unsigned(p[3] >> 6);
    // Thirteen bits across three bytes: with p[3] & 3 = 0, p[4] = 0x40 and p[5] = 0x1F the length
    // is 512.
    h.length = unsigned(p[3] & 3) << 11 | unsigned(p[4]) << 3 | unsigned(p[5]) >> 5;
    h.blocks = unsigned(p[6] & 3) + 1;
    const unsigned header = (p[1] & 1) ? 7 : 9;  // without / with a CRC
    if (h.rate == 0 || h.length <= header) return std::nullopt;
    return h;
}

std::optional<size_t> findAdts(const uint8_t* data, size_t size, size_t from, size_t searchUpTo) {
    for (size_t at = from; at <= from + searchUpTo && at < size; ++at) {
        const auto first = parseAdts(data + at, size - at);
        if (!first) continue;
        size_t next = at + first->length;
        int agreeing = 1;
        while (agreeing < 3) {
            // A frame's length may reach past the data; testing `next` first keeps `size - next`
            // from wrapping.
            const auto h = next < size ? parseAdts(data + next, size - next) : std::nullopt;
            if (!h || h->rate != first->rate || h->channels != first->channels) break;
            next += h->length;
            ++agreeing;
        }
        if (agreeing == 3) return at;
    }
    return std::nullopt;
}

}  // namespace dravius::audio
