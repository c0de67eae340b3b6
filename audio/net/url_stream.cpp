#include "audio/net/url_stream.h"

#include <cstring>

#include "audio/error.h"
#include "audio/library.h"

namespace dravius::audio {

HSTREAM createUrlStream(const char* url, DWORD offset, DWORD, DOWNLOADPROC*, void*) {
    Library::instance().requireInit();
    if (!url || offset != 0 || std::strlen(url) > 2048) fail(BASS_ERROR_ILLPARAM);
    fail(BASS_ERROR_NOTAVAIL);
}

}  // namespace dravius::audio
