/*
 * Scans a buffer for pages and stores a newly computed checksum in each, in place, using a lookup
 * table built on first use and kept for later calls.
 */
#include "ogg_pages.h"

#include <array>
#include <cstring>

namespace dravius::fuzz {

namespace {

constexpr size_t kHeaderBytes = 27;  // up to and including the segment count
constexpr size_t kCrcAt = 22;

// Ogg's CRC-32: polynomial 0x04C11DB7, not reflected, no initial or final
// inversion, over the page with its CRC field set to zero.
const std::array<uint32_t, 256>& crcTable() {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int b = 0; b < 8; ++b) r = r & 0x80000000u ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    return table;
}

uint32_t pageCrc(const uint8_t* page, size_t bytes) {
    const auto& table = crcTable();
    uint32_t crc = 0;
    for (size_t i = 0; i < bytes; ++i) {
        // The stored checksum is read as four zero bytes, so its old value has no effect on the
        // result.
        const uint8_t byte = i >= kCrcAt && i < kCrcAt + 4 ? 0 : page[i];
        crc = (crc << 8) ^ table[(crc >> 24) ^ byte];
    }
    return crc;
}

}  // namespace

size_t fixOggChecksums(uint8_t* data, size_t size) {
    size_t fixed = 0;
    for (size_t at = 0; at + kHeaderBytes <= size;) {
        if (std::memcmp(data + at, "OggS", 4) != 0 || data[at + 4] != 0) {
            ++at;
            continue;
        }
        const size_t segments = data[at + 26];
        if (at + kHeaderBytes + segments > size) break;
        size_t body = 0;
        // Table values 255 and 10 give 265 body bytes, a page of 27 + 2 + 265 = 294.
        for (size_t s = 0; s < segments; ++s) body += data[at + kHeaderBytes + s];
        const size_t pageBytes = kHeaderBytes + segments + body;
        if (at + pageBytes > size) {
            // Only one byte is skipped, since a shorter page may still begin inside this one.
            ++at;
            continue;
        }
        const uint32_t crc = pageCrc(data + at, pageBytes);
        // Lowest byte first: 0x11223344 is stored as 44 33 22 11.
        for (int i = 0; i < 4; ++i) data[at + kCrcAt + i] = uint8_t(crc >> (8 * i));
        ++fixed;
        // Passing the whole page keeps an "OggS" in its body from being taken for another page.
        at += pageBytes;
    }
    return fixed;
}

}  // namespace dravius::fuzz
