#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionMeetingCandidate.h"

#include "VelmoraBase/json/JsonReader.h"

#include <QList>
#include <QString>

namespace velmora {

class JsonValue;

// The parsed extraction of one window, kept so that a resumed run does not
// ask the model for that window again. Reused only while `identity` is the
// window's current extraction identity and `candidates` still digest to
// `payloadSHA`. A plain value; any thread.
struct PersonalExtractionDraft {
    QString identity;
    QString payloadSHA;
    QList<LongSessionMeetingCandidate> candidates;

    bool operator==(const PersonalExtractionDraft&) const = default;

    // All three keys, in declaration order, required.
    JsonValue toJson() const;
    static JsonReadResult<PersonalExtractionDraft> fromJson(const JsonReader& reader);
};

} // namespace velmora
