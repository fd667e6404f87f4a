/*
 * Builds the find results in layers, from draft to displayed text to grapheme index to matches.
 * prepare() drops every layer when the draft differs, and matchRanges() then refills what is
 * missing, so a new query on the same draft reuses the text and the index.
 */
#include "VelmoraTrovik/workbench/LongSessionRawDraftProjection.h"

#include "VelmoraTrovik/markdown/VelmoraInlineMarkdown.h"

namespace velmora {

void LongSessionRawDraftProjection::prepare(const QString& markdown)
{
    if (m_markdown && *m_markdown == markdown)
        return;
    m_markdown = markdown;
    m_contentLength.reset();
    m_plainText.reset();
    m_index.reset();
    m_query.reset();
    m_matches.clear();
}

QList<LongSessionRawDraftProjection::Range> LongSessionRawDraftProjection::matchRanges(
    const QString& markdown, const QString& query)
{
    if (query.isEmpty())
        return {};
    prepare(markdown);
    if (m_query && *m_query == query)
        return m_matches;
    if (!m_plainText)
        m_plainText = VelmoraInlineMarkdown::displayText(markdown);
    m_query = query;
    m_matches.clear();
    ++m_searchCount;
    if (!m_plainText->isEmpty()) {
        // Each search resumes at the end of the previous hit, so hits never
        // overlap; positions are characters of the displayed text.
        if (!m_index)
            m_index.emplace(*m_plainText);
        const GraphemeIndex& text = *m_index;
        qsizetype cursor = 0;
        while (cursor < text.count()) {
            // Searching "aa" in "aaaa" gives 0 to 2, then 2 to 4, and the cursor at 4 ends the
            // loop. A hit of zero length would never move the cursor, so it ends the search too.
            const std::optional<GraphemeIndex::Range> hit = text.find(query, cursor);
            if (!hit || hit->count == 0)
                break;
            m_matches.append(Range { int(hit->start), int(hit->end()) });
            cursor = hit->end();
        }
    }
    return m_matches;
}

} // namespace velmora
