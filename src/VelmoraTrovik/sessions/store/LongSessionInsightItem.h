#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionFinalNoteDetail.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightEvidencePolicy.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightKind.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightRevisionSnapshot.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightSourceAnchor.h"

#include "VelmoraRecords/document/MeetingTopicPlacement.h"
#include "VelmoraRecords/document/PersonalInsightPlacement.h"

#include "VelmoraBase/json/JsonReadResult.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

class JsonValue;
enum class InsightDateStrategy;

// One insight card: a claim-first title, a few detail lines and the
// transcript passages that back them. Offsets count user-perceived characters
// of the session's raw transcript; ranges are half-open.
//
// A plain value; any thread. Stored inside the session manifest, the record
// archive's presentation snapshot and the submission journal, never alone.
struct LongSessionInsightItem {
    qint64 seq = 0;
    QString point;
    QString detail;
    // The primary backing passage.
    qint64 startChar = 0;
    qint64 endChar = 0;
    std::optional<QString> sourceQuote;
    QDateTime createdAt;
    // The content was replaced by a later revision.
    bool revised = false;
    LongSessionInsightKind kind = LongSessionInsightKind::discussion;
    // The kind the model gave; cleared when a revision replaces the content.
    std::optional<LongSessionInsightKind> modelTypeHint;
    // The source candidate the model cited (cloud rolling generation).
    std::optional<qint64> modelCandidateID;
    LongSessionInsightEvidencePolicy evidencePolicy = LongSessionInsightEvidencePolicy::localExtractiveV9;
    // When present and not empty, these stand for the primary passage
    // wherever passages are listed or located.
    std::optional<QList<LongSessionInsightSourceAnchor>> sourceAnchors;
    // When present and not empty, these stand for `detail` on display.
    std::optional<QList<LongSessionFinalNoteDetail>> finalDetails;
    std::optional<PersonalInsightPlacement> personalPlacement;
    std::optional<MeetingTopicPlacement> meetingPlacement;
    // Stands for a meeting topic still being produced. Lives in memory only:
    // never written, false after reading.
    bool isMeetingTopicPlaceholder = false;
    // Earlier versions of the card, oldest first.
    std::optional<QList<LongSessionInsightRevisionSnapshot>> revisionHistory;

    // Field by field, the placeholder flag included.
    bool operator==(const LongSessionInsightItem&) const = default;

    // The passages that back the card: the anchor list when it holds any,
    // else the primary passage when there is a quote, else none.
    QList<LongSessionInsightSourceAnchor> effectiveAnchors() const;

    // The detail lines to show: bullets removed, blank lines dropped, and,
    // on a card without a topic placement, no line that only repeats one of
    // its backing passages.
    QStringList cardDetailLines() const;

    // The passage the card's "find in transcript" action goes to: the
    // effective anchor that starts first (the earliest listed on a tie).
    std::optional<LongSessionInsightSourceAnchor> primaryLocateAnchor() const;

    // The text with spaces and tabs trimmed from both ends and one leading
    // "• ", "· ", "- " or "* " removed; the rest is not trimmed again.
    static QString strippingBulletPrefix(QStringView text);

    // The 17 members in declaration order; optional ones only when they hold
    // a value, `revised`, `kind` and `evidencePolicy` always.
    JsonValue toJson(InsightDateStrategy dates) const;
    // Strict: a missing required member, a wrong type or an unknown raw
    // value anywhere inside fails the whole item. Absent `revised`, `kind`
    // and `evidencePolicy` read as false, discussion and localExtractiveV9.
    static JsonReadResult<LongSessionInsightItem> fromJson(
        const JsonReader& reader, InsightDateStrategy dates);
};

} // namespace velmora
