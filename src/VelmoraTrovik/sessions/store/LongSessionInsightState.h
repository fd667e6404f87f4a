#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionCloudRollingProgress.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"
#include "VelmoraTrovik/sessions/store/LongSessionOverviewState.h"

#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include "VelmoraBase/json/JsonReadResult.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace velmora {

class JsonValue;
enum class InsightDateStrategy;

// The insights of one session: the rolling cards, the overview, the cloud
// schedule and the final notes. The `insights` member of the session
// manifest; an activated analysis run hands one back for that manifest.
struct LongSessionInsightState {
    // Every writer writes this version; any stored integer is read and kept.
    static constexpr qint64 kCurrentVersion = 3;

    qint64 version = kCurrentVersion;
    // Live (rolling) insights are switched on for the session.
    bool enabled = false;
    // The raw text of a LongSessionInsightPhase, kept as stored.
    QString phase = QStringLiteral("idle");
    QList<LongSessionInsightItem> items;
    std::optional<QString> summary;
    std::optional<LongSessionOverviewState> overview;
    std::optional<LongSessionCloudRollingProgress> rollingProgress;
    // Transcript characters that rolling generation has consumed.
    qint64 digestedCharCount = 0;
    QDateTime updatedAt;
    // The last generation error message.
    std::optional<QString> error;
    std::optional<QList<LongSessionInsightItem>> finalItems;
    std::optional<bool> finalNotesGenerated;
    std::optional<LongSessionPromptPurpose> promptPurpose;
    std::optional<bool> promptPurposeSelectedByUser;

    bool operator==(const LongSessionInsightState&) const = default;

    // The stored overview; without one, completed (counts 0) when there is a
    // summary that is not blank, else not generated.
    LongSessionOverviewState effectiveOverview() const;

    // The 14 members in declaration order, optional ones only when they hold
    // a value.
    JsonValue toJson(InsightDateStrategy dates) const;
    // Strict, like the items: one bad item, anchor or placement fails the
    // whole state, and the error's path names the member that failed.
    static JsonReadResult<LongSessionInsightState> fromJson(
        const JsonReader& reader, InsightDateStrategy dates);
};

} // namespace velmora
