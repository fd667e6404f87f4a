#pragma once

#include "VelmoraBase/json/JsonReader.h"

#include <QString>

namespace velmora {

class JsonValue;

// The answer of one personal summary call (a leaf, a reduction or the final
// summary), kept so that a resumed summary does not repeat the call. Used
// only while `identity` is the call's current identity. A plain value; any
// thread.
struct PersonalSummaryCache {
    QString identity;
    QString output;

    bool operator==(const PersonalSummaryCache&) const = default;

    // Both keys required.
    JsonValue toJson() const;
    static JsonReadResult<PersonalSummaryCache> fromJson(const JsonReader& reader);
};

} // namespace velmora
