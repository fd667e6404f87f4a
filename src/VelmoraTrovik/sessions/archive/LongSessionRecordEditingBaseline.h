#pragma once

#include "VelmoraTrovik/sessions/archive/LongSessionRecordSectionHashes.h"

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"

#include <QString>

#include <optional>

namespace velmora::LongSessionRecordArchive {

// The baselines an editor held when the user started editing a session's
// transcript; travels inside submissions and drafts, never stored here.
struct EditingBaseline {
    QString contentHash;
    std::optional<LongSessionRecordDocument::SectionHashes> external;
    std::optional<LongSessionRecordDocument::SectionHashes> app;

    bool operator==(const EditingBaseline&) const = default;

    JsonValue toJson() const;
    static JsonReadResult<EditingBaseline> fromJson(const JsonReader& reader);
};

} // namespace velmora::LongSessionRecordArchive
