#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"

#include "VelmoraBase/text/GraphemeIndex.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The input of a cloud rolling step that has no prepared live input: the
// window's complete sentences numbered as source candidates (C1, C2, …) that
// the model cites by number, laid out after the background and the published
// cards. The answer's validation computes the same candidates again from the
// same window and boundary flag, so selection is a pure, deterministic
// function of the two. Also the check whether a window starts at a sentence
// boundary, which every rolling mode uses. Pure functions; any thread.
// Characters are user-perceived characters.
namespace velmora::LongSessionInsightService {

// One sentence the model may cite.
struct RollingSelectableSource {
    // 1 for the first offered candidate, then 2, 3, … in transcript order.
    qint64 id = 0;
    // A complete sentence of the window: trimmed, 6 to 160 characters,
    // ending with a sentence ender, found exactly once in the window.
    QString sourceQuote;

    bool operator==(const RollingSelectableSource&) const = default;
};

// A candidate costs its length plus this in the candidate budget.
inline constexpr qsizetype kCandidateCostOverhead = 16;
inline constexpr qsizetype kCandidateBudget = 2600;
// The whole model input.
inline constexpr qsizetype kRollingInputBudget = 3000;

// Whether a window at `startChar` begins a sentence: always at the start of
// the transcript; otherwise when the background, white space and line
// breaks at its end skipped, ends with a sentence ender. No background (or a
// blank one) after the start: no.
bool verifiedWindowStartBoundary(qint64 startChar, const std::optional<QString>& background);

// The trimmed stretches that end at a sentence ender, in text order; text
// after the last ender is no sentence yet. With `enforceSourceLength` only
// those of 6 to 160 characters that occur exactly once as a whole sentence.
QStringList completeSourceSentences(const GraphemeIndex& text, bool enforceSourceLength);
QStringList completeSourceSentences(const QString& text, bool enforceSourceLength);

// The window's unique complete sentences, a sentence at offset 0 only when
// the window starts at a boundary. When their costs exceed the budget, the
// oldest and the newest are taken alternately from both ends, each that
// still fits, and the middle is dropped.
QList<RollingSelectableSource> cloudSelectableSourceCandidates(
    const GraphemeIndex& window, bool windowStartsAtSourceBoundary);
QList<RollingSelectableSource> cloudSelectableSourceCandidates(
    const QString& window, bool windowStartsAtSourceBoundary);

// "[SELECTABLE_CANDIDATES]\n" and the lines "C<id>: <quote>", after the
// whole background ("[BACKGROUND_ONLY]") and the published context
// ("[PUBLISHED_CONTEXT_ONLY]"), each kept only when it fits the 3,000
// characters; sections are separated by one blank line and the candidate
// section is always present and last.
QString cloudRollingPromptTranscript(const GraphemeIndex& window, const std::optional<QString>& background,
    const std::optional<QList<LongSessionInsightItem>>& publishedItems, bool windowStartsAtSourceBoundary);
QString cloudRollingPromptTranscript(const QString& window, const std::optional<QString>& background,
    const std::optional<QList<LongSessionInsightItem>>& publishedItems, bool windowStartsAtSourceBoundary);

} // namespace velmora::LongSessionInsightService
