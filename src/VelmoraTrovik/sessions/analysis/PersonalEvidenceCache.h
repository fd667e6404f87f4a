#pragma once

#include "VelmoraBase/json/JsonReader.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

class JsonValue;

// The cached answer of one personal model call that must not be repeated
// blindly, or, without an answer, the reservation of that call by one
// execution of the run. One artifact per call. A plain value; any thread.
struct PersonalEvidenceCache {
    // The identity the calling stage computes for the call.
    QString identity;
    // The model's raw answer; absent while the call is only reserved.
    std::optional<QString> output;
    // The execution that reserved the call.
    std::optional<QUuid> executionID;

    bool operator==(const PersonalEvidenceCache&) const = default;

    // Keys in declaration order; absent fields leave their keys out.
    JsonValue toJson() const;
    static JsonReadResult<PersonalEvidenceCache> fromJson(const JsonReader& reader);
};

} // namespace velmora
