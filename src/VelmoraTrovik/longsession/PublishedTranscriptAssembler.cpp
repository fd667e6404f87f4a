/*
 * Joins recognised pieces into one running transcript. Each piece is cleaned first; then the last
 * character already published and the first one of the cleaned piece decide whether a space goes
 * between them. The cleaning has to come first, or the test would look at the piece's own leading
 * blanks.
 */
#include "VelmoraTrovik/longsession/PublishedTranscriptAssembler.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionRawFormatter.h"

namespace velmora {

namespace {

bool isASCIIAlphanumeric(char32_t c)
{
    return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

bool isClosingMark(char32_t c)
{
    switch (c) {
    case U'.':
    case U',':
    case U'!':
    case U'?':
    case U';':
    case U':':
    case U')':
    case U']':
    case U'}':
    case U'"':
    case U'\'':
        return true;
    default:
        return false;
    }
}

// The text must not be empty, since its last unit is read unchecked; needsEnglishBoundarySpace
// rules that out before it calls this or firstScalar. A surrogate pair is joined, so a character
// outside the BMP is judged as a whole.
char32_t lastScalar(QStringView text)
{
    const qsizetype n = text.size();
    if (n >= 2 && text[n - 1].isLowSurrogate() && text[n - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[n - 2], text[n - 1]);
    return text[n - 1].unicode();
}

char32_t firstScalar(QStringView text)
{
    if (text.size() >= 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[0], text[1]);
    return text[0].unicode();
}

} // namespace

bool PublishedTranscriptAssembler::needsEnglishBoundarySpace(QStringView committed, QStringView incoming)
{
    if (committed.isEmpty() || incoming.isEmpty())
        return false;
    const char32_t first = firstScalar(incoming);
    if (first > 0x7F || !isASCIIAlphanumeric(first))
        return false;
    // "ok." followed by "then" gets a space, while "好" followed by "then" gets none: 好 is neither
    // an ASCII letter or digit nor a closing mark.
    const char32_t last = lastScalar(committed);
    if (last <= 0x7F && isASCIIAlphanumeric(last))
        return true;
    return isClosingMark(last);
}

void PublishedTranscriptAssembler::appendPublishedPiece(const QString& piece, QString& transcript)
{
    // A recogniser's line break inside a piece is layout, not a word
    // boundary: it goes without a space in its place.
    const QString cleaned
        = LongSessionRawFormatter::losslessCore(TextTrimming::trimmedWhitespacesAndNewlines(piece));
    if (cleaned.isEmpty())
        return;
    if (needsEnglishBoundarySpace(transcript, cleaned))
        transcript += u' ';
    transcript += cleaned;
}

} // namespace velmora
