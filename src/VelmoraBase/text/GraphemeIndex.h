#pragma once

#include "VelmoraBase/text/TextRange.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <mutex>
#include <optional>

namespace velmora {

// One long text with its user-perceived characters (extended grapheme
// clusters) counted once, so that code that walks the text by character
// positions does not split it again at every step. Positions and counts here
// are in clusters unless a name says UTF-16; out-of-range positions are
// clamped to the text.
//
// Searching compares canonically equivalent text as equal (both sides put in
// composed form, NFC) and only finds occurrences that begin and end between
// clusters of the original text.
//
// The index is immutable; const use is safe from any thread.
class GraphemeIndex {
public:
    struct Range {
        qsizetype start = 0;
        qsizetype count = 0;

        qsizetype end() const { return start + count; }
        bool operator==(const Range&) const = default;
    };

    GraphemeIndex() : GraphemeIndex(QString()) { }
    explicit GraphemeIndex(QString text);
    ~GraphemeIndex();
    GraphemeIndex(GraphemeIndex&&) noexcept;
    GraphemeIndex& operator=(GraphemeIndex&&) noexcept;

    // The index of `text`. When `text` starts with the text of `base`, the
    // boundaries of `base` are kept and only its last cluster (which an
    // appended mark or joiner may extend) and the appended part are
    // segmented; otherwise the whole text is.
    static GraphemeIndex extending(GraphemeIndex&& base, QString text);

    const QString& text() const { return m_text; }
    // Number of clusters.
    qsizetype count() const { return m_boundaries.size() - 1; }
    bool isEmpty() const { return count() == 0; }

    // The UTF-16 offset where the cluster at `position` begins (the text's
    // length for position count()).
    qsizetype utf16Offset(qsizetype position) const;
    // The cluster that holds the UTF-16 unit at `offset` (count() at or past
    // the end); a boundary offset gives the cluster that begins there.
    qsizetype position(qsizetype utf16Offset) const;
    // Whether a UTF-16 offset falls between two clusters.
    bool isBoundary(qsizetype utf16Offset) const;

    // The UTF-16 span of a range of clusters.
    TextRange utf16Range(Range range) const;
    // The smallest range of clusters that covers a UTF-16 span.
    Range range(TextRange utf16) const;
    QString substring(Range range) const;
    QStringView view(Range range) const;

    // The first occurrence of `phrase` that begins at or after `from`, or
    // none. Occurrences may overlap: searching again from a hit's start + 1
    // finds the next one. A phrase that is empty in composed form is never
    // found.
    std::optional<Range> find(QStringView phrase, qsizetype from = 0) const;
    // Every occurrence from `from` on, overlapping ones included, in order.
    QList<Range> findAll(QStringView phrase, qsizetype from = 0) const;

private:
    struct Folded;
    const Folded& folded() const;
    qsizetype clamp(qsizetype position) const;

    QString m_text;
    // UTF-16 offset of every cluster boundary, 0 and the text's length included.
    QList<qsizetype> m_boundaries;
    // The composed form with its offset map, made at the first search.
    std::unique_ptr<std::once_flag> m_foldOnce;
    mutable std::unique_ptr<Folded> m_folded;
};

} // namespace velmora
