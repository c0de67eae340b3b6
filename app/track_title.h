// The title of what a channel plays, as the desktop's media controls show
// it: a radio stream's current ICY title ("StreamTitle='...';"), else the
// TITLE of its Vorbis comments; empty when the source names none.
// Interface thread.
#pragma once

#include "audio/bass.h"

#include <QString>

QString TrackTitle(DWORD channel);

// The parsers, for the tags as the library hands them out. Null gives "".
// ICY metadata: the StreamTitle value, decoded as UTF-8 when it is valid
// UTF-8, else as Windows-1251 (stations of the Cyrillic world send that).
QString TitleOfIcyMetadata(const char* meta);
// Vorbis comments: a list of "KEY=value" strings ending with an empty one;
// the first TITLE, the key in any case, decoded as UTF-8.
QString TitleOfVorbisComments(const char* comments);
