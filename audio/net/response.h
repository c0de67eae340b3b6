// The headers of an HTTP (or Shoutcast "ICY") response, as libcurl hands
// them over line by line. Every status line starts a new response (a 1xx
// before the answer, each 3xx of a redirect chain), so nothing of an earlier
// one (its icy- headers above all) leaks into the next.
//
// Thread: the one pumping the transfer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dravius::audio::net {

class ResponseHeaders {
public:
    // The most one response's headers may take.
    static constexpr size_t kMaxBytes = 64 * 1024;

    // One header line as received (with its line end). False once the
    // response's headers exceed kMaxBytes or a line comes before any status line.
    bool add(std::string_view line);

    bool complete() const { return complete_; }  // the blank line has come
    bool icy() const { return icy_; }            // the status line began with "ICY"
    int status() const { return status_; }
    // The value of the first header called `name` (any case), trimmed.
    std::optional<std::string> value(std::string_view name) const;
    // The headers, status line first, as NUL-terminated strings ending in an
    // empty one (BASS_TAG_HTTP / BASS_TAG_ICY).
    const std::string& list() const { return list_; }

private:
    std::string list_;
    size_t bytes_ = 0;
    int status_ = 0;
    bool icy_ = false;
    bool started_ = false;
    bool complete_ = false;
};

}  // namespace dravius::audio::net
