/*
 * Converts the state of a session's overview to JSON and back. The status travels as its case
 * name, and toString is the one place that spells these names, since statusFromString searches
 * through it. Renaming one there makes states already stored under the old name unreadable.
 */
#include "VelmoraTrovik/sessions/store/LongSessionOverviewState.h"

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"

namespace velmora {

QString LongSessionOverviewState::toString(Status status)
{
    switch (status) {
    case Status::notGenerated:
        return QStringLiteral("notGenerated");
    case Status::generating:
        return QStringLiteral("generating");
    case Status::completed:
        return QStringLiteral("completed");
    case Status::failed:
        break;
    }
    return QStringLiteral("failed");
}

std::optional<LongSessionOverviewState::Status> LongSessionOverviewState::statusFromString(const QString& raw)
{
    // A status missing from kAllStatuses could be written but never read back.
    for (Status status : kAllStatuses) {
        if (toString(status) == raw)
            return status;
    }
    return std::nullopt;
}

JsonValue LongSessionOverviewState::toJson() const
{
    JsonObject object {
        { QStringLiteral("status"), toString(status) },
        { QStringLiteral("completedBatchCount"), completedBatchCount },
        { QStringLiteral("totalBatchCount"), totalBatchCount },
    };
    // Without an error the key is left out rather than written as null.
    if (error)
        object.insert(QStringLiteral("error"), *error);
    return object;
}

JsonReadResult<LongSessionOverviewState> LongSessionOverviewState::fromJson(const JsonReader& reader)
{
    // Reading stops at the first field that fails and passes on that field's error.
    const auto status = reader.requiredEnum(u"status", &LongSessionOverviewState::statusFromString);
    if (!status)
        return std::unexpected(status.error());
    const auto completed = reader.required<qint64>(u"completedBatchCount");
    if (!completed)
        return std::unexpected(completed.error());
    const auto total = reader.required<qint64>(u"totalBatchCount");
    if (!total)
        return std::unexpected(total.error());
    // Two layers: the outer one tells whether reading worked, the inner one whether there is a
    // message.
    const auto error = reader.optional<QString>(u"error");
    if (!error)
        return std::unexpected(error.error());
    // The values are matched by position, so they must follow the order of the struct's fields.
    return LongSessionOverviewState { *status, *completed, *total, *error };
}

} // namespace velmora
