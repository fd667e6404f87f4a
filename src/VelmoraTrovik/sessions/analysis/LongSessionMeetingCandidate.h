#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionInsightKind.h"

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraRecords/document/MeetingTopicPlacement.h"
#include "VelmoraRecords/document/PersonalInsightPlacement.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <limits>
#include <optional>

namespace velmora {

class JsonValue;

// One detail line of a candidate note, with the units that support it.
struct LongSessionMeetingCandidateDetail {
    QString text;
    QStringList sourceIDs;

    bool operator==(const LongSessionMeetingCandidateDetail&) const = default;

    // {"text", "sourceIDs"}, both required; a bare string is not a detail.
    JsonValue toJson() const;
    static JsonReadResult<LongSessionMeetingCandidateDetail> fromJson(const JsonReader& reader);
};

// One note of an analysis before it is published, for meetings and personal
// recordings alike: its kind, headline, detail lines, the source units it
// cites and, once organised, its place in the result's topics. A plain
// value; any thread.
struct LongSessionMeetingCandidate {
    // `firstSourceStartChar` when none of the cited units exists.
    static constexpr qint64 kNoSourceStartChar = std::numeric_limits<qint64>::max();

    // Unique within the lists that carry it, e.g. "W0003-C0001" or "T01-NARRATIVE".
    QString id;
    LongSessionInsightKind type = LongSessionInsightKind::discussion;
    QString title;
    QList<LongSessionMeetingCandidateDetail> details;
    QStringList sourceIDs;
    // The smallest start of the cited units that exist, placing the note in
    // the source.
    qint64 firstSourceStartChar = kNoSourceStartChar;
    std::optional<PersonalInsightPlacement> personalPlacement;
    std::optional<MeetingTopicPlacement> meetingPlacement;

    bool operator==(const LongSessionMeetingCandidate&) const = default;

    // Keys in declaration order; absent placements leave their keys out.
    JsonValue toJson() const;
    static JsonReadResult<LongSessionMeetingCandidate> fromJson(const JsonReader& reader);
};

} // namespace velmora
