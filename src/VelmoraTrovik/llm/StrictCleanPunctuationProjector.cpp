/*
 * Carries punctuation, spacing and line breaks from a rewritten candidate back onto the source
 * while keeping the source's own characters. Both texts are split into anchors, the characters
 * that carry content, and the boundaries between them; a diff then pairs the anchors. Where enough
 * neighbouring anchors line up, the candidate's boundary is normalised and merged into the
 * source's, and the text is rebuilt from source anchors. A candidate that aligns too poorly leaves
 * the source untouched.
 */
#include "VelmoraTrovik/llm/StrictCleanPunctuationProjector.h"

#include "VelmoraBase/compare/Diff.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace velmora {

namespace {

// Must hold for both texts: with 8 source anchors all aligned inside a 12-anchor candidate, the
// shares are 1.0 and 0.67, so the candidate is refused.
constexpr double kMinimumAlignedShare = 0.75;
constexpr qsizetype kInteriorWindow = 4;
constexpr qsizetype kTrailingWindow = 3;

bool isOneOf(const QString& c, QStringView set)
{
    // A cluster longer than one UTF-16 unit, such as a mark with a combining character, never
    // matches and so ends up as an anchor.
    return c.size() == 1 && set.contains(c[0]);
}

bool isEditablePunctuation(const QString& c)
{
    return isOneOf(c, u",\uFF0C\u3001.\u3002;\uFF1B:\uFF1A?\uFF1F!\uFF01");
}

bool isForcePunctuation(const QString& c)
{
    return isOneOf(c, u"?\uFF1F!\uFF01");
}

bool isSentenceTerminal(const QString& c)
{
    return isOneOf(c, u".\u3002?\uFF1F!\uFF01");
}

bool isLineBreak(const QString& c)
{
    // CR LF forms a single grapheme cluster, so it has to be matched as a pair and counts as one
    // break.
    return c == u"\n" || c == u"\r" || c == u"\r\n";
}

bool isWhitespace(const QString& c)
{
    return !c.isEmpty() && UnicodeProperties::consistsOfScalars(c, &UnicodeProperties::isWhiteSpace);
}

QStringList characters(const QString& text)
{
    QStringList result;
    const auto clusters = Graphemes::clusters(text);
    result.reserve(clusters.size());
    for (const TextRange& range : clusters)
        result.append(text.mid(range.location, range.length));
    return result;
}

// boundaries[k] stands before anchors[k] and the last entry follows the final anchor. "Hi, you"
// gives five anchors and six boundaries, with ", " at index 2.
struct Document {
    QStringList anchors;
    QStringList boundaries; // anchors.size() + 1
};

Document split(const QString& text)
{
    Document document;
    QString boundary;
    for (const QString& c : characters(Normalization::nfc(text))) {
        if (isWhitespace(c) || isEditablePunctuation(c)) {
            boundary += c;
        } else {
            document.boundaries.append(boundary);
            boundary.clear();
            document.anchors.append(c);
        }
    }
    // Appended even when empty, which keeps one boundary more than anchors for text that is empty
    // or ends in an anchor.
    document.boundaries.append(boundary);
    return document;
}

// For each candidate anchor the index of its source anchor, from the
// shortest edit script between the two anchor sequences.
std::vector<std::optional<qsizetype>> candidateToSourceMapping(
    const QStringList& source, const QStringList& candidate)
{
    // Candidate anchors outside an equal run stay unset, which later breaks any support run
    // crossing them.
    std::vector<std::optional<qsizetype>> mapping(static_cast<size_t>(candidate.size()));
    for (const DiffRun& run : Diff::compute(source, candidate)) {
        if (run.kind != DiffRun::Kind::equal)
            continue;
        for (qsizetype k = 0; k < run.oldCount; ++k)
            mapping[static_cast<size_t>(run.newStart + k)] = run.oldStart + k;
    }
    return mapping;
}

// Collapses spaces to one, drops spaces next to a line break and keeps at most two breaks in a
// row: " ,  \n\n\n " becomes " ,\n\n". Question and exclamation marks are skipped unless
// allowNewForce is set.
QString normalizedBoundary(const QString& boundary, bool allowNewForce)
{
    QString out;
    bool pendingSpace = false;
    int newlines = 0;
    for (const QString& c : characters(boundary)) {
        if (isLineBreak(c)) {
            pendingSpace = false;
            if (newlines < 2) {
                out += u'\n';
                ++newlines;
            }
        } else if (isWhitespace(c)) {
            pendingSpace = true;
        } else if (isEditablePunctuation(c)) {
            if (!allowNewForce && isForcePunctuation(c))
                continue;
            if (pendingSpace && !out.endsWith(u'\n'))
                out += u' ';
            pendingSpace = false;
            out += c;
            // Breaks are counted afresh after a mark, whereas spaces between breaks do not reset
            // the count.
            newlines = 0;
        }
    }
    if (pendingSpace && !out.endsWith(u'\n'))
        out += u' ';
    return out;
}

qsizetype punctuationCount(const QString& boundary)
{
    const QStringList list = characters(boundary);
    return std::ranges::count_if(list, isEditablePunctuation);
}

QString merge(const QString& sourceBoundary, const QString& candidateBoundary)
{
    // Punctuation already in the source wins outright, so the candidate can fill a bare gap but
    // not replace a mark.
    if (std::ranges::any_of(characters(sourceBoundary), isEditablePunctuation))
        return sourceBoundary;
    if (sourceBoundary.contains(u'\n')) {
        if (candidateBoundary.contains(u'\n'))
            return candidateBoundary;
        // The source's line break survives a candidate that has none: "\n" merged with ", " gives
        // ",\n".
        QString marks;
        for (const QString& c : characters(candidateBoundary)) {
            if (!isWhitespace(c))
                marks += c;
        }
        return marks + sourceBoundary;
    }
    return candidateBoundary;
}

QString rebuild(const QStringList& anchors, const QStringList& boundaries)
{
    QString text = boundaries.front();
    for (qsizetype k = 0; k < anchors.size(); ++k)
        text += anchors[k] + boundaries[k + 1];
    return text;
}

} // namespace

