#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisStages.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingAnswerReaders.h"

#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

// The consolidation of a cloud personal run's cards: a grouping call over a
// compact catalog of titles in overlapping batches names the cards that
// state one point, and a rewrite call per group batch turns each set into
// one card. Every accepted answer is kept in the evidence-call cache, so a
// continued run makes only the calls still missing. The pure pieces first;
// any thread.
namespace velmora::PostMeetingAnalysis {

inline const QString kConsolidationGroupsPromptVersion
    = QStringLiteral("post-personal-consolidation-groups-json-v1");
inline const QString kConsolidationRewritePromptVersion
    = QStringLiteral("post-personal-consolidation-rewrite-json-v1");

struct PersonalConsolidationCatalogBatch {
    QString input;
    QStringList candidateIDs;

    bool operator==(const PersonalConsolidationCatalogBatch&) const = default;
};

// Runs of consecutive cards whose catalog fits `characterLimit`, each the
// longest from its start, the next starting five cards before the end of the
// previous (at least one after its start); runs of one card are left out.
// A card whose catalog alone does not fit fails with inputTruncated.
Result<QList<PersonalConsolidationCatalogBatch>> personalConsolidationCatalogBatches(
    const QList<LongSessionMeetingCandidate>& candidates, const QString& recordContext,
    qint64 characterLimit);

StructureMode makePersonalConsolidationGroupingMode(qint64 maxInputCharacters);
StructureMode makePersonalConsolidationRewriteMode(
    qint64 maxInputCharacters, const std::optional<PersonalSourceFrame>& personalFrame);

// The groups of a {"groups":[{"candidateIDs":[...]}]} answer: two to six
// distinct allowed ids each, no id in two groups.
std::expected<QList<QStringList>, PersonalFidelityValidationError> parsePersonalConsolidationGroups(
    const QString& answer, const QSet<QString>& allowedCandidateIDs);

// "M-" and 16 hex digits of the sorted ids: the same for every order.
QString mergedPersonalCandidateID(const QStringList& memberIDs);

struct PersonalConsolidationMerge {
    // In source order.
    QStringList memberIDs;
    LongSessionMeetingCandidate merged;

    bool operator==(const PersonalConsolidationMerge&) const = default;
};

// The merged cards of a {"merges":[...]} rewrite answer for `cards`, each
// citing only its members' units, leaking no source or card id.
std::expected<QList<PersonalConsolidationMerge>, PersonalFidelityValidationError>
applyPersonalConsolidationGroup(const QString& answer, const QList<LongSessionMeetingCandidate>& cards,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID);

struct PersonalConsolidationGroupInput {
    QString input;
    QSet<QString> allowedSourceIDs;
};

// The record context, the cards' review lines and the units they cite;
// "missing-consolidation-source-units" when one has no unit.
std::expected<PersonalConsolidationGroupInput, PersonalFidelityValidationError>
personalConsolidationGroupInput(const QList<LongSessionMeetingCandidate>& cards,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID, const QString& recordContext);

// The rewrite batches of one group, each of two cards or more within the
// limit, a lone last card taking the previous batch's last when it fits.
std::expected<QList<QList<LongSessionMeetingCandidate>>, PersonalFidelityValidationError>
personalConsolidationGroupBatches(const QList<LongSessionMeetingCandidate>& members,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID, const QString& recordContext,
    qint64 characterLimit);

// The cards with every accepted set replaced, at its earliest member's
// place, by its merged card. Fewer than two cards are returned as they are
// without a call; duplicate ids fail before any call. The calls go through
// `stages.performCall`; the result must materialise whole against `rawText`
// ("consolidated-source-materialization").
QCoro::Task<Result<QList<LongSessionMeetingCandidate>>> consolidatePersonalCandidates(
    const LongSessionPostMeetingAnalysisStages& stages, const QList<LongSessionMeetingCandidate>& candidates,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID, const QString& rawText,
    const QString& recordContext, const PostMeetingCapabilityProfile& profile, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context);

} // namespace velmora::PostMeetingAnalysis
