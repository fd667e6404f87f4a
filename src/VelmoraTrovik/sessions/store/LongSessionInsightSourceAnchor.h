#pragma once

#include "VelmoraBase/json/JsonReadResult.h"

#include <QString>

namespace velmora {

class JsonValue;

// One transcript passage that backs an insight: a half-open range of
// user-perceived characters of the session's raw transcript and the passage's
// text, verbatim. A plain value; any thread.
struct LongSessionInsightSourceAnchor {
    qint64 startChar = 0;
    qint64 endChar = 0;
    QString quote;

    bool operator==(const LongSessionInsightSourceAnchor&) const = default;

    // "<startChar>:<endChar>:<quote>"; everything after the second colon is
    // the quote, colons included. Two anchors with the same identity are the
    // same passage.
    QString id() const;

    // {"startChar", "endChar", "quote"}, all required.
    JsonValue toJson() const;
    static JsonReadResult<LongSessionInsightSourceAnchor> fromJson(const JsonReader& reader);
};

} // namespace velmora
