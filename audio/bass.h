/*
 * bass.h - the public C interface of Dravius's audio library (libbass.so).
 *
 * The library decodes local files (MPEG layers 1-3, Ogg Vorbis, WAVE, AIFF,
 * tracker modules) and internet radio streams (MPEG and Ogg Vorbis over
 * http:// and https://), runs user and built-in effects on the decoded samples and
 * plays the result on a sound device, or hands it to the caller in decode mode.
 *
 * Conventions that hold for every function below:
 *  - Plain C, no exceptions cross this boundary.
 *  - Every call sets the calling thread's last-error code (BASS_ErrorGetCode):
 *    BASS_OK on success, one BASS_ERROR_* on failure, and beside it the text
 *    of why it failed (BASS_ErrorGetText).
 *  - Failure values: BOOL functions return FALSE; handle functions 0;
 *    QWORD/DWORD counts (positions, lengths, file positions, GetConfig,
 *    GetData) all bits set ((QWORD)-1 / (DWORD)-1); pointers NULL;
 *    BASS_ChannelIsActive BASS_ACTIVE_STOPPED; Bytes2Seconds a negative value.
 *  - Handles carry their kind: passing 0, a freed handle or a handle of another
 *    kind fails with BASS_ERROR_HANDLE and does nothing. Handles are never
 *    reused within one run of the process.
 *  - Paths are UTF-8.
 *  - Thread safety: every function may be called from any thread. The ones a
 *    callback may call on the mixing thread without deadlock are marked
 *    "callback-safe".
 *  - Byte positions count the stream's presented format: 2 channels, 32-bit
 *    float when the stream was made with BASS_SAMPLE_FLOAT, else 16-bit.
 */
#ifndef DRAVIUS_BASS_H
#define DRAVIUS_BASS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define BASSDEF(type) __declspec(dllexport) type __cdecl
#else
#define BASSDEF(type) __attribute__((visibility("default"))) type
#endif

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint64_t QWORD;
typedef int BOOL;
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

typedef DWORD HSTREAM; /* a stream channel */
typedef DWORD HSYNC;   /* a synchroniser on a channel */
typedef DWORD HDSP;    /* a user DSP callback on a channel */
typedef DWORD HFX;     /* a built-in effect on a channel */
typedef DWORD HPLUGIN; /* a (built-in) format plug-in */

/* ---- version ---------------------------------------------------------- */
#define BASSVERSION 0x204 /* upper 16 bits of BASS_GetVersion() */

/* ---- error codes (BASS_ErrorGetCode) ----------------------------------- */
#define BASS_OK 0
#define BASS_ERROR_MEM 1       /* out of memory */
#define BASS_ERROR_FILEOPEN 2  /* the file could not be opened or read */
#define BASS_ERROR_DRIVER 3    /* no output device could be opened */
#define BASS_ERROR_HANDLE 5    /* 0, freed or wrong-kind handle */
#define BASS_ERROR_FORMAT 6    /* unsupported sample format */
#define BASS_ERROR_POSITION 7  /* position outside the stream */
#define BASS_ERROR_INIT 8      /* BASS_Init has not succeeded */
#define BASS_ERROR_ALREADY 14  /* already initialised / already in that state */
#define BASS_ERROR_ILLTYPE 19  /* unknown type, option or attribute */
#define BASS_ERROR_ILLPARAM 20 /* a parameter out of range or NULL */
#define BASS_ERROR_NOTAVAIL 37 /* the request is not available now */
#define BASS_ERROR_CODEC 44    /* the decoder failed on the data */
#define BASS_ERROR_ENDED 45    /* the channel has reached its end */
#define BASS_ERROR_TIMEOUT 40  /* an operation timed out */
#define BASS_ERROR_FILEFORM 41 /* the content is no supported format */
#define BASS_ERROR_NETWORK 32  /* a network transfer failed */
#define BASS_ERROR_UNKNOWN -1  /* anything else */

/* ---- BASS_Init ---------------------------------------------------------- */
/* device: -1 the default output, 0 no sound (a mixer clocked in real time),
 * 1.. the devices the output lists. */

