#include "audio/net/entry.h"

#include <cstring>

#include "audio/bass.h"
#include "audio/decoders/adts.h"
#include "audio/decoders/mpeg_frames.h"
#include "audio/error.h"
#include "audio/net/playlist.h"

namespace dravius::audio::net {

namespace {

// How much of a body is looked at to find its format. A radio joined
// mid-frame shows 3 agreeing MPEG frames in the first few KiB; a body that
// shows none in this much is no audio we play.
constexpr size_t kSniffLimit = 64 * 1024;
// Enough of a body to tell a playlist by its first line.
constexpr size_t kPlaylistHead = 512;
// Playlists nest at most this deep.
constexpr int kMaxDepth = 3;
// A Vorbis stream that gives no nominal bitrate is sized as this.
constexpr uint32_t kDefaultBytesPerSecond = 160000 / 8;

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The Vorbis identification header in the first Ogg page: its nominal
// bitrate (0: not given), or nothing when the page holds no Vorbis header.
std::optional<uint32_t> vorbisBitrate(const std::vector<uint8_t>& h) {
    if (h.size() < 27 || std::memcmp(h.data(), "OggS", 4) != 0) return std::nullopt;
    const size_t packet = 27 + size_t(h[26]);
    if (h.size() < packet + 30) return std::nullopt;
    const uint8_t* p = h.data() + packet;
    if (p[0] != 1 || std::memcmp(p + 1, "vorbis", 6) != 0) return std::nullopt;
    const int32_t nominal = int32_t(le32(p + 20));
    return nominal > 0 ? uint32_t(nominal) : 0u;
}

}  // namespace

std::optional<Sniffed> sniffAudio(const std::vector<uint8_t>& head) {
    if (auto bitrate = vorbisBitrate(head))
        return Sniffed{AudioKind::Ogg, *bitrate ? *bitrate / 8 : kDefaultBytesPerSecond};
    if (head.size() >= 4 && std::memcmp(head.data(), "OggS", 4) == 0) return std::nullopt;
    // ADTS before MPEG: they share the sync word, and ADTS's layer bits are
    // a value MPEG does not use.
    if (auto at = findAdts(head.data(), head.size(), 0, head.size())) {
        const auto h = parseAdts(head.data() + *at, head.size() - *at);
        return Sniffed{AudioKind::Aac, h->length * h->rate / (1024 * h->blocks)};
    }
    if (auto sync = findMpegSync(head.data(), head.size()))
        return Sniffed{AudioKind::Mpeg, sync->first.bitrate / 8};
    return std::nullopt;
}

void OpenedEntry::deliverTo(AudioSink audio, Room room, MetaSink meta) {
    audio_ = std::move(audio);
    room_ = std::move(room);
    metaSink_ = std::move(meta);
}

Transfer::Taken OpenedEntry::onBody(const uint8_t* data, size_t bytes) {
    if (!bodyStarted_) {
        // The answer's headers are complete: ICY metadata is interleaved
        // when it says so, at an interval that makes sense.
        bodyStarted_ = true;
        if (auto value = transfer->headers().value("icy-metaint")) {
            const auto interval = IcyDemuxer::parseInterval(*value);
            if (!interval) return Transfer::Taken::Never;
            icy_ = std::make_unique<IcyDemuxer>(
                *interval, [this](const uint8_t* d, size_t n) { onAudio(d, n); },
                [this](const std::string& meta) { onMeta(meta); });
        }
    }
    if (room_ && room_() < bytes) return Transfer::Taken::Later;
    if (icy_) icy_->feed(data, bytes);
    else onAudio(data, bytes);
    return Transfer::Taken::Yes;
}

void OpenedEntry::onAudio(const uint8_t* data, size_t bytes) {
    if (audio_) audio_(data, bytes);
    else head.insert(head.end(), data, data + bytes);
}

void OpenedEntry::onMeta(const std::string& text) {
    if (metaSink_) metaSink_(text);
    else meta = text;
}

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void failWith(Transfer::Outcome outcome, const Transfer& t) {
    switch (outcome) {
        case Transfer::Outcome::Cancelled: fail(BASS_ERROR_INIT);
        case Transfer::Outcome::TimedOut: fail(BASS_ERROR_TIMEOUT);
        case Transfer::Outcome::Failed: fail(t.error() ? t.error() : BASS_ERROR_NETWORK);
        default: fail(BASS_ERROR_FILEFORM);
    }
}

std::unique_ptr<OpenedEntry> openPlaylist(OpenedEntry& list, PlaylistKind kind, Clock::time_point deadline,
                                          const NetOptions& options, const std::shared_ptr<CancelToken>& cancel,
                                          int depth) {
    if (!options.playlists || kind == PlaylistKind::Hls || depth >= kMaxDepth) fail(BASS_ERROR_FILEFORM);
    // The whole playlist, within the same time.
    const auto outcome = list.transfer->pump(deadline, [&] { return list.head.size() > kMaxPlaylistBytes; });
    if (outcome != Transfer::Outcome::Ended) {
        if (outcome == Transfer::Outcome::Running) fail(BASS_ERROR_FILEFORM);  // too large
        failWith(outcome, *list.transfer);
    }
    list.transfer.reset();
    const std::string body(list.head.begin(), list.head.end());
    const std::vector<std::string> entries = playlistEntries(kind, body);
    int lastError = BASS_ERROR_FILEFORM;
    for (size_t i = 0; i < entries.size(); ++i) {
        try {
            auto opened = openEntry(entries[i], options, cancel, depth + 1);
            if (opened->others.empty()) {
                for (size_t j = 0; j < entries.size(); ++j)
                    if (j != i) opened->others.push_back(entries[j]);
            }
            return opened;
        } catch (const Error& e) {
            if (cancel->cancelled()) throw;
            lastError = e.code();
        }
    }
    fail(lastError);
}

}  // namespace

