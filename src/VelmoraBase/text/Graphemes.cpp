#include "VelmoraBase/text/Graphemes.h"

#include "VelmoraBase/text/IcuString.h"

#include <unicode/brkiter.h>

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
    const icu::UnicodeString alias = icuAlias(text);
    iterator->setText(alias);
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
        if (!visit(qsizetype(end)))
            break;
    }
    // Leave no pointer into the caller's buffer behind.
    static const icu::UnicodeString kEmpty;
    iterator->setText(kEmpty);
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

} // namespace velmora
