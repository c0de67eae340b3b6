// The exported C functions: each one a thin shell over the core, which
// validates its handles and throws Error; guard() turns that into the
// thread's last-error code and the function's failure value.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/bass.h"
#include "audio/error.h"
#include "audio/guard.h"
#include "audio/library.h"
#include "audio/net/url_stream.h"
#include "audio/stream_factory.h"

using namespace dravius::audio;

namespace dravius::audio {
namespace {
// Holds at most 511 bytes of text and the terminating zero. Each thread has its own copy, so a
// failure on one thread leaves the text another thread is about to read alone.
thread_local char lastFailureText[512] = "";
}  // namespace

// Hands out a reference, so setLastFailure() writes through the same per-thread variable that
// BASS_ErrorGetCode() reads. A thread that has recorded nothing yet reads BASS_OK.
int& lastError() noexcept {
    thread_local int code = BASS_OK;
    return code;
}

// Records the code and its text together for the calling thread. A null `why` leaves an empty
// text.
void setLastFailure(int code, const char* why) noexcept {
    lastError() = code;
    // Every call ends here, a failed query on a 0 handle too (the player's
    // idle tick makes eight 25 times a second). In a shared library each use
    // of a thread_local name is a call into the loader, so the buffer is
    // looked up once and the text copied in one piece, with the byte after
    // the last that fits when it is longer.
    char* const text = lastFailureText;
    constexpr size_t kRoom = sizeof lastFailureText - 1;
    // Looking one byte past the room tells a text that just fits (n = 511) from a longer one (n =
    // 512) without scanning the rest of it.
    size_t n = why ? ::strnlen(why, kRoom + 1) : 0;
    // At n = 512 this fills the whole buffer, and the last byte is the first one to be dropped,
    // which the test below needs. The check on n also keeps a null `why` away from memcpy.
    if (n > 0) std::memcpy(text, why, n);
    if (n > kRoom) {
        // A text cut inside a UTF-8 character ends before that character.
        auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
        n = kRoom;
        // If the first dropped byte is a continuation byte, the cut splits a character. With a
        // three-byte character at 509 to 511, n goes from 511 to 510 over the continuation byte at
        // 510, then to 509 over the first byte, so the text ends just before the character.
        if (continuation(text[kRoom])) {
            while (n > 0 && continuation(text[n - 1])) --n;
            if (n > 0) --n;  // its first byte
        }
    }
    // n is at most 511 here, so the terminator stays inside the buffer.
    text[n] = '\0';
}
}  // namespace dravius::audio

namespace {

// Failure values with all bits set, for functions where 0 is a valid answer, such as the position
// at the start of a stream.
constexpr QWORD kFailQ = ~QWORD(0);
constexpr DWORD kFailD = ~DWORD(0);

Library& lib() { return Library::instance(); }

// Callers use the result without a null check: a handle that names no stream has to leave by the
// exception, so call this only inside guard(). The shared_ptr keeps the stream object alive until
// the caller is done with it, even if the handle is freed meanwhile.
std::shared_ptr<Stream> channel(DWORD handle) { return lib().stream(handle); }

// guard() for a query on one stream. A handle that names no stream (0, a
// freed one, another kind) fails with BASS_ERROR_HANDLE without a throw: a
// player asks about such handles on every tick of its timer while nothing
// is open, and unwinding costs tens of microseconds a call.
template <class R, class F>
R guardStream(DWORD handle, R failure, F&& body) noexcept {
    // Carries the failed lookup out of the lambda, whose plain return of `failure` looks like any
    // other result to guard().
    bool named = true;
    const R result = guard(failure, [&]() -> R {
        const std::shared_ptr<Stream> stream = lib().findStream(handle);
        if (!stream) {
            named = false;
            return failure;
        }
        return body(stream);
    });
    // Set after guard() has returned, so that the handle error is the last thing recorded for this
    // call.
    if (!named) setLastFailure(BASS_ERROR_HANDLE, Error::kGenericWhat);
    return result;
}

// Positions and lengths are served in bytes only; any other mode ends the call with
// BASS_ERROR_ILLTYPE.
void requireBytePos(DWORD mode) {
    if (mode != BASS_POS_BYTE) fail(BASS_ERROR_ILLTYPE);
}

}  // namespace

