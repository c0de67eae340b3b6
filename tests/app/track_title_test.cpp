// The title the desktop's media controls show, from the tags the library
// hands out: a radio's ICY metadata block, an Ogg stream's Vorbis comments.
#include "track_title.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test walks a table of raw tag bytes and expected titles, hands every row to one conversion
// function and compares the result as UTF-8, so a new case is just a new row. SCOPED_TRACE puts
// the row's name into a failure message. The null pointer is checked after each loop, since a
// std::string row cannot hold one.
TEST(TrackTitle, IcyMetadata)
{
    struct Case {
        const char* name;
        std::string meta;
        const char* title;  // UTF-8
    };
    // A quote inside the title does not end it: in Don't the next character is t, not a semicolon.
    // The bytes of the last row are not valid UTF-8 (0xCA needs a continuation byte after it), so
    // they must be read as Windows-1251.
    const Case cases[] = {
        {"title and url", "StreamTitle='Artist - Song';StreamUrl='http://x/';", "Artist - Song"},
        {"title last", "StreamUrl='';StreamTitle='Song';", "Song"},
        {"a quote inside", "StreamTitle='Don't Stop';", "Don't Stop"},
        {"a semicolon inside", "StreamTitle='A; B';", "A; B"},
        {"no closing", "StreamTitle='Cut off", "Cut off"},
        {"closing quote, no semicolon", "StreamTitle='Cut'", "Cut"},
        {"empty", "StreamTitle='';", ""},
        {"blank", "StreamTitle='   ';", ""},
        {"no title", "StreamUrl='http://x/';", ""},
        {"nothing", "", ""},
        {"UTF-8", "StreamTitle='Кино - Группа крови';", "Кино - Группа крови"},
        {"Windows-1251", "StreamTitle='\xca\xe8\xed\xee';", "Кино"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TitleOfIcyMetadata(c.meta.c_str()).toStdString(), c.title);
    }
    EXPECT_TRUE(TitleOfIcyMetadata(nullptr).isEmpty());
}

TEST(TrackTitle, VorbisComments)
{
    struct Case {
        const char* name;
        std::string list;  // NUL-separated, as the library lists them
        const char* title;
    };
    using namespace std::string_literals;
    // The s suffix keeps the embedded NULs, where a plain literal would be cut at the first. An
    // empty entry ends each list.
    const Case cases[] = {
        {"title among others", "ARTIST=Someone\0TITLE=Ёлка\0DATE=1999\0\0"s, "Ёлка"},
        {"key in any case", "title=Song\0\0"s, "Song"},
        {"the first of two", "TITLE=One\0TITLE=Two\0\0"s, "One"},
        {"a longer key is not it", "TITLES=No\0SUBTITLE=No\0\0"s, ""},
        {"an equals sign in the value", "TITLE=a=b\0\0"s, "a=b"},
        {"no title", "ARTIST=Someone\0\0"s, ""},
        {"empty list", "\0\0"s, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TitleOfVorbisComments(c.list.c_str()).toStdString(), c.title);
    }
    EXPECT_TRUE(TitleOfVorbisComments(nullptr).isEmpty());
}

}  // namespace
