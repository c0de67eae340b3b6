// Fuzz target: the HTTP / ICY response header parser, fed the input line by
// line as libcurl hands headers over (several responses in a row, as a
// redirect chain or a 1xx gives them). What must hold beyond "no crash": a
// response never keeps more than its limit of header bytes, the tag list is
// a list of NUL-terminated strings ending in an empty one, and a header
// found by name is one the response really carried.
// (The list ends in its empty string once the blank line has come.)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "audio/net/response.h"

using dravius::audio::net::ResponseHeaders;

namespace {

[[noreturn]] void invariant(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

void checkResponse(const ResponseHeaders& r) {
    const std::string& list = r.list();
    if (list.size() > ResponseHeaders::kMaxBytes + 2) invariant("the tag list outgrew the header limit");
    if (!list.empty() && list.back() != '\0') invariant("the tag list does not end in a NUL");
    if (r.complete() && (list.size() < 2 || list[list.size() - 2] != '\0'))
        invariant("a complete tag list does not end in an empty string");
    for (const char* name : {"icy-metaint", "content-type", "location", "icy-name"}) {
        const auto v = r.value(name);
        if (v && list.find(*v) == std::string::npos) invariant("a header value that no line carried");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    ResponseHeaders response;
    for (size_t at = 0; at < input.size();) {
        const size_t end = input.find('\n', at);
        const size_t next = end == std::string_view::npos ? input.size() : end + 1;
        const std::string_view line = input.substr(at, next - at);
        at = next;
        // A new status line after a complete response starts the next one,
        // as the transfer does for every response of a redirect chain.
        if (response.complete()) {
            checkResponse(response);
            response = ResponseHeaders();
        }
        if (!response.add(line)) break;
    }
    checkResponse(response);
    return 0;
}