/* ---- configuration (BASS_SetConfig / BASS_GetConfig) -------------------- */
#define BASS_CONFIG_BUFFER 0       /* playback buffer length, ms (100..5000) */
#define BASS_CONFIG_UPDATEPERIOD 1 /* mixer period, ms (5..100) */
#define BASS_CONFIG_GVOL_STREAM 5  /* global stream volume, 0..10000, linear */
#define BASS_CONFIG_NET_TIMEOUT 11  /* connect/answer timeout of a URL stream, ms (100..600000, default 5000) */
#define BASS_CONFIG_NET_BUFFER 12   /* download buffer of a URL stream, ms of audio (100..60000, default 5000) */
#define BASS_CONFIG_NET_PREBUF 15   /* percent of that buffer filled before BASS_StreamCreateURL returns (0..100, default 75) */
#define BASS_CONFIG_NET_PLAYLIST 21 /* follow playlists in URLs: 0 no, 1 yes, 2 the same as 1 (only http/https entries are ever opened) */
#define BASS_CONFIG_NET_READTIMEOUT 37 /* data may stop this long before a URL stream reconnects, ms (0..600000; 0: 10 s) */

/* ---- stream and sample flags ------------------------------------------- */
#define BASS_SAMPLE_LOOP 4        /* wrap at the end without a gap */
#define BASS_SAMPLE_FLOAT 256     /* 32-bit float samples (else 16-bit) */
#define BASS_STREAM_DECODE 0x200000 /* never played: read with ChannelGetData */

/* ---- user stream procedure --------------------------------------------- */
/* Fills up to `length` bytes of `buffer` in the stream's format and returns
 * how many it wrote, OR-ed with BASS_STREAMPROC_END after the last data.
 * Called on the library's decoding thread (or, for a decoding channel, on the
 * thread calling BASS_ChannelGetData). */
#define BASS_STREAMPROC_END 0x80000000u
typedef DWORD(STREAMPROC)(HSTREAM handle, void *buffer, DWORD length, void *user);

/* ---- file positions (BASS_StreamGetFilePosition) ------------------------ */
#define BASS_FILEPOS_CURRENT 0 /* bytes of the file consumed by the decoder */
#define BASS_FILEPOS_END 2     /* size of the file (or of the selected part) */
/* URL streams only: */
#define BASS_FILEPOS_DOWNLOAD 1  /* bytes of audio downloaded since the stream was made */
#define BASS_FILEPOS_CONNECTED 4 /* 1 while connected to a server, 0 while reconnecting */
#define BASS_FILEPOS_BUFFER 5    /* bytes downloaded and not yet decoded */

/* ---- channel states (BASS_ChannelIsActive) ------------------------------ */
#define BASS_ACTIVE_STOPPED 0
#define BASS_ACTIVE_PLAYING 1
#define BASS_ACTIVE_STALLED 2 /* playing, but the decoder has fallen behind */
#define BASS_ACTIVE_PAUSED 3

/* ---- positions ----------------------------------------------------------- */
#define BASS_POS_BYTE 0

/* ---- attributes ---------------------------------------------------------- */
#define BASS_ATTRIB_VOL 2 /* channel volume, 0..1 (linear) */
#define BASS_ATTRIB_PAN 3 /* balance, -1 (left) .. +1 (right) */

/* ---- tags ----------------------------------------------------------------- */
/* Lists of strings are NUL-terminated strings one after another, ending in
 * an empty one. */
#define BASS_TAG_OGG 2  /* Vorbis comments of an Ogg stream ("title=..."), a list */
#define BASS_TAG_HTTP 3 /* URL stream: the response headers after an HTTP status line, a list */
#define BASS_TAG_ICY 4  /* URL stream: the response headers after an "ICY" status line, a list */
#define BASS_TAG_META 5 /* URL stream: the latest ICY metadata ("StreamTitle='...';"), one string */
#define BASS_TAG_WAVEFORMAT 14 /* WAVEFORMATEX of a WAVE file, or of a media stream's codec */

