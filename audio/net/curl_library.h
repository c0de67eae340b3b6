// libcurl's functions the radio uses, from libcurl opened at the first
// transfer (see system_library.h): it and the TLS, Kerberos, LDAP and SSH
// libraries it loads in turn are some 5 MiB of every process otherwise.
//
// Thread: curl() from any thread; the first call loads the library and runs
// curl_global_init, once.
#pragma once

#include <curl/curl.h>

namespace dravius::audio::net {

struct CurlLibrary {
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_pause) easy_pause;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_multi_init) multi_init;
    decltype(&curl_multi_add_handle) multi_add_handle;
    decltype(&curl_multi_remove_handle) multi_remove_handle;
    decltype(&curl_multi_perform) multi_perform;
    decltype(&curl_multi_info_read) multi_info_read;
    decltype(&curl_multi_poll) multi_poll;
    decltype(&curl_multi_wakeup) multi_wakeup;
    decltype(&curl_multi_cleanup) multi_cleanup;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
};

// The functions. Throws Error(BASS_ERROR_NOTAVAIL) when libcurl cannot be
// loaded (the next call tries again).
const CurlLibrary& curl();

}  // namespace dravius::audio::net
