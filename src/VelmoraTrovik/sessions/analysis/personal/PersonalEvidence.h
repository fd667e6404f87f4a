#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionMeetingCandidate.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingAnswerReaders.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisWindow.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionSourceSegmenter.h"

#include "VelmoraBase/core/Error.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <expected>

// What the cloud personal extraction and its fidelity review read and check:
// the extraction text of one window, the evidence rules every personal card
// must keep, the review input of a batch of cards and the application of a
// review answer. Pure functions; any thread. Rejections are
// PersonalFidelityValidationError values.
#include <QHash>
#include <vector>
namespace velmora::PostMeetingAnalysis {

using Candidates = QList<LongSessionMeetingCandidate>;

// Every extraction, frame and review input stays within this many
// characters.
inline constexpr qint64 kPersonalInputBudget = 6000;

struct PersonalEvidenceInput {
    QString input;
    // The window's core ids, in window order.
    QStringList coreSourceIDs;
    // Always empty; the caller allows the union of both lists.
    QStringList supportSourceIDs;

    bool operator==(const PersonalEvidenceInput&) const = default;
};

// The record context, the frame block and the window's core units as a
// "[CORE_SOURCE_UNITS]" block, the empty ones left out, separated by blank
// lines. "missing-core-source" when the window has no core id or one has no
// unit; StructureError inputTruncated beyond `characterLimit` characters.
Result<PersonalEvidenceInput> personalExtractionEvidence(const LongSessionAnalysisWindow& window,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID, const QString& recordContext,
    const QString& sourceFrame, qint64 characterLimit);

// The cards, each with `firstSourceStartChar` set from its core units, when
// every card cites allowed units that exist, at least one of them core, and
// each detail cites some of the card's units; else
// "invalid-or-support-only-evidence:" + the first failing card's id.
std::expected<Candidates, PersonalFidelityValidationError> validatePersonalCandidateEvidence(
    const Candidates& candidates, const QSet<QString>& allowedIDs, const QSet<QString>& coreIDs,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID);

// "[id] " and the compact JSON [title, [[text, "ids"], ...]] of the card,
// with the card's ids no detail cites as a third element when there are any.
QString candidateReviewLine(const LongSessionMeetingCandidate& candidate);

struct PersonalFidelityInput {
    QString input;
    // Every unit the input shows.
    QSet<QString> allowedIDs;
};

// The review input of a batch: the record context, the frame, the cards'
// review lines and the continuous source from their first to their last
// cited unit with support around it, split into support-before, core and
// support-after blocks. Support (two units and 600 characters a side) is
// added only while the input stays within the budget; with `extendContext`
// more units are added on both sides while it does. Fails with
// "missing-review-evidence" (no cited id, or one without a unit),
// "missing-review-range", or "review-input-budget" when the cited range with
// its cards alone does not fit.
std::expected<PersonalFidelityInput, PersonalFidelityValidationError> personalFidelityInput(
    const Candidates& candidates, const LongSessionAnalysisWindow& window,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID, const QString& recordContext,
    const QString& frame, bool extendContext);

// A transcript's units in text order (equal starts by id) with each unit's
// position, made once for the many review inputs over one transcript.
struct PersonalUnitOrder {
    explicit PersonalUnitOrder(const LongSessionSourceSegmenter::UnitsByID& unitsByID);

    std::vector<const LongSessionSourceUnit*> ordered;
    QHash<QString, qsizetype> positions;
};

// The same input over units already put in order.
std::expected<PersonalFidelityInput, PersonalFidelityValidationError> personalFidelityInput(
    const Candidates& candidates, const LongSessionAnalysisWindow& window, const PersonalUnitOrder& order,
    const QString& recordContext, const QString& frame, bool extendContext);

// The batch with the answer's complete revisions applied, in batch order,
// checked again against the evidence rules. Every card must be reviewed
// exactly once ("review-coverage"); a revision must be whole and valid
// ("invalid-review-revision", "invalid-review-detail:",
// "invalid-review-parent-evidence:", "review-evidence-union:" + card id).
std::expected<Candidates, PersonalFidelityValidationError> applyPersonalFidelityReview(const QString& answer,
    const Candidates& batch, const QSet<QString>& allowedSourceIDs, const QSet<QString>& coreIDs,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID);

} // namespace velmora::PostMeetingAnalysis