extern "C" {

BASSDEF(DWORD) BASS_GetVersion(void) {
    return guard(DWORD(0), [] { return DWORD(0x02040000); });
}

// Only the device and the rate are used; the three unnamed parameters have no effect.
BASSDEF(BOOL) BASS_Init(int device, DWORD freq, DWORD, void*, const void*) {
    return guard(BOOL(FALSE), [&] {
        lib().init(device, freq);
        return TRUE;
    });
}

BASSDEF(BOOL) BASS_Free(void) {
    return guard(BOOL(FALSE), [] {
        lib().free();
        return TRUE;
    });
}

BASSDEF(BOOL) BASS_SetConfig(DWORD option, DWORD value) {
    return guard(BOOL(FALSE), [&] {
        lib().setConfig(option, value);
        return TRUE;
    });
}

BASSDEF(DWORD) BASS_GetConfig(DWORD option) {
    return guard(kFailD, [&] { return lib().config(option); });
}

BASSDEF(float) BASS_GetCPU(void) {
    // 0 (with BASS_ERROR_INIT) before Init: a load read-out shows nothing odd.
    return guard(0.0f, [] {
        lib().requireInit();
        return lib().cpu();
    });
}

BASSDEF(int) BASS_ErrorGetCode(void) {
    // Read outside guard(), so asking for the code does not change it.
    return lastError();
}

BASSDEF(const char*) BASS_ErrorGetText(void) {
    // The caller gets the thread's own buffer, not a copy: the next text recorded on this thread
    // overwrites it, and it is gone when the thread ends.
    return lastFailureText;
}

BASSDEF(HSTREAM) BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user) {
    return guard(HSTREAM(0), [&] { return createUserStream(freq, chans, flags, proc, user); });
}

BASSDEF(HSTREAM) BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
    return guard(HSTREAM(0), [&] { return createFileStream(mem != FALSE, file, offset, length, flags); });
}

BASSDEF(HSTREAM) BASS_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user) {
    return guard(HSTREAM(0), [&] { return createUrlStream(url, offset, flags, proc, user); });
}

BASSDEF(BOOL) BASS_StreamFree(HSTREAM handle) {
    return guard(BOOL(FALSE), [&] {
        lib().freeStream(handle);
        return TRUE;
    });
}

BASSDEF(QWORD) BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode) {
    return guard(kFailQ, [&] {
        auto pos = channel(handle)->filePosition(mode);
        // Tests whether there is a position at all, not whether it is zero: position 0 is returned
        // as a success.
        if (!pos) fail(BASS_ERROR_NOTAVAIL);
        return QWORD(*pos);
    });
}

BASSDEF(BOOL) BASS_ChannelPlay(DWORD handle, BOOL restart) {
    return guard(BOOL(FALSE), [&] {
        channel(handle)->play(restart != FALSE);
        return TRUE;
    });
}

BASSDEF(BOOL) BASS_ChannelPause(DWORD handle) {
    return guard(BOOL(FALSE), [&] {
        channel(handle)->pause();
        return TRUE;
    });
}

BASSDEF(BOOL) BASS_ChannelStop(DWORD handle) {
    return guard(BOOL(FALSE), [&] {
        channel(handle)->stop();
        return TRUE;
    });
}

BASSDEF(DWORD) BASS_ChannelIsActive(DWORD handle) {
    // A handle that names no stream also reads as stopped; only the error code tells the two
    // apart.
    return guardStream(handle, DWORD(BASS_ACTIVE_STOPPED),
                       [](const std::shared_ptr<Stream>& stream) { return stream->activity(); });
}

BASSDEF(BOOL) BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info) {
    return guard(BOOL(FALSE), [&] {
        auto stream = channel(handle);
        // Checked after the handle, so a call with both wrong reports the handle. The other
        // functions here that check both keep this order.
        if (!info) fail(BASS_ERROR_ILLPARAM);
        stream->info(info);
        return TRUE;
    });
}

BASSDEF(const void*) BASS_ChannelGetTags(DWORD handle, DWORD tags) {
    return guard(static_cast<const void*>(nullptr), [&]() -> const void* {
        auto stream = channel(handle);
        const void* found = tags == BASS_TAG_WAVEFORMAT ? static_cast<const void*>(stream->waveFormat())
                                                        : static_cast<const void*>(stream->tags(tags));
        if (!found) fail(BASS_ERROR_NOTAVAIL);
        return found;
    });
}

BASSDEF(const BASS_PLUGININFO*) BASS_PluginGetInfo(HPLUGIN handle) {
    return guard(static_cast<const BASS_PLUGININFO*>(nullptr), [&] { return lib().pluginInfo(handle); });
}

