#pragma once

#include "VelmoraBase/text/GraphemeIndex.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QList>
#include <QString>

#include <optional>

namespace velmora {

// The displayed form of the raw draft, kept for its character count and for
// find: the draft is parsed, and its displayed text indexed, at most once per
// version however often matches are asked for, and the matches of one query
// are kept until the draft or the query changes. One per workbench. Main
// thread only.
class LongSessionRawDraftProjection final {
public:
    using Range = LongSessionWorkbenchState::IntRange;

    // Keeps the cache when `markdown` is the draft it describes; otherwise
    // starts over for it.
    void prepare(const QString& markdown);
    // Non-overlapping occurrences of `query` in the displayed text of
    // `markdown`, as half-open ranges of characters (grapheme clusters);
    // none for an empty query, which leaves the cache alone.
    QList<Range> matchRanges(const QString& markdown, const QString& query);

    const std::optional<QString>& markdown() const { return m_markdown; }
    const std::optional<qsizetype>& contentLength() const { return m_contentLength; }
    void setContentLength(qsizetype length) { m_contentLength = length; }
    const std::optional<QString>& plainText() const { return m_plainText; }
    const std::optional<QString>& query() const { return m_query; }
    const QList<Range>& matches() const { return m_matches; }
    // How many times a search ran (each search walks the whole text).
    int searchCount() const { return m_searchCount; }

private:
    std::optional<QString> m_markdown;
    std::optional<qsizetype> m_contentLength;
    std::optional<QString> m_plainText;
    // The displayed text's characters, segmented and folded once.
    std::optional<GraphemeIndex> m_index;
    std::optional<QString> m_query;
    QList<Range> m_matches;
    int m_searchCount = 0;
};

} // namespace velmora
