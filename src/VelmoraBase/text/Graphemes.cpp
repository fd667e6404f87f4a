#include "VelmoraBase/text/Graphemes.h"

#include "VelmoraBase/text/IcuString.h"

#include <unicode/brkiter.h>

#include <algorithm>
#include <memory>

namespace velmora {

namespace {

// Creating a break iterator loads rule data; one per thread is kept because
// an ICU iterator must not be shared between threads.
icu::BreakIterator* characterIterator()
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            created.reset();
        return created;
    }();
    return iterator.get();
}

// Calls `visit(end)` for the end of every cluster, in order, until it
// returns false.
template <class Visit> void forEachClusterEnd(QStringView text, Visit visit)
{
    if (text.isEmpty())
        return;
    // Most dictated text (Chinese, English, their punctuation) is made only of
    // units that are clusters of their own: no break iterator is needed.
    if (std::all_of(text.begin(), text.end(),
            [](QChar unit) { return Graphemes::isStandaloneUnit(unit.unicode()); })) {
        for (qsizetype i = 1; i <= text.size(); ++i) {
            if (!visit(i))
                return;
        }
        return;
    }
    icu::BreakIterator* iterator = characterIterator();
    if (!iterator) {
        // Without ICU data every code point stands alone.
        for (qsizetype i = 0; i < text.size();) {
            i += (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
            if (!visit(i))
                return;
        }
        return;
    }
    // ASCII needs no rule but that CR LF stays together: every other ASCII
    // unit followed by ASCII ends a cluster, and no rule looks back across
    // such a boundary. ICU reads only the stretches around other text, each
    // from a boundary to an ASCII unit after which one surely follows.
    static const icu::UnicodeString kEmpty;
    const auto isAscii = [&](qsizetype at) { return at >= text.size() || text[at].unicode() < 0x80; };
    qsizetype at = 0;
    while (at < text.size()) {
        if (isAscii(at) && isAscii(at + 1)) {
            const qsizetype end
                = text[at] == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n' ? at + 2 : at + 1;
            if (!visit(end))
                return;
            at = end;
            continue;
        }
        qsizetype stop = at + 1;
        while (stop < text.size() && !(isAscii(stop) && isAscii(stop + 1) && text[stop] != u'\r'))
            ++stop;
        const qsizetype stretchEnd = std::min(stop + 1, text.size());
        const icu::UnicodeString alias = icuAlias(text.sliced(at, stretchEnd - at));
        iterator->setText(alias);
        bool more = true;
        for (int32_t end = iterator->next(); more && end != icu::BreakIterator::DONE; end = iterator->next())
            more = visit(at + qsizetype(end));
        // Leave no pointer into the caller's buffer behind.
        iterator->setText(kEmpty);
        if (!more)
            return;
        at = stretchEnd;
    }
}

} // namespace

QList<TextRange> Graphemes::clusters(QStringView text)
{
    QList<TextRange> result;
    qsizetype start = 0;
    forEachClusterEnd(text, [&](qsizetype end) {
        result.append(TextRange::fromBounds(start, end));
        start = end;
        return true;
    });
    return result;
}

QList<qsizetype> Graphemes::boundaries(QStringView text)
{
    QList<qsizetype> result { 0 };
    forEachClusterEnd(text, [&](qsizetype end) {
        result.append(end);
        return true;
    });
    return result;
}

qsizetype Graphemes::count(QStringView text)
{
    qsizetype n = 0;
    forEachClusterEnd(text, [&](qsizetype) {
        ++n;
        return true;
    });
    return n;
}

bool Graphemes::isBoundary(QStringView text, qsizetype offset)
{
    if (offset < 0 || offset > text.size())
        return false;
    if (offset == 0 || offset == text.size())
        return true;
    bool found = false;
    forEachClusterEnd(text, [&](qsizetype end) {
        found = end == offset;
        return end < offset;
    });
    return found;
}

QString Graphemes::prefix(QStringView text, qsizetype count)
{
    if (count <= 0)
        return {};
    qsizetype seen = 0;
    qsizetype cut = text.size();
    forEachClusterEnd(text, [&](qsizetype end) {
        if (++seen == count) {
            cut = end;
            return false;
        }
        return true;
    });
    return text.first(cut).toString();
}

QString Graphemes::truncated(QStringView text, qsizetype maxCount, QStringView suffix)
{
    const qsizetype limit = qMax<qsizetype>(maxCount, 0);
    qsizetype seen = 0;
    qsizetype kept = 0; // UTF-16 length of the clusters kept
    bool cut = false;
    forEachClusterEnd(text, [&](qsizetype end) {
        if (seen == limit) {
            cut = true;
            return false;
        }
        ++seen;
        kept = end;
        return true;
    });
    if (!cut)
        return text.toString();
    return text.first(kept).toString() + suffix.toString();
}

namespace {

bool isParagraphBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2029);
}

TextRange clamped(QStringView text, TextRange range)
{
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, text.size());
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, text.size());
    return TextRange::fromBounds(start, end);
}

} // namespace

TextRange Graphemes::paragraphRange(QStringView text, TextRange range)
{
    range = clamped(text, range);
    const qsizetype size = text.size();
    qsizetype start = range.location;
    while (start > 0) {
        const QChar before = text[start - 1];
        if (!isParagraphBreak(before))
            --start;
        else if (before == u'\r' && start < size && text[start] == u'\n')
            --start; // inside a CR LF pair: the pair closes this paragraph
        else
            break;
    }
    qsizetype end = range.length > 0 ? range.end() - 1 : range.location;
    while (end < size && !isParagraphBreak(text[end]))
        ++end;
    if (end < size)
        end += (text[end] == u'\r' && end + 1 < size && text[end + 1] == u'\n') ? 2 : 1;
    return TextRange::fromBounds(start, end);
}

TextRange Graphemes::wholeClusters(QStringView text, TextRange range)
{
    range = clamped(text, range);
    qsizetype start = range.location;
    qsizetype end = range.end();
    qsizetype before = 0;
    qsizetype after = text.size();
    forEachClusterEnd(text, [&](qsizetype clusterEnd) {
        if (clusterEnd <= start)
            before = clusterEnd;
        if (clusterEnd >= end) {
            after = clusterEnd;
            return false;
        }
        return true;
    });
    return TextRange::fromBounds(std::min(before, start), std::max(after, end));
}

} // namespace velmora
