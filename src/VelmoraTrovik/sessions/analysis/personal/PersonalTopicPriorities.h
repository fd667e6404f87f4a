#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisStages.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalOrganization.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <expected>

// The review that decides, once all cards are organised, which topics are
// primary: the whole topic directory and, in batches within the budget, the
// cards' titles with their topics; one cached call per batch.
namespace velmora::PostMeetingAnalysis {

inline const QString kTopicPriorityPromptVersion = QStringLiteral("post-personal-topic-priority-json-v2");

struct PersonalTopicPriorityBatch {
    QString input;
    QStringList candidateIDs;
    // The topics of its cards, each once, in order.
    QStringList topicIDs;

    bool operator==(const PersonalTopicPriorityBatch&) const = default;
};

// Fails with "priority-missing-placement:" + id for a card without a
// placement, and with inputTruncated for a card that alone does not fit.
Result<QList<PersonalTopicPriorityBatch>> personalTopicPriorityBatches(
    const QList<LongSessionMeetingCandidate>& candidates, const QString& recordContext,
    qint64 characterLimit);

StructureMode makePersonalTopicPriorityMode(qint64 maxInputCharacters);

// The cards with the flags of a {"topics":[{"id","isPrimary"}]} answer
// naming each reviewed topic once.
Result<QList<LongSessionMeetingCandidate>> applyPersonalTopicPriorities(const QString& answer,
    const QList<LongSessionMeetingCandidate>& candidates, const QSet<QString>& reviewedTopicIDs);

// Every topic secondary unless a batch marks it primary; the result in the
// canonical organised order. The calls go through `stages.performCall`.
QCoro::Task<Result<QList<LongSessionMeetingCandidate>>> reviewPersonalTopicPriorities(
    const LongSessionPostMeetingAnalysisStages& stages, const QList<LongSessionMeetingCandidate>& candidates,
    const QString& recordContext, const PostMeetingCapabilityProfile& profile, LongSessionAnalysisRun& run,
    const LongSessionAnalysisStageContext& context);

} // namespace velmora::PostMeetingAnalysis
