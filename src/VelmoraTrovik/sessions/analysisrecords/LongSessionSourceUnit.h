#pragma once

#include "VelmoraBase/json/JsonReadResult.h"

#include <QString>

namespace velmora {

class JsonValue;

// One sentence-sized piece of the raw transcript under analysis. Citations
// name units by `id`; an id means something only together with the digest
// of the text it was cut from. Offsets count user-perceived characters from
// 0, the end exclusive. A plain value; any thread.
struct LongSessionSourceUnit {
    // "S" and the piece's 1-based ordinal in six digits or more ("S000001").
    QString id;
    // Lowercase hex SHA-256 of the whole raw text the unit was cut from.
    QString sourceRevisionSHA256;
    qint64 startChar = 0;
    qint64 endChar = 0;
    // The raw text of the unit exactly as it stands, untrimmed.
    QString text;

    bool operator==(const LongSessionSourceUnit&) const = default;

    // All five keys, in declaration order; reading requires every one.
    JsonValue toJson() const;
    static JsonReadResult<LongSessionSourceUnit> fromJson(const JsonReader& reader);
};

} // namespace velmora