std::unique_ptr<OpenedEntry> openEntry(const std::string& url, const NetOptions& options,
                                       const std::shared_ptr<CancelToken>& cancel, int depth) {
    if (!openableUrl(url)) fail(BASS_ERROR_ILLPARAM);
    if (cancel->cancelled()) fail(BASS_ERROR_INIT);
    auto entry = std::make_unique<OpenedEntry>();
    entry->url = url;
    OpenedEntry* e = entry.get();
    entry->transfer = std::make_unique<Transfer>(url, cancel, [e](const uint8_t* d, size_t n) { return e->onBody(d, n); });
    Transfer& t = *entry->transfer;
    const auto deadline = Clock::now() + std::chrono::milliseconds(options.timeoutMs);
    entry->deadline = deadline;

    // The answer's headers and the first bytes of its body.
    auto outcome = t.pump(deadline, [&] { return e->head.size() >= kPlaylistHead; });
    if (outcome != Transfer::Outcome::Running && outcome != Transfer::Outcome::Ended) failWith(outcome, t);
    if (!t.headers().complete() || t.headers().status() < 200 || t.headers().status() >= 300) fail(BASS_ERROR_FILEOPEN);
    entry->headerList = t.headers().list();
    entry->icyStatus = t.headers().icy();
    const std::string type = t.headers().value("content-type").value_or("");
    const auto headText = [&] { return std::string_view(reinterpret_cast<const char*>(e->head.data()), e->head.size()); };

    // A playlist by its content first: it says so plainly.
    const PlaylistKind byContent = playlistKind("", headText());
    if (byContent != PlaylistKind::None) return openPlaylist(*entry, byContent, deadline, options, cancel, depth);

    // Audio by the data, whatever the Content-Type says.
    std::optional<Sniffed> sniffed = sniffAudio(entry->head);
    if (!sniffed && outcome != Transfer::Outcome::Ended) {
        outcome = t.pump(deadline, [&] {
            return e->head.size() >= kSniffLimit || (e->head.size() >= 4 && (sniffed = sniffAudio(e->head)));
        });
        if (outcome != Transfer::Outcome::Running && outcome != Transfer::Outcome::Ended) failWith(outcome, t);
        if (!sniffed) sniffed = sniffAudio(entry->head);
    }
    if (sniffed) {
        entry->format = *sniffed;
        return entry;
    }
    // Then a playlist by its Content-Type.
    const PlaylistKind byType = playlistKind(type, headText());
    if (byType != PlaylistKind::None) return openPlaylist(*entry, byType, deadline, options, cancel, depth);
    fail(BASS_ERROR_FILEFORM);
}

}  // namespace dravius::audio::net