/* ---- channel types (BASS_CHANNELINFO.ctype) ------------------------------ */
#define BASS_CTYPE_STREAM 0x10000 /* user and dummy streams */
#define BASS_CTYPE_STREAM_OGG 0x10002
#define BASS_CTYPE_STREAM_MP1 0x10003
#define BASS_CTYPE_STREAM_MP2 0x10004
#define BASS_CTYPE_STREAM_MP3 0x10005
#define BASS_CTYPE_STREAM_AIFF 0x10006
#define BASS_CTYPE_STREAM_MF 0x10008 /* AAC (ADTS, MP4/M4A) and WMA: see BASS_TAG_WAVEFORMAT */
#define BASS_CTYPE_STREAM_WAV 0x40000 /* OR-ed with the WAVE format tag */
#define BASS_CTYPE_STREAM_WAV_PCM 0x50001
#define BASS_CTYPE_STREAM_WAV_FLOAT 0x50003
/* Tracker modules, decoded by the built-in module plug-in. */
#define BASS_CTYPE_MUSIC_MOD 0x20000
#define BASS_CTYPE_MUSIC_MTM 0x20001
#define BASS_CTYPE_MUSIC_S3M 0x20002
#define BASS_CTYPE_MUSIC_XM 0x20003
#define BASS_CTYPE_MUSIC_IT 0x20004
#define BASS_CTYPE_MUSIC_UMX 0x20005
#define BASS_CTYPE_MUSIC_MO3 0x00100 /* flag: OR-ed with the module's own type */

/* ---- syncs ----------------------------------------------------------------- */
#define BASS_SYNC_POS 0     /* at byte position `param` */
#define BASS_SYNC_END 2     /* at the end of the stream, or where it wraps */
#define BASS_SYNC_META 4    /* URL stream: new ICY metadata or new Vorbis comments */
#define BASS_SYNC_MIXTIME 0x40000000u /* call on the mixing thread, as mixed */
#define BASS_SYNC_ONETIME 0x80000000u /* remove after the first call */

/* ---- effects --------------------------------------------------------------- */
#define BASS_FX_DX8_PARAMEQ 7
#define BASS_FX_DX8_REVERB 8

/* ---- ChannelGetData requests ------------------------------------------------ */
#define BASS_DATA_FFT1024 0x80000002u /* 512 floats: Hann-windowed FFT magnitudes */

/* ---- records ----------------------------------------------------------------- */
typedef struct BASS_CHANNELINFO {
    DWORD freq;      /* sample rate, Hz */
    DWORD chans;     /* channels presented (2) */
    DWORD flags;     /* BASS_SAMPLE_* / BASS_STREAM_* the stream was made with */
    DWORD ctype;     /* BASS_CTYPE_* */
    DWORD origres;   /* bits per sample of the source, 0 when not meaningful */
    HPLUGIN plugin;  /* the plug-in that decodes it, 0 for built-in formats */
    DWORD sample;    /* always 0 (no samples in this library) */
    const char *filename; /* the path the stream was made from, NULL otherwise */
} BASS_CHANNELINFO;

typedef struct BASS_PLUGINFORM {
    DWORD ctype;      /* BASS_CTYPE_* */
    const char *name; /* readable name, e.g. "FastTracker 2 module" */
    const char *exts; /* "*.xm" style, ';'-separated */
} BASS_PLUGINFORM;

typedef struct BASS_PLUGININFO {
    DWORD version;
    DWORD formatc;
    const BASS_PLUGINFORM *formats;
} BASS_PLUGININFO;

#pragma pack(push, 1)
typedef struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
} WAVEFORMATEX;
#pragma pack(pop)

/* Parameters of BASS_FX_DX8_PARAMEQ: one peaking band.
 * fCenter 80..16000 Hz, fBandwidth 1..36 semitones, fGain -15..+15 dB. */
typedef struct BASS_DX8_PARAMEQ {
    float fCenter;
    float fBandwidth;
    float fGain;
} BASS_DX8_PARAMEQ;

/* Parameters of BASS_FX_DX8_REVERB.
 * fInGain -96..0 dB, fReverbMix -96..0 dB, fReverbTime 0.001..3000 ms,
 * fHighFreqRTRatio 0.001..0.999. */
