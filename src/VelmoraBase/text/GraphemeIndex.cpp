#include "VelmoraBase/text/GraphemeIndex.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextFolding.h"

#include <algorithm>

namespace velmora {

struct GraphemeIndex::Folded {
    FoldedText text;
};

GraphemeIndex::GraphemeIndex(QString text)
    : m_text(std::move(text))
    , m_boundaries(Graphemes::boundaries(m_text))
    , m_foldOnce(std::make_unique<std::once_flag>())
{
}

GraphemeIndex GraphemeIndex::extending(GraphemeIndex&& base, QString text)
{
    if (base.isEmpty() || !text.startsWith(base.m_text))
        return GraphemeIndex(std::move(text));
    if (text.size() == base.m_text.size()) {
        base.m_text = std::move(text);
        return std::move(base);
    }
    // Boundaries inside the old text depend only on what comes before them
    // and the unit right after, which is unchanged; the old end may vanish.
    QList<qsizetype> boundaries = std::move(base.m_boundaries);
    boundaries.removeLast();
    const qsizetype restart = boundaries.takeLast();
    const QList<qsizetype> tail = Graphemes::boundaries(QStringView(text).sliced(restart));
    boundaries.reserve(boundaries.size() + tail.size());
    for (const qsizetype offset : tail)
        boundaries.append(restart + offset);
    GraphemeIndex index;
    index.m_text = std::move(text);
    index.m_boundaries = std::move(boundaries);
    return index;
}

GraphemeIndex::~GraphemeIndex() = default;
GraphemeIndex::GraphemeIndex(GraphemeIndex&&) noexcept = default;
GraphemeIndex& GraphemeIndex::operator=(GraphemeIndex&&) noexcept = default;

qsizetype GraphemeIndex::clamp(qsizetype position) const
{
    return std::clamp<qsizetype>(position, 0, count());
}

qsizetype GraphemeIndex::utf16Offset(qsizetype position) const
{
    return m_boundaries[clamp(position)];
}

qsizetype GraphemeIndex::position(qsizetype utf16Offset) const
{
    if (utf16Offset <= 0)
        return 0;
    if (utf16Offset >= m_text.size())
        return count();
    // The last boundary at or before the offset starts its cluster.
    const auto after = std::upper_bound(m_boundaries.cbegin(), m_boundaries.cend(), utf16Offset);
    return (after - m_boundaries.cbegin()) - 1;
}

bool GraphemeIndex::isBoundary(qsizetype utf16Offset) const
{
    return std::binary_search(m_boundaries.cbegin(), m_boundaries.cend(), utf16Offset);
}

TextRange GraphemeIndex::utf16Range(Range range) const
{
    const qsizetype start = clamp(range.start);
    const qsizetype end = clamp(start + std::max<qsizetype>(range.count, 0));
    return TextRange::fromBounds(m_boundaries[start], m_boundaries[end]);
}

GraphemeIndex::Range GraphemeIndex::range(TextRange utf16) const
{
    const qsizetype start = position(utf16.location);
    if (utf16.length <= 0)
        return { start, 0 };
    // The cluster that holds the last unit, plus one.
    const qsizetype end = std::min(position(utf16.end() - 1) + 1, count());
    return { start, end - start };
}

QString GraphemeIndex::substring(Range range) const
{
    return view(range).toString();
}

QStringView GraphemeIndex::view(Range range) const
{
    const TextRange span = utf16Range(range);
    return QStringView(m_text).mid(span.location, span.length);
}

const GraphemeIndex::Folded& GraphemeIndex::folded() const
{
    std::call_once(*m_foldOnce, [this] {
        m_folded = std::make_unique<Folded>(Folded { TextFolding::fold(m_text, FoldOption::composed) });
    });
    return *m_folded;
}

std::optional<GraphemeIndex::Range> GraphemeIndex::find(QStringView phrase, qsizetype from) const
{
    if (from < 0)
        from = 0;
    if (from >= count())
        return std::nullopt;
    const QString needle = TextFolding::folded(phrase, FoldOption::composed);
    if (needle.isEmpty())
        return std::nullopt;
    const FoldedText& text = folded().text;
    // The first unit of the composed text that comes from at or after the
    // cluster `from`; origins rise with the original offsets.
    const qsizetype startOffset = m_boundaries[from];
    const auto firstUnit = std::lower_bound(text.origins.cbegin(), text.origins.cend(), startOffset,
        [](const TextRange& origin, qsizetype offset) { return origin.location < offset; });
    qsizetype at = firstUnit - text.origins.cbegin();
    while (true) {
        at = text.text.indexOf(needle, at);
        if (at < 0)
            return std::nullopt;
        const TextRange source = text.sourceRange({ at, needle.size() });
        // A match that starts or ends inside a cluster of the original (a
        // base letter without the mark it carries) is no match.
        if (source.location >= startOffset && isBoundary(source.location) && isBoundary(source.end()))
            return range(source);
        ++at;
    }
}

QList<GraphemeIndex::Range> GraphemeIndex::findAll(QStringView phrase, qsizetype from) const
{
    QList<Range> hits;
    while (const std::optional<Range> hit = find(phrase, from)) {
        hits.append(*hit);
        from = hit->start + 1;
    }
    return hits;
}

} // namespace velmora
