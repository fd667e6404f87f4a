#pragma once

#include "VelmoraBase/json/JsonReader.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace velmora {

class JsonValue;

// The resumable state of the topic organisation of a run's candidates: which
// batches there are and which already have an accepted answer. Taken up
// again only by organisation work of the same identity. A plain value; any
// thread.
struct PersonalOrganizationCheckpoint {
    struct Batch {
        // The candidates this batch places.
        QStringList candidateIDs;
        // Related candidates given read-only as context.
        QStringList relatedIDs;
        QString input;
        QString inputHash;
        // The accepted answer; absent until the batch is done.
        std::optional<QString> output;
        bool firstAttemptStarted = false;
        bool repairAttempted = false;
        // The reason code of the batch's last failure, and its category.
        std::optional<QString> lastError;
        std::optional<QString> failureCategory;
        // Empty topics of the accepted answer that were ignored.
        std::optional<qint64> ignoredEmptyTopics;
        std::optional<QString> failedAssignments;

        bool operator==(const Batch&) const = default;

        JsonValue toJson() const;
        static JsonReadResult<Batch> fromJson(const JsonReader& reader);
    };

    QString identity;
    QString candidatesSHA;
    // The execution that owns the checkpoint.
    QUuid executionID;
    qint64 repairCalls = 0;
    // Repair calls across executions.
    qint64 cumulativeRepairCalls = 0;
    QList<Batch> batches;

    bool operator==(const PersonalOrganizationCheckpoint&) const = default;

    // Keys in declaration order; absent optional fields leave their keys out.
    JsonValue toJson() const;
    static JsonReadResult<PersonalOrganizationCheckpoint> fromJson(const JsonReader& reader);
};

} // namespace velmora