typedef struct BASS_DX8_REVERB {
    float fInGain;
    float fReverbMix;
    float fReverbTime;
    float fHighFreqRTRatio;
} BASS_DX8_REVERB;

/* ---- callbacks ---------------------------------------------------------------- */
/* A sync callback. With BASS_SYNC_MIXTIME it runs on the mixing thread at the
 * moment that position is mixed, else on a library thread when it is heard. */
typedef void(SYNCPROC)(HSYNC handle, DWORD channel, DWORD data, void *user);
/* A DSP callback: rewrites `length` bytes of interleaved samples in place, in
 * the channel's format. Runs on the mixing thread. After an effect of a
 * playing channel is set, removed or changed, the stretch the output still
 * holds unheard is rendered again through the chain (see
 * BASS_FXSetParameters): the callback is then given those frames, as they
 * entered the chain, a second time, and what it returns is what is heard. */
typedef void(DSPPROC)(HDSP handle, DWORD channel, void *buffer, DWORD length, void *user);

/* A URL stream's download callback: `length` bytes of the stream's audio
 * as downloaded (ICY metadata taken out), in order; once (NULL, 0) when the
 * download has ended for good. Runs on the stream's download thread; it must
 * not free the stream. */
typedef void (DOWNLOADPROC)(const void *buffer, DWORD length, void *user);

/* ==== functions ================================================================ */

/* Library version: upper 16 bits 0x0204. Never fails. */
BASSDEF(DWORD) BASS_GetVersion(void);

/* Opens the output device (see the device numbers above) at `freq` Hz, 32-bit
 * float stereo. Fails with BASS_ERROR_ALREADY when already initialised,
 * BASS_ERROR_ILLPARAM for an unknown device and BASS_ERROR_DRIVER when the
 * device does not open.
 * `win` and `clsid` are accepted and unused. Interface thread. */
BASSDEF(BOOL) BASS_Init(int device, DWORD freq, DWORD flags, void *win, const void *clsid);

/* Stops all output and frees every handle. Fails with BASS_ERROR_INIT when not
 * initialised. Must not be called from a callback. */
BASSDEF(BOOL) BASS_Free(void);

/* Sets/reads a BASS_CONFIG_* option. Unknown options: BASS_ERROR_ILLTYPE;
 * values out of range: BASS_ERROR_ILLPARAM. Callback-safe. */
BASSDEF(BOOL) BASS_SetConfig(DWORD option, DWORD value);
BASSDEF(DWORD) BASS_GetConfig(DWORD option);

/* Percentage of real time the mixing thread spends producing audio (decoding
 * excluded, DSP and effects included), smoothed over about a second. */
BASSDEF(float) BASS_GetCPU(void);

/* The calling thread's last-error code. */
BASSDEF(int) BASS_ErrorGetCode(void);

/* Why the calling thread's last call failed, in English, UTF-8: for BASS_Init
 * with BASS_ERROR_DRIVER, the reason of every output tried, for example
 * "PulseAudio: Connection refused; SDL (alsa): No such device". "" after a
 * call that succeeded. The text belongs to the library and stays valid until
 * the calling thread's next call into it; this call itself changes neither the
 * code nor the text. Callback-safe. */
BASSDEF(const char*) BASS_ErrorGetText(void);

/* A user stream fed by `proc` (see STREAMPROC); with proc NULL a dummy stream
 * that produces nothing, used to probe for BASS_SAMPLE_FLOAT support.
 * freq 1..384000, chans 1..8 (presented as 2). */
BASSDEF(HSTREAM) BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC *proc, void *user);

/* A stream from a file (mem FALSE: `file` is a UTF-8 path) or from memory (mem
 * TRUE: `file` points to `length` bytes, which must outlive the stream).
 * offset/length select part of a file (length 0: to its end). The format is
 * found from the content, never the name. Flags: BASS_SAMPLE_FLOAT,
 * BASS_SAMPLE_LOOP, BASS_STREAM_DECODE. */
BASSDEF(HSTREAM) BASS_StreamCreateFile(BOOL mem, const void *file, QWORD offset, QWORD length, DWORD flags);

