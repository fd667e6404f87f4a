#pragma once

#include "VelmoraBase/json/JsonReader.h"

#include <QString>

namespace velmora {

class JsonValue;

// What the personal summary notes just before it fails because the input of
// one of its calls does not fit its limit. Diagnostic only; nothing reads it
// back. A plain value; any thread.
struct PersonalSummaryAssemblyFailure {
    // "leaf", "reduction" or "final".
    QString task;
    // The reduction round; 0 for "leaf" and "final".
    qint64 round = 0;
    qint64 completeInputCharacterCount = 0;
    qint64 limit = 0;
    qint64 groupCount = 0;

    bool operator==(const PersonalSummaryAssemblyFailure&) const = default;

    // All five keys required.
    JsonValue toJson() const;
    static JsonReadResult<PersonalSummaryAssemblyFailure> fromJson(const JsonReader& reader);
};

} // namespace velmora
