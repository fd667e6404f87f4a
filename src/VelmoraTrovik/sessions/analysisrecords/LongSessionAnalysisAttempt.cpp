/*
 * Converts the record of one analysis attempt to and from JSON, along with the texts of its stage
 * and status. Each enum is spelled out once, in `toString`; the reverse lookups search the list of
 * enumerators for a matching text, so the two directions cannot drift apart. `toJson` and
 * `fromJson` handle the same keys in the same order and must be changed together.
 */
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisAttempt.h"

#include "VelmoraTrovik/sessions/analysisrecords/AnalysisJson.h"

#include "VelmoraBase/hash/UuidText.h"

namespace velmora {

// These texts are stored in records, so changing one makes records already written with it
// unreadable. There is no `default`, which lets a compiler warn when a new enumerator is not
// handled.
QString toString(LongSessionAnalysisAttemptStage stage)
{
    switch (stage) {
    case LongSessionAnalysisAttemptStage::realtime:
        return QStringLiteral("realtime");
    case LongSessionAnalysisAttemptStage::cleanTranscript:
        return QStringLiteral("cleanTranscript");
    case LongSessionAnalysisAttemptStage::extract:
        return QStringLiteral("extract");
    case LongSessionAnalysisAttemptStage::merge:
        return QStringLiteral("merge");
    case LongSessionAnalysisAttemptStage::globalMerge:
        return QStringLiteral("globalMerge");
    case LongSessionAnalysisAttemptStage::organization:
        return QStringLiteral("organization");
    // The last enumerator leaves the switch for the final return, so the function returns a value
    // on every path.
    case LongSessionAnalysisAttemptStage::summary:
        break;
    }
    return QStringLiteral("summary");
}

// Compares exactly, including case: "globalMerge" is found, "globalmerge" gives none.
std::optional<LongSessionAnalysisAttemptStage> longSessionAnalysisAttemptStageFromString(const QString& raw)
{
    // A new stage must also be in this list, or its text could be written but not read back.
    for (LongSessionAnalysisAttemptStage stage : kAllLongSessionAnalysisAttemptStages) {
        if (toString(stage) == raw)
            return stage;
    }
    return std::nullopt;
}

// Built like the stage texts, with `cancelled` as the value returned after the switch.
QString toString(LongSessionAnalysisAttemptStatus status)
{
    switch (status) {
    case LongSessionAnalysisAttemptStatus::started:
        return QStringLiteral("started");
    case LongSessionAnalysisAttemptStatus::completed:
        return QStringLiteral("completed");
    case LongSessionAnalysisAttemptStatus::rejected:
        return QStringLiteral("rejected");
    case LongSessionAnalysisAttemptStatus::failed:
        return QStringLiteral("failed");
    case LongSessionAnalysisAttemptStatus::cancelled:
        break;
    }
    return QStringLiteral("cancelled");
}

// The status must be in the list searched here to be readable; unknown text gives none, not a
// default status.
std::optional<LongSessionAnalysisAttemptStatus> longSessionAnalysisAttemptStatusFromString(const QString& raw)
{
    for (LongSessionAnalysisAttemptStatus status : kAllLongSessionAnalysisAttemptStatuses) {
        if (toString(status) == raw)
            return status;
    }
    return std::nullopt;
}

// The path is relative and depends on the id alone, so it can be worked out before anything is
// written. The id has the same text form here as under "attemptID" in the record.
QString LongSessionAnalysisAttempt::requestPathFor(const QUuid& attemptID)
{
    return QStringLiteral("requests/") + UuidText::format(attemptID) + QStringLiteral(".json");
}

JsonValue LongSessionAnalysisAttempt::toJson() const
{
    JsonObject object {
        { QStringLiteral("schemaVersion"), schemaVersion },
        { QStringLiteral("attemptID"), UuidText::format(attemptID) },
        { QStringLiteral("runID"), UuidText::format(runID) },
        { QStringLiteral("stage"), toString(stage) },
        { QStringLiteral("unitID"), unitID },
        { QStringLiteral("status"), toString(status) },
    };
    // An unset value leaves its key out instead of writing null. The test is for presence, not for
    // zero, so a `sourceStartChar` of 0 is written.
    const auto optionalInteger = [&object](const char* key, const std::optional<qint64>& value) {
        if (value)
            object.insert(QString::fromLatin1(key), *value);
    };
    const auto optionalText = [&object](const char* key, const std::optional<QString>& value) {
        if (value)
            object.insert(QString::fromLatin1(key), *value);
    };
    optionalInteger("sourceStartChar", sourceStartChar);
    optionalInteger("sourceEndChar", sourceEndChar);
    // Required keys alternate with optional ones from here on to keep the key order equal to the
    // reading order; grouping the optional ones would change the written layout.
    object.insert(QStringLiteral("inputSHA256"), inputSHA256);
    optionalText("outputSHA256", outputSHA256);
    object.insert(QStringLiteral("inputCharacterCount"), inputCharacterCount);
    optionalInteger("outputCharacterCount", outputCharacterCount);
    optionalInteger("durationMilliseconds", durationMilliseconds);
    optionalText("providerID", providerID);
    object.insert(QStringLiteral("modelID"), modelID);
    object.insert(QStringLiteral("contextTokens"), contextTokens);
    object.insert(QStringLiteral("maxOutputTokens"), maxOutputTokens);
    optionalText("finishReason", finishReason);
    optionalText("parseError", parseError);
    object.insert(QStringLiteral("requestPath"), requestPath);
    optionalText("responsePath", responsePath);
    // The fraction of a second is lost here: a time ending in 30.750 is read back as 30, so a
    // reloaded attempt may differ from the one in memory.
    object.insert(QStringLiteral("createdAt"), analysis_json::date(createdAt));
    return object;
}

JsonReadResult<LongSessionAnalysisAttempt> LongSessionAnalysisAttempt::fromJson(const JsonReader& reader)
{
    // Holds a reference to `reader` and remembers the first failure. The reads below therefore
    // need no checks of their own; after a failure they yield default values.
    analysis_json::FieldReader read(reader);
    LongSessionAnalysisAttempt attempt;
    // The version is taken as it stands; no value is refused or converted here.
    attempt.schemaVersion = read.required<qint64>(u"schemaVersion");
    attempt.attemptID = read.required<QUuid>(u"attemptID");
    attempt.runID = read.required<QUuid>(u"runID");
    // The lookup is passed as a function, so the accepted texts are exactly those that `toString`
    // produces for the listed stages.
    attempt.stage = read.requiredEnum(u"stage", &longSessionAnalysisAttemptStageFromString);
    attempt.unitID = read.required<QString>(u"unitID");
    attempt.status = read.requiredEnum(u"status", &longSessionAnalysisAttemptStatusFromString);
    attempt.sourceStartChar = read.optional<qint64>(u"sourceStartChar");
    attempt.sourceEndChar = read.optional<qint64>(u"sourceEndChar");
    attempt.inputSHA256 = read.required<QString>(u"inputSHA256");
    attempt.outputSHA256 = read.optional<QString>(u"outputSHA256");
    attempt.inputCharacterCount = read.required<qint64>(u"inputCharacterCount");
    attempt.outputCharacterCount = read.optional<qint64>(u"outputCharacterCount");
    attempt.durationMilliseconds = read.optional<qint64>(u"durationMilliseconds");
    attempt.providerID = read.optional<QString>(u"providerID");
    attempt.modelID = read.required<QString>(u"modelID");
    attempt.contextTokens = read.required<qint64>(u"contextTokens");
    attempt.maxOutputTokens = read.required<qint64>(u"maxOutputTokens");
    attempt.finishReason = read.optional<QString>(u"finishReason");
    attempt.parseError = read.optional<QString>(u"parseError");
    attempt.requestPath = read.required<QString>(u"requestPath");
    attempt.responsePath = read.optional<QString>(u"responsePath");
    attempt.createdAt = read.requiredDate(u"createdAt");
    // This check has to come before the return, since after a failure `attempt` is partly filled
    // with defaults. If "attemptID" and "modelID" are both missing, the error names "attemptID",
    // which is read first.
    if (read.failed())
        return std::unexpected(read.error());
    return attempt;
}

} // namespace velmora
