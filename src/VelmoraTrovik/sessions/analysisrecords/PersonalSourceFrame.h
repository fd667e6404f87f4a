#pragma once

#include "VelmoraBase/json/JsonReader.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace velmora {

class JsonValue;

// For whom a personal recording speaks, settled once per run from the units
// of its first window and kept in the run record. A plain value; any thread.
struct PersonalSourceFrame {
    enum class Kind {
        owner, // the owner's own dictation, thinking, study notes or self-notes
        external, // a programme, lecture, class or interview addressed to an audience
        unknown, // the units do not settle it
    };
    static constexpr std::array<Kind, 3> kAllKinds { Kind::owner, Kind::external, Kind::unknown };
    // Raw values "owner", "external", "unknown".
    static QString toString(Kind kind);
    // Exact, case-sensitive match; any other text gives no value.
    static std::optional<Kind> kindFromString(const QString& raw);

    Kind kind = Kind::unknown;
    // The units that establish the frame, in order.
    QStringList evidenceSourceIDs;

    bool operator==(const PersonalSourceFrame&) const = default;

    // {"kind", "evidenceSourceIDs"}, both required.
    JsonValue toJson() const;
    static JsonReadResult<PersonalSourceFrame> fromJson(const JsonReader& reader);
};

} // namespace velmora
