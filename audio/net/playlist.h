// Radio playlists: PLS, M3U/M3U8 (plain lists, not HLS segment lists), XSPF
// and ASX. Recognised by Content-Type or by content; only http:// and
// https:// entries are returned, so a playlist from a server can never make
// the library open a local file or another kind of address.
//
// Thread: any (pure functions).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravius::audio::net {

// The most of a playlist read; a larger body is no playlist we take.
constexpr size_t kMaxPlaylistBytes = 256 * 1024;

enum class PlaylistKind { None, Pls, M3u, Xspf, Asx, Hls };

// What `head` (the start of the body) with that Content-Type holds.
PlaylistKind playlistKind(std::string_view contentType, std::string_view head);

// The http/https entries of a playlist of that kind, in order.
std::vector<std::string> playlistEntries(PlaylistKind kind, std::string_view body);

// Whether `url` is an http:// or https:// address we may open (scheme in
// any case, something after it, at most kMaxUrl bytes, no control bytes).
constexpr size_t kMaxUrl = 2048;
bool openableUrl(std::string_view url);

}  // namespace dravius::audio::net
