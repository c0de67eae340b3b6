/*
 * Fills a table of libcurl function pointers from the shared library at run time and hands out one
 * table for the whole process. The first successful curl() call does the loading; later calls
 * return the same reference.
 */
#include "audio/net/curl_library.h"

#include "audio/bass.h"
#include "audio/system_library.h"

namespace dravius::audio::net {

namespace {

CurlLibrary load() {
    const SystemLibrary lib("libcurl.so.4", BASS_ERROR_NOTAVAIL);
    CurlLibrary c{};
    lib.bind(c.easy_init, "curl_easy_init");
    lib.bind(c.easy_setopt, "curl_easy_setopt");
    lib.bind(c.easy_pause, "curl_easy_pause");
    lib.bind(c.easy_cleanup, "curl_easy_cleanup");
    lib.bind(c.multi_init, "curl_multi_init");
    lib.bind(c.multi_add_handle, "curl_multi_add_handle");
    lib.bind(c.multi_remove_handle, "curl_multi_remove_handle");
    lib.bind(c.multi_perform, "curl_multi_perform");
    lib.bind(c.multi_info_read, "curl_multi_info_read");
    lib.bind(c.multi_poll, "curl_multi_poll");
    lib.bind(c.multi_wakeup, "curl_multi_wakeup");
    lib.bind(c.multi_cleanup, "curl_multi_cleanup");
    lib.bind(c.slist_append, "curl_slist_append");
    lib.bind(c.slist_free_all, "curl_slist_free_all");
    // Kept out of the table because it is needed just here. It runs before the table is returned,
    // since libcurl must be initialised before its other functions are used.
    decltype(&curl_global_init) globalInit = nullptr;
    lib.bind(globalInit, "curl_global_init");
    globalInit(CURL_GLOBAL_DEFAULT);
    return c;
}

}  // namespace

const CurlLibrary& curl() {
    // A throwing initialiser leaves it to be tried again by the next call.
    static const CurlLibrary library = load();
    return library;
}

}  // namespace dravius::audio::net