/* A stream from an internet radio address: `url` is http:// or https://
 * (at most 2048 bytes, UTF-8). `offset` must be 0 (a live stream cannot
 * seek). Flags: BASS_SAMPLE_FLOAT, BASS_STREAM_DECODE, BASS_SAMPLE_LOOP
 * (accepted; a live stream never wraps). `proc` (may be NULL) sees the
 * downloaded audio (see DOWNLOADPROC).
 *
 * Blocks until the format is known and BASS_CONFIG_NET_PREBUF percent of
 * BASS_CONFIG_NET_BUFFER is downloaded, each address tried for at most
 * BASS_CONFIG_NET_TIMEOUT. With BASS_CONFIG_NET_PLAYLIST, a PLS, M3U, XSPF
 * or ASX playlist is read and its http/https entries tried in order
 * (nested at most 3 deep); redirects are followed up to 10.
 * Fails with 0 and:
 *   BASS_ERROR_ILLPARAM  url NULL, too long or not http/https; offset not 0
 *   BASS_ERROR_NETWORK   no connection could be made (refused, no route,
 *                        unknown host), or the server broke the protocol
 *                        (oversized headers, bad chunks, bad ICY metadata)
 *   BASS_ERROR_TIMEOUT   no answer, format or prebuffer within BASS_CONFIG_NET_TIMEOUT
 *   BASS_ERROR_FILEOPEN  an HTTP error status, or too many redirects
 *   BASS_ERROR_FILEFORM  the content is no MPEG audio or Ogg Vorbis (or a
 *                        playlist while BASS_CONFIG_NET_PLAYLIST is 0)
 *
 * Once made, the stream is like any other: positions count decoded bytes
 * since the start, the length is unknown. When the download falls behind
 * it is BASS_ACTIVE_STALLED and plays silence until data returns. When the
 * server closes or the data stops for BASS_CONFIG_NET_READTIMEOUT, it
 * reconnects (the same address, then the playlist's other entries; 6 tries,
 * 0.5 s doubling to 8 s apart) and plays on with its DSPs, effects and
 * syncs; after the last failed try it ends (BASS_SYNC_END). Interface
 * thread; BASS_StreamFree and BASS_Free cancel a pending call within 200 ms. */
BASSDEF(HSTREAM) BASS_StreamCreateURL(const char *url, DWORD offset, DWORD flags, DOWNLOADPROC *proc, void *user);

/* Frees a stream with its syncs, DSPs and effects. After it returns no
 * callback of that stream runs again. StreamFree(0) fails harmlessly. */
BASSDEF(BOOL) BASS_StreamFree(HSTREAM handle);

/* BASS_FILEPOS_CURRENT / BASS_FILEPOS_END of the source file, in bytes; for
 * a URL stream BASS_FILEPOS_CURRENT, _DOWNLOAD, _CONNECTED and _BUFFER (its
 * end is unknown: BASS_ERROR_NOTAVAIL). */
BASSDEF(QWORD) BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode);

/* Transport. Play with restart FALSE resumes where the channel was; TRUE
 * starts from the beginning. Stop halts and drops what is buffered, keeping
 * the position. Decoding channels cannot be played (BASS_ERROR_NOTAVAIL). */
BASSDEF(BOOL) BASS_ChannelPlay(DWORD handle, BOOL restart);
BASSDEF(BOOL) BASS_ChannelPause(DWORD handle);
BASSDEF(BOOL) BASS_ChannelStop(DWORD handle);
BASSDEF(DWORD) BASS_ChannelIsActive(DWORD handle);

BASSDEF(BOOL) BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO *info);
/* BASS_TAG_WAVEFORMAT: the WAVE file's WAVEFORMATEX as the file holds it; for
 * a BASS_CTYPE_STREAM_MF stream one that names its codec (wFormatTag 0x1610
 * AAC, 0x0160 / 0x0161 WMA 1 / 2, 0x0162 WMA Pro, 0x0163 WMA Lossless); NULL
 * for other sources. The pointer lives as long as the stream. BASS_TAG_OGG, _HTTP, _ICY, _META
 * (see the constants): NULL with BASS_ERROR_NOTAVAIL when the stream has none;
 * the pointer stays valid until that tag has changed twice more (a reconnect,
 * a new title) or the stream is freed. */
