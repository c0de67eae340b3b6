// Fuzz target: the radio playlist parsers. Input: a Content-Type line, then
// the body. The body is parsed as the kind the sniffer finds and as every
// kind. What must hold beyond "no crash": every entry a playlist yields is an
// address the library may open (http or https, bounded, no control bytes),
// so no playlist from a server can point the library at a local file.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "audio/net/playlist.h"

namespace net = dravius::audio::net;

namespace {

[[noreturn]] void invariant(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

// Checked apart from the parser's own test: the scheme, in any case.
bool httpScheme(std::string_view url) {
    std::string head(url.substr(0, 8));
    for (char& c : head) c = char(std::tolower(static_cast<unsigned char>(c)));
    return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

void parse(net::PlaylistKind kind, std::string_view body) {
    for (const auto& entry : net::playlistEntries(kind, body)) {
        if (!httpScheme(entry)) invariant("an entry of another scheme than http or https");
        if (!net::openableUrl(entry)) invariant("a playlist entry that may not be opened");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t eol = input.find('\n');
    const std::string_view contentType = eol == std::string_view::npos ? std::string_view() : input.substr(0, eol);
    const std::string_view body = eol == std::string_view::npos ? input : input.substr(eol + 1);
    parse(net::playlistKind(contentType, body.substr(0, 4096)), body);
    for (auto kind : {net::PlaylistKind::Pls, net::PlaylistKind::M3u, net::PlaylistKind::Xspf,
                      net::PlaylistKind::Asx, net::PlaylistKind::Hls})
        parse(kind, body);
    return 0;
}
