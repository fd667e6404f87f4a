#pragma once

#include "VelmoraBase/json/JsonReadResult.h"

#include <QDateTime>
#include <QStringView>

namespace velmora {

class JsonValue;

// How the insight records write their dates. The records never stand in a
// file of their own, so the file that holds them picks the form:
// - iso8601: "2026-01-02T03:04:05Z" text, as in the session manifest;
// - secondsSinceReferenceDate: a number of seconds since
//   2001-01-01T00:00:00Z, as in the record archive's state files.
//
// Both forms carry whole seconds. A date is cut to whole seconds when it is
// written and when it is read, so a record read back equals one whose dates
// were stored through storedInstant().
enum class InsightDateStrategy { iso8601, secondsSinceReferenceDate };

struct InsightDates {
    // The instant as the records keep it: UTC, the fraction of its second
    // dropped (towards the past, also before 1970).
    static QDateTime storedInstant(const QDateTime& date);

    static JsonValue encode(const QDateTime& date, InsightDateStrategy strategy);

    // A required date member of `reader`; a text that is no ISO-8601
    // date-time, or a number that is no date, fails as a wrong type at the
    // member's path.
    static JsonReadResult<QDateTime> decodeRequired(
        const JsonReader& reader, QStringView key, InsightDateStrategy strategy);
};

} // namespace velmora
