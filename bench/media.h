// The benchmark's media: ten minutes of a music-like stereo signal (chords
// and a bass line under a tremolo, with pink noise for a dense spectrum) in
// each format a row needs, made on first use with sox, lame and oggenc and
// kept in the build directory (never committed). Also a two-hour VBR MP3
// without a Xing header, for the open and seek row.
//
// Thread: the benchmark's main thread.
#pragma once

#include <string>
#include <vector>

namespace dravius::bench {

constexpr int kMediaSeconds = 600;
constexpr int kLongSeconds = 7200;

// A file a row may ask for by its key: how it is made from the 44.1 kHz or
// the 48 kHz master WAVE. Adding a format is adding a line to the list in
// media.cpp.
struct MediaKind {
    std::string key;          // "mp3-cbr", ...
    std::string label;        // "MP3 192 kbps, 44.1 kHz"
    std::string extension;    // ".mp3"
    int rate;                 // the master it is made from: 44100 or 48000
    // The encoder's argv; "{in}" and "{out}" are the master and the file.
    // Empty: the master itself.
    std::vector<std::string> encode;
};
const std::vector<MediaKind>& mediaKinds();
const MediaKind& mediaKind(const std::string& key);

class Media {
public:
    explicit Media(std::string dir);
    // The file of `key`, made first when it is not there yet (and its master
    // with it); empty, with the reason in why(), when it cannot be made.
    std::string path(const std::string& key);
    // The two-hour VBR MP3 without a Xing (or Info) header: the 10-minute
    // VBR file twelve times over, its first frame (which holds the header)
    // dropped from each copy.
    std::string longMp3();
    const std::string& why() const { return why_; }

private:
    std::string master(int rate);
    std::string dir_;
    std::string why_;
};

}  // namespace dravius::bench
