#include "audio/net/response.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace dravius::audio::net {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// "HTTP/1.1 200 OK" or "ICY 200 OK": the status code, 0 when it is no status line.
int statusOf(std::string_view line, bool& icy) {
    size_t at;
    if (line.substr(0, 5) == "HTTP/") {
        at = line.find(' ');
        icy = false;
    } else if (line.substr(0, 4) == "ICY ") {
        at = 3;
        icy = true;
    } else {
        return 0;
    }
    if (at == std::string_view::npos || line.size() < at + 4) return 0;
    int code = 0;
    for (size_t i = at + 1; i < at + 4; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(line[i]))) return 0;
        code = code * 10 + (line[i] - '0');
    }
    return code;
}

}  // namespace

bool ResponseHeaders::add(std::string_view line) {
    bool icy = false;
    if (const int code = statusOf(line, icy)) {
        *this = ResponseHeaders();
        started_ = true;
        status_ = code;
        icy_ = icy;
    } else if (!started_) {
        return false;
    } else if (complete_) {
        return true;  // trailers after a chunked body: not part of the response's headers
    }
    bytes_ += line.size();
    if (bytes_ > kMaxBytes) return false;
    // The list is NUL-separated, so a NUL inside a line would end that
    // header early and make the rest look like a header of its own (an empty
    // piece even ends the list). HTTP has no NUL in a field; it reads as a
    // space, as the standard lets a recipient do.
    std::string clean(line);
    std::replace(clean.begin(), clean.end(), '\0', ' ');
    const std::string_view text = trim(clean);
    if (text.empty()) {
        if (!trim(line).empty()) return true;  // only NULs: no header, and not the blank line either
        complete_ = true;
        list_.push_back('\0');
        return true;
    }
    list_.append(text);
    list_.push_back('\0');
    return true;
}

std::optional<std::string> ResponseHeaders::value(std::string_view name) const {
    for (size_t at = 0; at < list_.size();) {
        const char* s = list_.data() + at;
        const size_t n = std::strlen(s);
        const std::string_view line(s, n);
        if (startsWithNoCase(line, name) && line.size() > name.size() && line[name.size()] == ':')
            return std::string(trim(line.substr(name.size() + 1)));
        at += n + 1;
        if (n == 0) break;
    }
    return std::nullopt;
}

}  // namespace dravius::audio::net
