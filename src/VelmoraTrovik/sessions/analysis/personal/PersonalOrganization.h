#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionMeetingCandidate.h"
#include "VelmoraTrovik/values/StructureMode.h"

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <expected>
#include <optional>

// One batch of the topic organisation of personal cards: its request text,
// mode and the validation that accepts an answer whole (every batch card
// placed once, relations to known placed cards only, no cycles) or rejects
// it with one reason code; the repair facts of a failure and the canonical
// organised order. Pure functions; any thread.
namespace velmora::PostMeetingAnalysis {

inline const QString kOrganizationPromptVersion
    = QStringLiteral("post-personal-organization-json-v4-coherent-topics");

// The rejection of an organisation or topic-priority answer.
struct PersonalOrganizationValidationError {
    QString reason;

    bool operator==(const PersonalOrganizationValidationError&) const = default;
};

QString errorDomain(const PersonalOrganizationValidationError& error);
int errorCode(const PersonalOrganizationValidationError& error);
// "personal-organization:" and the reason, in every language.
QString errorMessage(const PersonalOrganizationValidationError& error, AppLanguage language);

// Compact JSON, keys sorted, "/" escaped, other characters as they are;
// empty when it cannot be written.
QString organizationJson(const JsonValue& value);

// The existing topics, the batch's cards and (when given) the related cards
// read-only, one per line after the record context.
QString personalOrganizationInput(const QList<LongSessionMeetingCandidate>& batch,
    const QList<LongSessionMeetingCandidate>& existing, const QList<LongSessionMeetingCandidate>& related,
    const QString& recordContext);

// The user-perceived characters of personalOrganizationInput over fixed
// existing cards and record context, added up line by line without building
// the input: the lines are joined by line feeds, and a cluster never spans a
// line feed that follows anything but a carriage return. Card lines are
// counted once per card id, so the ids of the cards measured must be unique.
class PersonalOrganizationInputMeter {
public:
    PersonalOrganizationInputMeter(
        const QList<LongSessionMeetingCandidate>& existing, const QString& recordContext);

    // The input with `batch` and no related cards.
    qint64 batchCharacters(const QList<LongSessionMeetingCandidate>& batch) const;
    // What the first related card adds before its own line.
    static qint64 relatedHeaderCharacters();
    // What one related card adds; none when its line would end in a
    // carriage return, which the join could fold into one cluster.
    std::optional<qint64> relatedCharacters(const LongSessionMeetingCandidate& card) const;

private:
    qint64 lineCharacters(const LongSessionMeetingCandidate& card) const;

    qint64 m_fixedCharacters = 0;
    mutable QHash<QString, qint64> m_lineCharacters;
};

StructureMode makePersonalOrganizationMode(qint64 maxInputCharacters);

// The batch in its order with new placements, or the first rule the answer
// breaks. Without `allowedRelatedIDs` every existing card may be a target.
std::expected<QList<LongSessionMeetingCandidate>, PersonalOrganizationValidationError>
applyPersonalOrganization(const QString& answer, const QList<LongSessionMeetingCandidate>& batch,
    const QList<LongSessionMeetingCandidate>& existing,
    const std::optional<QSet<QString>>& allowedRelatedIDs);

// Rejected answers and empty, cut or malformed model answers.
bool isPersonalOrganizationRepairable(const Error& error);
// The rejection's reason, a model failure's kind, else the error's type.
QString personalOrganizationRepairReason(const Error& error);

// The topics without items of an answer (a fence with any tag removed); 0
// when it does not decode.
qint64 personalOrganizationEmptyTopicCount(const QString& answer);
// [{"cards","title","topic"}] of an answer's non-empty topics, or none.
std::optional<QString> personalOrganizationAssignmentContext(const QString& answer);

// Primary topics first, then the others (a card without a placement as its
// own group), each in first-appearance order; within a topic a related card
// of the same topic before the card that points to it.
QList<LongSessionMeetingCandidate> orderedPersonalCandidates(
    const QList<LongSessionMeetingCandidate>& candidates);

} // namespace velmora::PostMeetingAnalysis
