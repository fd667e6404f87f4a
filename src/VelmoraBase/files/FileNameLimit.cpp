/*
 * Measures text by its UTF-8 size and cuts it between graphemes. cappedFileName sets aside the
 * suffix's bytes and lets capped trim the stem to the rest, with utf8Length doing the counting.
 */
#include "VelmoraBase/files/FileNameLimit.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace velmora {

int FileNameLimit::utf8Length(const QString& text)
{
    int bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size()
            && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            // A surrogate pair is one character of four bytes, so the low half is skipped here and
            // not counted again.
            bytes += 4;
            ++i;
        } else {
            // Other BMP characters, and lone surrogates, which encode as U+FFFD.
            bytes += 3;
        }
    }
    return bytes;
}

QString FileNameLimit::capped(const QString& text, int maxBytes)
{
    if (maxBytes <= 0)
        return QString();
    if (utf8Length(text) <= maxBytes)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    int keptBytes = 0;
    for (qsizetype next = finder.toNextBoundary(); next >= 0; next = finder.toNextBoundary()) {
        const int clusterBytes = utf8Length(text.sliced(kept, next - kept));
        // A cluster goes in whole or not at all: "a" and a four-byte emoji under a limit of 4
        // leave only "a".
        if (keptBytes + clusterBytes > maxBytes)
            break;
        keptBytes += clusterBytes;
        kept = next;
    }
    return text.left(kept);
}

QString FileNameLimit::cappedFileName(const QString& stem, const QString& suffix, int maxBytes)
{
    const int suffixBytes = utf8Length(suffix);
    if (suffixBytes >= maxBytes)
        return capped(stem + suffix, maxBytes);
    // With ".md" and 255 bytes the stem gets 252, which is 84 Chinese characters of three bytes.
    return capped(stem, maxBytes - suffixBytes) + suffix;
}

} // namespace velmora
