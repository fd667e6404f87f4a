#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionMeetingCandidate.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingPresentation.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"
#include "VelmoraTrovik/values/StructureMode.h"

#include "VelmoraBase/core/Error.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The pieces every call of the personal summary shares, whoever drives it:
// the text inputs over cards and partial summaries, leaf batching, halving,
// the mode of a call and the strict reader of its answer. Pure functions;
// any thread. Lengths count user-perceived characters.
namespace velmora::PostMeetingAnalysis {

enum class PersonalSummaryTask { leaf, reduction, final };

// "leaf", "reduction", "final".
QString toString(PersonalSummaryTask task);

// One partial summary and the cards it covers, in card order.
struct PersonalSummaryPart {
    QString text;
    QStringList candidateIDs;

    bool operator==(const PersonalSummaryPart&) const = default;
};

// The header, then one plain line per card: identifier, placement tag,
// kind, title and details. The card lines of the cloud inputs are
// `personalSummaryCardText`.
QString finalPresentationInput(
    const QList<LongSessionMeetingCandidate>& candidates, LongSessionPromptPurpose purpose);

// Every topic once, in first-appearance order, with its first card's
// priority.
QString personalSummaryTopicDirectory(const QList<LongSessionMeetingCandidate>& candidates, bool compact);

// The cards outside the batch that it points at or that point into it, in
// the order of `all`.
QList<LongSessionMeetingCandidate> personalSummaryRelatedCards(
    const QList<LongSessionMeetingCandidate>& batch, const QList<LongSessionMeetingCandidate>& all);

QString personalSummaryLeafInput(const QList<LongSessionMeetingCandidate>& batch,
    const QList<LongSessionMeetingCandidate>& all, const QString& frame, PersonalSummaryTask task);

// Batches whose leaf input fits the limit, a topic run kept together where
// it fits; inputTruncated when one card alone does not fit.
Result<QList<QList<LongSessionMeetingCandidate>>> personalSummaryLeafBatches(
    const QList<LongSessionMeetingCandidate>& candidates, const QString& frame, qint64 characterLimit);

QString personalSummaryReductionInput(const QList<PersonalSummaryPart>& parts,
    const QList<LongSessionMeetingCandidate>& candidates, const QString& frame, PersonalSummaryTask task);

// The first ⌊n/2⌋ cards and the rest.
QList<QList<LongSessionMeetingCandidate>> personalSummaryChildren(
    const QList<LongSessionMeetingCandidate>& candidates);

StructureMode makePersonalSummaryMode(qint64 maxInputCharacters, bool cloud, PersonalSummaryTask task);

// The trimmed non-empty "summary" of an answer that is exactly one JSON
// object (a "json" fence, in any case, or a bare fence allowed); else none.
std::optional<QString> parseCompletePersonalSummary(const QString& answer);

} // namespace velmora::PostMeetingAnalysis
