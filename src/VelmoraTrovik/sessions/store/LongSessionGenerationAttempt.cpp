/*
 * Builds the provenance records of one model call and hands them to the recorder. The started
 * record is the base of the failed one, so both carry the same request ID and input digest and can
 * be matched later.
 */
#include "VelmoraTrovik/sessions/store/LongSessionGenerationAttempt.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"

namespace velmora {

using Provenance = LongSessionGenerationProvenance;

Provenance LongSessionGenerationAttempt::startedRecord() const
{
    Provenance record;
    record.schemaVersion = Provenance::kSchemaVersion;
    record.stage = stage;
    record.sessionID = recorder.sessionID();
    record.requestID = requestID;
    record.inputSHA256 = LongSessionStableSHA256::hexDigest(input);
    record.providerID = providerID;
    record.modelID = modelID;
    record.promptVersion = prompt.version;
    record.promptSHA256 = prompt.sha256;
    record.modeID = modeID;
    record.chunkIndex = chunkIndex;
    record.chunkCount = chunkCount;
    record.sourceStartChar = sourceStartChar;
    record.sourceEndChar = sourceEndChar;
    record.attempt = attempt;
    record.temperature = temperature;
    // Read from the clock on each call, so a failed record built from this one carries the time of
    // the failure, not of the start.
    record.createdAt = recorder.clock().wallNow();
    record.status = Provenance::Status::started;
    return record;
}

Provenance LongSessionGenerationAttempt::failedRecord(
    const Error& error, const std::optional<QString>& provider) const
{
    const Provenance::Failure failure = Provenance::Failure::classify(error);
    Provenance record = startedRecord();
    // The attempt's own providerID is the fallback here when the given identifier is refused.
    if (provider)
        record.providerID = Provenance::safeRuntimeIdentifier(provider, providerID);
    // The category decides the status, so a superseded call, which classifies as cancelled, is
    // recorded as cancelled and not as failed.
    record.status = failure.category == Provenance::Failure::Category::cancelled
        ? Provenance::Status::cancelled
        : Provenance::Status::failed;
    record.error = failure;
    return record;
}

Result<void> LongSessionGenerationAttempt::started() const
{
    return recorder.record(startedRecord());
}

Result<void> LongSessionGenerationAttempt::failed(
    const Error& error, const std::optional<QString>& provider) const
{
    return recorder.record(failedRecord(error, provider));
}

} // namespace velmora
