#pragma once

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraRecords/document/PersonalInsightPlacement.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

class JsonValue;
struct LongSessionInsightItem;

// One viewpoint of a record as the museum keeps and searches it. Stored
// inside the museum's derived insights and its index caches. A plain value.
struct MuseumReadingInsight {
    QString point;
    QString detail;
    // Verbatim passages of the record text behind the viewpoint.
    QStringList quotes;
    std::optional<PersonalInsightPlacement> placement;
    // "decision", "action", "pending" or "discussion", only for a viewpoint
    // without a placement.
    std::optional<QString> kind;

    bool operator==(const MuseumReadingInsight&) const = default;

    // The point and the detail, the empty ones left out, joined by a line
    // feed.
    QString text() const;

    // From a long-session insight card: its detail lines, its anchors'
    // quotes (else its one source quote), its placement or else its kind.
    static MuseumReadingInsight fromInsightItem(const LongSessionInsightItem& item);

    // Members in declaration order; "quotes" always, "placement" and "kind"
    // only when present.
    JsonValue toJson() const;
    // Strict: "point", "detail" and "quotes" required; unknown keys ignored.
    static JsonReadResult<MuseumReadingInsight> decode(const JsonReader& reader);
};

} // namespace velmora
