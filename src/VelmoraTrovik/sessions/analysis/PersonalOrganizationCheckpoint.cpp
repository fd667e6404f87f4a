/*
 * Saves and restores the progress of topic organisation as one JSON object with its batches nested
 * inside. The checkpoint's own conversion calls the batch conversion for each list element, so a
 * new field needs a matching change in both directions. Neither direction compares hashes,
 * identities or counters with one another; values pass through as stored.
 */
#include "VelmoraTrovik/sessions/analysis/PersonalOrganizationCheckpoint.h"

#include "VelmoraTrovik/sessions/analysisrecords/AnalysisJson.h"

#include "VelmoraBase/hash/UuidText.h"

namespace velmora {

JsonValue PersonalOrganizationCheckpoint::Batch::toJson() const
{
    JsonObject object {
        { QStringLiteral("candidateIDs"), analysis_json::texts(candidateIDs) },
        { QStringLiteral("relatedIDs"), analysis_json::texts(relatedIDs) },
        { QStringLiteral("input"), input },
        { QStringLiteral("inputHash"), inputHash },
    };
    // Inserted between the fixed keys to keep the declaration order. A batch with no optional
    // values writes six keys; one with an output and an ignored-topic count writes eight.
    if (output)
        object.insert(QStringLiteral("output"), *output);
    object.insert(QStringLiteral("firstAttemptStarted"), firstAttemptStarted);
    object.insert(QStringLiteral("repairAttempted"), repairAttempted);
    if (lastError)
        object.insert(QStringLiteral("lastError"), *lastError);
    if (failureCategory)
        object.insert(QStringLiteral("failureCategory"), *failureCategory);
    // A count of zero is written too, so it stays distinct from a count that was not recorded.
    if (ignoredEmptyTopics)
        object.insert(QStringLiteral("ignoredEmptyTopics"), *ignoredEmptyTopics);
    if (failedAssignments)
        object.insert(QStringLiteral("failedAssignments"), *failedAssignments);
    return object;
}

JsonReadResult<PersonalOrganizationCheckpoint::Batch> PersonalOrganizationCheckpoint::Batch::fromJson(
    const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    Batch batch;
    batch.candidateIDs = read.required<QStringList>(u"candidateIDs");
    batch.relatedIDs = read.required<QStringList>(u"relatedIDs");
    batch.input = read.required<QString>(u"input");
    batch.inputHash = read.required<QString>(u"inputHash");
    batch.output = read.optional<QString>(u"output");
    // Both flags are required although the struct defaults them to false. A record lacking one is
    // rejected, not taken for a batch whose first attempt has not started.
    batch.firstAttemptStarted = read.required<bool>(u"firstAttemptStarted");
    batch.repairAttempted = read.required<bool>(u"repairAttempted");
    batch.lastError = read.optional<QString>(u"lastError");
    batch.failureCategory = read.optional<QString>(u"failureCategory");
    batch.ignoredEmptyTopics = read.optional<qint64>(u"ignoredEmptyTopics");
    batch.failedAssignments = read.optional<QString>(u"failedAssignments");
    // A missing optional value leaves its member empty, whereas a missing required one ends here
    // with the reader's error instead of a half-read batch.
    if (read.failed())
        return std::unexpected(read.error());
    return batch;
}

JsonValue PersonalOrganizationCheckpoint::toJson() const
{
    // These six keys are written in every case, so the object can be built in one expression,
    // unlike that of a batch.
    return JsonObject {
        { QStringLiteral("identity"), identity },
        { QStringLiteral("candidatesSHA"), candidatesSHA },
        { QStringLiteral("executionID"), UuidText::format(executionID) },
        { QStringLiteral("repairCalls"), repairCalls },
        { QStringLiteral("cumulativeRepairCalls"), cumulativeRepairCalls },
        { QStringLiteral("batches"), insight_json::array(batches, &Batch::toJson) },
    };
}

JsonReadResult<PersonalOrganizationCheckpoint> PersonalOrganizationCheckpoint::fromJson(
    const JsonReader& reader)
{
    analysis_json::FieldReader read(reader);
    PersonalOrganizationCheckpoint checkpoint;
    checkpoint.identity = read.required<QString>(u"identity");
    checkpoint.candidatesSHA = read.required<QString>(u"candidatesSHA");
    // The stored execution ID is restored as it is, which lets a later execution see that the
    // checkpoint came from another one.
    checkpoint.executionID = read.required<QUuid>(u"executionID");
    checkpoint.repairCalls = read.required<qint64>(u"repairCalls");
    checkpoint.cumulativeRepairCalls = read.required<qint64>(u"cumulativeRepairCalls");
    checkpoint.batches = read.requiredList<Batch>(u"batches", &Batch::fromJson);
    if (read.failed())
        return std::unexpected(read.error());
    return checkpoint;
}

} // namespace velmora
