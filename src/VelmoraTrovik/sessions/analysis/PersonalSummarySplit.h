#pragma once

#include "VelmoraBase/json/JsonReader.h"

#include <QString>
#include <QStringList>

namespace velmora {

class JsonValue;

// One decision to split a personal summary leaf that could not be produced
// whole, read back when the same leaf comes up again. A plain value; any
// thread.
struct PersonalSummarySplit {
    QString identity;
    QStringList candidateIDs;
    QString reason;

    bool operator==(const PersonalSummarySplit&) const = default;

    // All three keys required.
    JsonValue toJson() const;
    static JsonReadResult<PersonalSummarySplit> fromJson(const JsonReader& reader);
};

} // namespace velmora
