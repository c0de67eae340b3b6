/*
 * Asks the audio library for a channel's ICY tags, then for its Vorbis comments if the first
 * parser returned an empty string, and turns the raw bytes into trimmed text.
 */
#include "track_title.h"

#include <QStringDecoder>

#include <cstring>

namespace {

QString decodeStationText(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end count as an error, so truncated text also goes
    // to the fallbacks.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder cyrillic("windows-1251");
    if (cyrillic.isValid())
        return cyrillic(bytes);
    return QString::fromLatin1(bytes);
}

}  // namespace

QString TitleOfIcyMetadata(const char* meta)
{
    if (!meta)
        return {};
    const QByteArrayView all(meta);
    static constexpr QByteArrayView key("StreamTitle='");
    const qsizetype start = all.indexOf(key);
    if (start < 0)
        return {};
    const QByteArrayView rest = all.sliced(start + key.size());
    // The value ends at "';" (it may hold a quote itself), or at the end of
    // the block when the station leaves the closing out.
    qsizetype end = rest.indexOf(QByteArrayView("';"));
    // Without "';" a lone final quote is still dropped: "Abc'" has size 4, so end is 3.
    if (end < 0)
        end = rest.endsWith('\'') ? rest.size() - 1 : rest.size();
    return decodeStationText(rest.first(end)).trimmed();
}

QString TitleOfVorbisComments(const char* comments)
{
    if (!comments)
        return {};
    // Steps over each string's terminating zero; the empty string ends the loop.
    for (const char* entry = comments; *entry; entry += std::strlen(entry) + 1) {
        const char* equals = std::strchr(entry, '=');
        // The length test keeps out longer keys such as TITLESORT.
        if (equals && equals - entry == 5 && qstrnicmp(entry, "TITLE", 5) == 0)
            return QString::fromUtf8(equals + 1).trimmed();
    }
    return {};
}

QString TrackTitle(DWORD channel)
{
    const QString icy = TitleOfIcyMetadata(static_cast<const char*>(BASS_ChannelGetTags(channel, BASS_TAG_META)));
    if (!icy.isEmpty())
        return icy;
    return TitleOfVorbisComments(static_cast<const char*>(BASS_ChannelGetTags(channel, BASS_TAG_OGG)));
}