BASSDEF(QWORD) BASS_ChannelGetLength(DWORD handle, DWORD mode) {
    return guardStream(handle, kFailQ, [&](const std::shared_ptr<Stream>& stream) {
        requireBytePos(mode);
        auto length = stream->lengthFrames();
        if (!length) fail(BASS_ERROR_NOTAVAIL);
        // The core counts in frames and the interface in bytes: 44100 frames of 4 bytes give
        // 176400.
        return QWORD(*length * stream->bytesPerFrame());
    });
}

BASSDEF(QWORD) BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
    return guardStream(handle, kFailQ, [&](const std::shared_ptr<Stream>& stream) {
        requireBytePos(mode);
        return QWORD(stream->positionFrames() * stream->bytesPerFrame());
    });
}

BASSDEF(BOOL) BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode) {
    return guard(BOOL(FALSE), [&] {
        auto stream = channel(handle);
        requireBytePos(mode);
        // With 4 bytes per frame, byte 1003 becomes frame 250, which starts at byte 1000.
        stream->setPositionFrames(pos / stream->bytesPerFrame());  // inside a frame: its start
        return TRUE;
    });
}

BASSDEF(double) BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos) {
    return guardStream(handle, -1.0, [&](const std::shared_ptr<Stream>& stream) {
        // Worked in double to keep the fraction: 88200 bytes at 4 bytes per frame and 44100 Hz
        // give 0.5. pos is unsigned, so the failure value -1 cannot be a real result.
        return double(pos) / (double(stream->bytesPerFrame()) * stream->rate());
    });
}

BASSDEF(QWORD) BASS_ChannelSeconds2Bytes(DWORD handle, double pos) {
    return guard(kFailQ, [&] {
        auto stream = channel(handle);
        // Written as a negated comparison because every comparison with NaN is false; this way NaN
        // is refused along with negative values, and isfinite() stops infinity.
        if (!(pos >= 0) || !std::isfinite(pos)) fail(BASS_ERROR_ILLPARAM);
        const double frames = pos * stream->rate();
        // 1.8e19 lies just below 2^64, so both the conversion to QWORD and the product with the
        // frame size below stay in range.
        if (frames >= 1.8e19 / stream->bytesPerFrame()) fail(BASS_ERROR_ILLPARAM);
        // Down to a whole frame, but a value within rounding error of the
        // next frame is that frame: Bytes2Seconds and back gives the bytes.
        const double nearest = std::nearbyint(frames);
        // A product of 44099.99999999999 is within the tolerance of about 0.000044 and becomes
        // frame 44100, where rounding down alone would lose a frame. 44099.5 is outside it and
        // goes down to 44099.
        const QWORD whole = std::fabs(frames - nearest) <= 1e-9 * std::max(1.0, frames) ? QWORD(nearest)
                                                                                         : QWORD(std::floor(frames));
        return whole * stream->bytesPerFrame();
    });
}

BASSDEF(BOOL) BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value) {
    return guardStream(handle, BOOL(FALSE), [&](const std::shared_ptr<Stream>& stream) {
        if (attrib != BASS_ATTRIB_VOL && attrib != BASS_ATTRIB_PAN) fail(BASS_ERROR_ILLTYPE);
        // NaN needs its own test, as it would pass both range checks below.
        if (std::isnan(value)) fail(BASS_ERROR_ILLPARAM);
        if (attrib == BASS_ATTRIB_VOL) {
            if (value < 0 || value > 1) fail(BASS_ERROR_ILLPARAM);
            stream->setVolume(value);
        } else {
            if (value < -1 || value > 1) fail(BASS_ERROR_ILLPARAM);
            stream->setPan(value);
        }
        return TRUE;
    });
}

BASSDEF(BOOL) BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value) {
    return guardStream(handle, BOOL(FALSE), [&](const std::shared_ptr<Stream>& stream) {
        if (attrib != BASS_ATTRIB_VOL && attrib != BASS_ATTRIB_PAN) fail(BASS_ERROR_ILLTYPE);
        if (!value) fail(BASS_ERROR_ILLPARAM);
        *value = attrib == BASS_ATTRIB_VOL ? stream->volume() : stream->pan();
        return TRUE;
    });
}