StrictCleanPunctuationProjector::Result StrictCleanPunctuationProjector::project(
    const QString& source, const QString& candidate)
{
    Result result;
    // Set first so that each early return hands back the source exactly as it came, without NFC
    // normalisation.
    result.text = source;
    const Document sourceDocument = split(source);
    const Document candidateDocument = split(candidate);
    const qsizetype n = sourceDocument.anchors.size();
    const qsizetype m = candidateDocument.anchors.size();
    if (n == 0 || m == 0)
        return result;

    const auto mapping = candidateToSourceMapping(sourceDocument.anchors, candidateDocument.anchors);
    result.alignedAnchorCount
        = std::ranges::count_if(mapping, [](const auto& index) { return index.has_value(); });
    // A rewrite that changed too much says nothing about where the source's
    // sentences end.
    const double aligned = static_cast<double>(result.alignedAnchorCount);
    if (aligned / static_cast<double>(n) < kMinimumAlignedShare
        || aligned / static_cast<double>(m) < kMinimumAlignedShare)
        return result;

    // One sentence terminal anywhere in the source bars new question and exclamation marks
    // throughout; other marks can still be transferred.
    const bool allowNewForce
        = !std::ranges::any_of(characters(Normalization::nfc(source)), isSentenceTerminal);
    const auto at = [&](qsizetype j) { return mapping[static_cast<size_t>(j)]; };
    QStringList boundaries = sourceDocument.boundaries;

    const auto transfer = [&](qsizetype sourceBoundaryIndex, const QString& candidateBoundary) {
        const QString normalized = normalizedBoundary(candidateBoundary, allowNewForce);
        // An empty candidate boundary carries no evidence, so it never deletes the source's
        // spacing.
        if (normalized.isEmpty())
            return;
        const QString merged = merge(boundaries[sourceBoundaryIndex], normalized);
        if (merged == boundaries[sourceBoundaryIndex])
            return;
        boundaries[sourceBoundaryIndex] = merged;
        ++result.transferredBoundaryCount;
        result.transferredPunctuationCount += punctuationCount(normalized);
    };
    // Aligned neighbours left of the gap after candidate anchor j, counting j.
    const auto leftSupport = [&](qsizetype j, qsizetype window) {
        qsizetype count = 1;
        for (qsizetype k = j - 1; k >= 0 && k >= j - 3 && count < window; --k) {
            // The run ends at an unaligned anchor or at a jump in source positions, since either
            // means the texts differ there.
            if (!at(k) || *at(k) != *at(k + 1) - 1)
                break;
            ++count;
        }
        return count;
    };

    for (qsizetype j = 0; j + 1 < m; ++j) {
        // Both sides of the gap must be adjacent in the source too, otherwise the candidate's
        // boundary has no single matching place.
        if (!at(j) || !at(j + 1) || *at(j + 1) != *at(j) + 1)
            continue;
        // Texts shorter than the window would never reach it, so it shrinks to the smaller anchor
        // count.
        const qsizetype window = std::min({ kInteriorWindow, n, m });
        qsizetype support = leftSupport(j, window) + 1;
        for (qsizetype k = j + 2; k < m && k <= j + 4 && support < window; ++k) {
            if (!at(k) || *at(k) != *at(k - 1) + 1)
                break;
            ++support;
        }
        // For source "abcd" and candidate "ab,cd", the gap after b has two anchors on the left and
        // two on the right, reaching 4, so the comma goes to source boundary 2. The boundary
        // before the first anchor is never transferred.
        if (support >= window)
            transfer(*at(j) + 1, candidateDocument.boundaries[j + 1]);
    }
    // The end has neighbours on one side alone, so it needs both final anchors paired and a
    // shorter run leading up to them.
    if (at(m - 1) == n - 1) {
        const qsizetype window = std::min({ kTrailingWindow, n, m });
        if (leftSupport(m - 1, window) >= window)
            transfer(n, candidateDocument.boundaries[m]);
    }

    result.text = rebuild(sourceDocument.anchors, boundaries);
    // The count is checked as well because rebuilding from NFC anchors can alter the text without
    // any boundary having been transferred.
    result.applied = result.transferredBoundaryCount > 0 && result.text != source;
    return result;
}

} // namespace velmora
