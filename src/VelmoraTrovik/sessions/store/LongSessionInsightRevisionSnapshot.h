#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionInsightKind.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightSourceAnchor.h"

#include "VelmoraBase/json/JsonReadResult.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace velmora {

class JsonValue;
enum class InsightDateStrategy;

// The content of a card as it was before a revision replaced it.
struct LongSessionInsightRevisionSnapshot {
    QString point;
    QString detail;
    LongSessionInsightKind kind = LongSessionInsightKind::discussion;
    QList<LongSessionInsightSourceAnchor> sourceAnchors;
    QDateTime replacedAt;

    bool operator==(const LongSessionInsightRevisionSnapshot&) const = default;

    // Every member required, in declaration order.
    JsonValue toJson(InsightDateStrategy dates) const;
    static JsonReadResult<LongSessionInsightRevisionSnapshot> fromJson(
        const JsonReader& reader, InsightDateStrategy dates);
};

} // namespace velmora