BASSDEF(DWORD) BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length) {
    return guardStream(handle, kFailD, [&](const std::shared_ptr<Stream>& stream) {
        if (!buffer) fail(BASS_ERROR_ILLPARAM);
        // The FFT request arrives in the same parameter as a byte count, so it is picked out
        // before length is read as one. The buffer must then hold 512 floats, and the result is
        // their size, 2048 bytes.
        if (length == BASS_DATA_FFT1024) {
            stream->fft(static_cast<float*>(buffer));
            return DWORD(512 * sizeof(float));
        }
        // The top two bits are refused, so the largest byte count that passes is 0x3FFFFFFF.
        if (length & 0xC0000000u) fail(BASS_ERROR_ILLTYPE);  // request flags we do not serve
        return stream->getData(buffer, length);
    });
}

BASSDEF(HSYNC) BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user) {
    return guard(HSYNC(0), [&] {
        auto stream = channel(handle);
        // The two modifier bits are taken off so that the type can be compared exactly; any other
        // stray bit stays in base and makes the call fail.
        const DWORD base = type & ~(BASS_SYNC_MIXTIME | BASS_SYNC_ONETIME);
        if (base != BASS_SYNC_POS && base != BASS_SYNC_END && base != BASS_SYNC_META) fail(BASS_ERROR_ILLTYPE);
        if (!proc) fail(BASS_ERROR_ILLPARAM);
        auto sync = std::make_shared<Sync>();
        sync->type = base;
        sync->mixtime = (type & BASS_SYNC_MIXTIME) != 0;
        sync->onetime = (type & BASS_SYNC_ONETIME) != 0;
        // Only a position sync uses param, rounded down to a frame: byte 176402 at 4 bytes per
        // frame is frame 44100. The other types ignore it.
        sync->frame = base == BASS_SYNC_POS ? param / stream->bytesPerFrame() : 0;
        sync->proc = proc;
        sync->user = user;
        // The sync is complete before it is handed over, since this function keeps no hold on it
        // afterwards.
        return lib().addSync(*stream, std::move(sync));
    });
}

BASSDEF(BOOL) BASS_ChannelRemoveSync(DWORD handle, HSYNC sync) {
    return guard(BOOL(FALSE), [&] {
        lib().removeSync(*channel(handle), sync);
        return TRUE;
    });
}

BASSDEF(HDSP) BASS_ChannelSetDSP(DWORD handle, DSPPROC* proc, void* user, int priority) {
    return guard(HDSP(0), [&] {
        auto stream = channel(handle);
        if (!proc) fail(BASS_ERROR_ILLPARAM);
        auto node = std::make_shared<ChainNode>();
        node->proc = proc;
        node->user = user;
        node->priority = priority;
        // DSP callbacks and effects go through the same call as chain nodes; the last argument is
        // false for a callback and true for an effect, and the matching remove function passes the
        // same value.
        return lib().addChainNode(*stream, std::move(node), false);
    });
}

BASSDEF(BOOL) BASS_ChannelRemoveDSP(DWORD handle, HDSP dsp) {
    return guard(BOOL(FALSE), [&] {
        lib().removeChainNode(*channel(handle), dsp, false);
        return TRUE;
    });
}

BASSDEF(HFX) BASS_ChannelSetFX(DWORD handle, DWORD type, int priority) {
    return guard(HFX(0), [&] {
        auto stream = channel(handle);
        // The effect is built for the stream's rate, before any node exists, so an unsupported
        // type leaves the chain untouched.
        auto effect = makeEffect(type, stream->rate());
        if (!effect) fail(BASS_ERROR_ILLTYPE);
        auto node = std::make_shared<ChainNode>();
        node->effect = std::move(effect);
        node->priority = priority;
        return lib().addChainNode(*stream, std::move(node), true);
    });
}

BASSDEF(BOOL) BASS_ChannelRemoveFX(DWORD handle, HFX fx) {
    return guard(BOOL(FALSE), [&] {
        lib().removeChainNode(*channel(handle), fx, true);
        return TRUE;
    });
}

BASSDEF(BOOL) BASS_FXGetParameters(HFX handle, void* params) {
    return guard(BOOL(FALSE), [&] {
        auto node = lib().effect(handle);
        if (!params) fail(BASS_ERROR_ILLPARAM);
        // No size comes with params, so the caller must pass the structure that belongs to this
        // effect's type.
        node->effect->getParameters(params);
        return TRUE;
    });
}

BASSDEF(BOOL) BASS_FXSetParameters(HFX handle, const void* params) {
    return guard(BOOL(FALSE), [&] {
        lib().setEffectParameters(handle, params);
        return TRUE;
    });
}

}  // extern "C"
