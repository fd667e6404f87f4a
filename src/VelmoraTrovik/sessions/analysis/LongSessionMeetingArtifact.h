#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionMeetingCandidate.h"
#include "VelmoraTrovik/sessions/store/LongSessionOverviewState.h"

#include "VelmoraBase/json/JsonReader.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace velmora {

class JsonValue;

// The final result of a completed analysis run, kept as the run's artifact
// "final.json": the notes to publish and the title and summary the analysis
// gave the session. Its presence is what lets a run be published. A plain
// value; any thread.
struct LongSessionMeetingArtifact {
    // 2 in every artifact written here; no reader looks at it.
    qint64 schemaVersion = 2;
    // Lowercase hex SHA-256 of the raw text whose units the items cite.
    QString sourceRevisionSHA256;
    std::optional<QString> meetingTitle;
    std::optional<QString> summary;
    // In the order they are published; may be empty.
    QList<LongSessionMeetingCandidate> items;
    // Kept to whole seconds when written; a fraction is refused on reading.
    QDateTime createdAt;
    std::optional<LongSessionOverviewState> overview;

    bool operator==(const LongSessionMeetingArtifact&) const = default;

    // Keys in declaration order; absent optional fields leave their keys out.
    JsonValue toJson() const;
    static JsonReadResult<LongSessionMeetingArtifact> fromJson(const JsonReader& reader);
};

} // namespace velmora
