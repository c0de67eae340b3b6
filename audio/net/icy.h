// ICY metadata de-interleaving: a server that answers "icy-metaint: N" sends
// N bytes of audio, then one length byte L and 16*L bytes of metadata text
// ("StreamTitle='...';StreamUrl='...';", padded with NULs), then N bytes of
// audio again. The demuxer takes the body in pieces of any size and gives
// the audio and each metadata block whole, whatever the split points.
//
// Thread: the one that feeds it (the download thread, or the opening thread
// before the download thread takes the connection over).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace dravius::audio::net {

class IcyDemuxer {
public:
    // The largest metadata block the protocol can carry (a length byte of 255).
    static constexpr size_t kMaxMeta = 255 * 16;
    // The largest interval taken: servers use 8-64 KiB; beyond this a value is
    // a lie that would keep titles away for good.
    static constexpr uint32_t kMaxInterval = 1 << 20;

    using Audio = std::function<void(const uint8_t* data, size_t bytes)>;
    using Meta = std::function<void(const std::string& text)>;

    // `interval` 0: no metadata, everything is audio.
    IcyDemuxer(uint32_t interval, Audio audio, Meta meta);

    void feed(const uint8_t* data, size_t bytes);

    // The value of an "icy-metaint" header: nothing when it is not a number
    // in 1..kMaxInterval.
    static std::optional<uint32_t> parseInterval(const std::string& value);

private:
    const uint32_t interval_;
    Audio audio_;
    Meta meta_;
    uint32_t audioLeft_;    // audio bytes before the next length byte
    size_t metaLeft_ = 0;   // metadata bytes still to come of the current block
    bool inMeta_ = false;
    std::string block_;     // the current metadata block so far
};

}  // namespace dravius::audio::net
