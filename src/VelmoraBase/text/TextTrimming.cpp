/*
 * Trims, tests and splits text by white space. The three trims share one template that narrows a
 * pair of indices from both ends and copies what is left once; they differ only in the test they
 * pass in. Splitting goes by the Unicode White_Space property instead of the trim sets, with a
 * shortcut for pure ASCII text.
 */
#include "VelmoraBase/text/TextTrimming.h"

#include "VelmoraBase/text/UnicodeProperties.h"

#include <algorithm>
#include <utility>

#include <unicode/uchar.h>

namespace velmora {

namespace {

// Neither set holds an astral character, so the text is walked by UTF-16
// unit; a surrogate is never trimmed.
template <class Test> QString trimmed(QStringView text, Test test)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && test(char32_t(text[start].unicode())))
        ++start;
    // Stops at the start found above, so a text of nothing but trimmed units ends as an empty
    // slice and the indices never cross.
    while (end > start && test(char32_t(text[end - 1].unicode())))
        --end;
    return text.sliced(start, end - start).toString();
}

} // namespace

bool TextTrimming::isWhitespace(char32_t c)
{
    return c == U'\t' || (U_GET_GC_MASK(UChar32(c)) & U_GC_ZS_MASK);
}

bool TextTrimming::isWhitespaceOrNewline(char32_t c)
{
    // These are control characters in Unicode's categories, so the separator mask below would miss
    // them.
    if (c == U'\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85)
        return true;
    return U_GET_GC_MASK(UChar32(c)) & U_GC_Z_MASK;
}

QString TextTrimming::trimmedSpacesAndTabs(QStringView text)
{
    return trimmed(text, isSpaceOrTab);
}

QString TextTrimming::trimmedWhitespaces(QStringView text)
{
    return trimmed(text, isWhitespace);
}

QString TextTrimming::trimmedWhitespacesAndNewlines(QStringView text)
{
    return trimmed(text, isWhitespaceOrNewline);
}

bool TextTrimming::isBlank(QStringView text)
{
    for (const QChar unit : text) {
        if (!isWhitespaceOrNewline(unit.unicode()))
            return false;
    }
    // An empty text gets here too and counts as blank.
    return true;
}

QStringList TextTrimming::splitAtWhiteSpace(QStringView text)
{
    QStringList pieces;
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        // The only ASCII White_Space characters are U+0009–U+000D and the space.
        qsizetype start = -1;
        // Runs one step past the last unit: the end counts as a space, which closes a run still
        // open there, and is tested first so that text[i] is not read. For "a  b" the pieces are
        // added at i = 1 and i = 4; the second space finds no open run and adds nothing.
        for (qsizetype i = 0; i <= text.size(); ++i) {
            const bool space = i == text.size() || (text[i].unicode() >= 0x09 && text[i].unicode() <= 0x0D)
                || text[i] == u' ';
            if (space && start >= 0) {
                pieces.append(text.mid(start, i - start).toString());
                start = -1;
            } else if (!space && start < 0) {
                start = i;
            }
        }
        return pieces;
    }
    QString current;
    UnicodeProperties::forEachScalar(text, [&](char32_t c) {
        if (UnicodeProperties::isWhiteSpace(c)) {
            if (!current.isEmpty())
                pieces.append(std::exchange(current, QString()));
        } else {
            current.append(QString::fromUcs4(&c, 1));
        }
        return true;
    });
    // A text that doesn't end in white space still has its last run pending.
    if (!current.isEmpty())
        pieces.append(current);
    return pieces;
}

} // namespace velmora
