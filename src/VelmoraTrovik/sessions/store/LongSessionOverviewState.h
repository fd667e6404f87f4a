#pragma once

#include "VelmoraBase/json/JsonReadResult.h"

#include <QString>

#include <array>
#include <optional>

namespace velmora {

class JsonValue;

// Progress and outcome of a session's overview, the short prose summary.
struct LongSessionOverviewState {
    enum class Status { notGenerated, generating, completed, failed };
    static constexpr std::array<Status, 4> kAllStatuses { Status::notGenerated, Status::generating,
        Status::completed, Status::failed };
    static QString toString(Status status);
    static std::optional<Status> statusFromString(const QString& raw);

    Status status = Status::notGenerated;
    qint64 completedBatchCount = 0;
    qint64 totalBatchCount = 0;
    // The failure message when the status is failed.
    std::optional<QString> error;

    bool operator==(const LongSessionOverviewState&) const = default;

    JsonValue toJson() const;
    static JsonReadResult<LongSessionOverviewState> fromJson(const JsonReader& reader);
};

} // namespace velmora
