/*
 * Recognises playlists and pulls the addresses out of them. playlistKind() decides from the first
 * bytes of the body, falling back on the content type, and playlistEntries() then scans the whole
 * body in the way that kind needs. Every candidate passes through openableUrl(), so the result
 * holds absolute http or https addresses in the order they were written. The scanning is tolerant:
 * what does not fit is skipped and no error is raised.
 */
#include "audio/net/playlist.h"

#include <algorithm>
#include <cctype>

namespace dravius::audio::net {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The mark and leading blanks must go, since the kind tests compare from the very first character.
std::string_view skipBom(std::string_view s) {
    if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
    return trim(s);
}

template <class F>
void forEachLine(std::string_view body, F f) {
    while (!body.empty()) {
        // A CR LF pair ends two lines, the second one empty, so callbacks have to cope with empty
        // lines.
        const size_t end = body.find_first_of("\r\n");
        f(trim(body.substr(0, end)));
        if (end == std::string_view::npos) break;
        body.remove_prefix(end + 1);
    }
}

// Relative paths and other schemes are dropped silently here, whatever the playlist kind.
void addIfOpenable(std::vector<std::string>& out, std::string_view url) {
    url = trim(url);
    if (openableUrl(url)) out.emplace_back(url);
}

// XML: the text of every <tag>...</tag> (XSPF <location>), or the value of
// every attr="..." inside <tag ...> (ASX <ref href="...">), with the five
// standard entities decoded.
std::string unescapeXml(std::string_view s) {
    static const std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    // One pass, never rescanning its output: "&amp;lt;" becomes "&lt;" and not "<". An entity
    // outside the table is copied unchanged.
    for (size_t i = 0; i < s.size();) {
        bool done = false;
        for (const auto& [name, c] : kEntities) {
            if (s.substr(i, name.size()) == name) {
                out.push_back(c);
                i += name.size();
                done = true;
                break;
            }
        }
        if (!done) out.push_back(s[i++]);
    }
    return out;
}

std::vector<std::string> xmlTexts(std::string_view body, std::string_view tag) {
    std::vector<std::string> out;
    // Tags are searched in the lowered copy but values are cut from body, as the case of a path
    // matters. Lowering works byte for byte, so offsets agree in both.
    const std::string low = lower(body);
    const std::string open = "<" + std::string(tag) + ">", close = "</" + std::string(tag) + ">";
    for (size_t at = low.find(open); at != std::string::npos; at = low.find(open, at + 1)) {
        const size_t from = at + open.size(), end = low.find(close, from);
        // An unclosed tag ends the search; entries found before it are kept.
        if (end == std::string::npos) break;
        addIfOpenable(out, unescapeXml(body.substr(from, end - from)));
    }
    return out;
}

std::vector<std::string> xmlAttributes(std::string_view body, std::string_view tag, std::string_view attr) {
    std::vector<std::string> out;
    const std::string low = lower(body);
    const std::string open = "<" + std::string(tag);
    for (size_t at = low.find(open); at != std::string::npos; at = low.find(open, at + 1)) {
        const size_t close = low.find('>', at);
        if (close == std::string::npos) break;
        const std::string_view element = std::string_view(low).substr(at, close - at);
        const size_t a = element.find(std::string(attr) + "=");
        if (a == std::string::npos) continue;
        const size_t q = a + attr.size() + 1;
        if (q >= element.size() || (element[q] != '"' && element[q] != '\'')) continue;
        // Looking for the same quote character lets the other kind appear inside the value.
        const size_t end = element.find(element[q], q + 1);
        if (end == std::string::npos) continue;
        addIfOpenable(out, unescapeXml(body.substr(at + q + 1, end - q - 1)));
    }
    return out;
}

}  // namespace

bool openableUrl(std::string_view url) {
    if (url.size() > kMaxUrl) return false;
    // Refuses blanks and control characters. The cast keeps bytes from 0x80 up from counting as
    // negative where char is signed.
    if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; }))
        return false;
    const std::string scheme = lower(url.substr(0, 8));
    const size_t rest = scheme.rfind("http://", 0) == 0 ? 7 : scheme.rfind("https://", 0) == 0 ? 8 : 0;
    return rest != 0 && url.size() > rest;
}

PlaylistKind playlistKind(std::string_view contentType, std::string_view head) {
    // Parameters are cut off: "Audio/X-Scpls; charset=utf-8" compares as "audio/x-scpls".
    const std::string type = lower(trim(contentType.substr(0, contentType.find(';'))));
    const std::string start = lower(skipBom(head).substr(0, 512));
    // Must come before the M3U test, because HLS playlists begin with #EXTM3U too.
    if (start.find("#ext-x-") != std::string::npos) return PlaylistKind::Hls;
    if (start.rfind("[playlist]", 0) == 0) return PlaylistKind::Pls;
    if (start.rfind("#extm3u", 0) == 0) return PlaylistKind::M3u;
    if (start.rfind("<asx", 0) == 0) return PlaylistKind::Asx;
    // An XML declaration alone does not settle the kind; without a known root in the first 512
    // bytes the content type decides.
    if (start.rfind("<?xml", 0) == 0 || start.rfind("<playlist", 0) == 0) {
        if (start.find("<playlist") != std::string::npos && start.find("xspf") != std::string::npos)
            return PlaylistKind::Xspf;
        if (start.find("<asx") != std::string::npos) return PlaylistKind::Asx;
    }
    if (type == "audio/x-scpls" || type == "application/pls+xml") return PlaylistKind::Pls;
    if (type == "application/xspf+xml") return PlaylistKind::Xspf;
    if (type == "video/x-ms-asf" || type == "video/x-ms-asx" || type == "audio/x-ms-asx") return PlaylistKind::Asx;
    if (type == "audio/x-mpegurl" || type == "audio/mpegurl" || type == "application/x-mpegurl" ||
        type == "application/vnd.apple.mpegurl")
        return PlaylistKind::M3u;
    // A plain M3U without its header: text whose first line is an address.
    if (start.rfind("http://", 0) == 0 || start.rfind("https://", 0) == 0) return PlaylistKind::M3u;
    return PlaylistKind::None;
}

std::vector<std::string> playlistEntries(PlaylistKind kind, std::string_view body) {
    std::vector<std::string> out;
    switch (kind) {
        case PlaylistKind::Pls:
            forEachLine(body, [&](std::string_view line) {
                const size_t eq = line.find('=');
                if (eq != std::string_view::npos && lower(line.substr(0, 4)) == "file") addIfOpenable(out, line.substr(eq + 1));
            });
            break;
        case PlaylistKind::M3u:
            forEachLine(body, [&](std::string_view line) {
                if (!line.empty() && line[0] != '#') addIfOpenable(out, line);
            });
            break;
        case PlaylistKind::Xspf: out = xmlTexts(body, "location"); break;
        case PlaylistKind::Asx: out = xmlAttributes(body, "ref", "href"); break;
        case PlaylistKind::None:
        // HLS is recognised but gives no entries, so the caller gets an empty list.
        case PlaylistKind::Hls: break;
    }
    return out;
}

}  // namespace dravius::audio::net
