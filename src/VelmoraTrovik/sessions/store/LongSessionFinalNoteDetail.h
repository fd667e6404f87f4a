#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionInsightSourceAnchor.h"

#include <QList>
#include <QString>

namespace velmora {

// One detail line of a final note with the passages that back that line.
struct LongSessionFinalNoteDetail {
    QString text;
    QList<LongSessionInsightSourceAnchor> sourceAnchors;

    bool operator==(const LongSessionFinalNoteDetail&) const = default;

    // {"text", "sourceAnchors"}, both required.
    JsonValue toJson() const;
    static JsonReadResult<LongSessionFinalNoteDetail> fromJson(const JsonReader& reader);
};

} // namespace velmora