BASSDEF(const void *) BASS_ChannelGetTags(DWORD handle, DWORD tags);
/* The formats of a built-in plug-in, by the handle a channel's
 * BASS_CHANNELINFO.plugin gives: the module plug-in (every tracker format
 * libopenmpt reads) and the codec plug-in (FLAC, Ogg FLAC, Opus). The record
 * is constant and lives as long as the process; NULL with BASS_ERROR_HANDLE
 * for any other handle. Any thread. */
BASSDEF(const BASS_PLUGININFO *) BASS_PluginGetInfo(HPLUGIN handle);

/* Length and position in bytes (mode BASS_POS_BYTE). The position is what is
 * heard now. SetPosition is exact to the frame; the end itself is allowed.
 * Callback-safe. */
BASSDEF(QWORD) BASS_ChannelGetLength(DWORD handle, DWORD mode);
BASSDEF(QWORD) BASS_ChannelGetPosition(DWORD handle, DWORD mode);
BASSDEF(BOOL) BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode);
BASSDEF(double) BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);
/* Rounds down to a whole frame. */
BASSDEF(QWORD) BASS_ChannelSeconds2Bytes(DWORD handle, double pos);

/* BASS_ATTRIB_VOL 0..1, BASS_ATTRIB_PAN -1..+1; changes ramp without clicks.
 * Callback-safe. */
BASSDEF(BOOL) BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value);
BASSDEF(BOOL) BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float *value);

/* Decoding channel: the next `length` bytes of output (after DSP and effects),
 * returning how many were written; all bits set with BASS_ERROR_ENDED at the
 * end. BASS_DATA_FFT1024 on any channel: 512 floats (see the constant). */
BASSDEF(DWORD) BASS_ChannelGetData(DWORD handle, void *buffer, DWORD length);

/* Syncs: `type` BASS_SYNC_POS (param = byte position), BASS_SYNC_END or
 * BASS_SYNC_META, optionally | BASS_SYNC_MIXTIME | BASS_SYNC_ONETIME.
 * A META sync runs on the library's sync thread as the new metadata
 * arrives (MIXTIME or not); read it with BASS_ChannelGetTags. */
BASSDEF(HSYNC) BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC *proc, void *user);
BASSDEF(BOOL) BASS_ChannelRemoveSync(DWORD handle, HSYNC sync);

/* DSPs and effects share one chain per channel, higher priority first, ties
 * in the order set. After a Remove returns, its callback never runs again. */
BASSDEF(HDSP) BASS_ChannelSetDSP(DWORD handle, DSPPROC *proc, void *user, int priority);
BASSDEF(BOOL) BASS_ChannelRemoveDSP(DWORD handle, HDSP dsp);
BASSDEF(HFX) BASS_ChannelSetFX(DWORD handle, DWORD type, int priority);
BASSDEF(BOOL) BASS_ChannelRemoveFX(DWORD handle, HFX fx);
/* params points to the effect's record (BASS_DX8_PARAMEQ / BASS_DX8_REVERB).
 * SetParameters outside the ranges fails with BASS_ERROR_ILLPARAM and changes
 * nothing. Callback-safe. On a playing channel a new effect, a removed one or
 * new parameters are heard a few tens of milliseconds later: what the output
 * holds but has not played is rendered again through the changed chain and
 * faded in over a few milliseconds, positions and syncs unchanged. That holds
 * for a channel at the output's rate on an output that can replace queued
 * audio (PulseAudio), when no reverb on the channel is sounding (it would
 * take those frames into its tail twice); otherwise, and from a callback on
 * the mixing thread, the change is heard once the output has played what it
 * held. */
BASSDEF(BOOL) BASS_FXGetParameters(HFX handle, void *params);
BASSDEF(BOOL) BASS_FXSetParameters(HFX handle, const void *params);

#ifdef __cplusplus
}
#endif

#endif /* DRAVIUS_BASS_H */
