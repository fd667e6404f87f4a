#pragma once

#include "VelmoraBase/json/JsonReader.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>

namespace velmora {

class JsonValue;

// The stage of the analysis that made a model call.
enum class LongSessionAnalysisAttemptStage {
    realtime, // rolling insights while a session records
    cleanTranscript, // the transcript clean-up
    extract, // reading source windows
    merge, // merge-type calls over one batch
    globalMerge, // merge-type calls over the whole result
    organization, // personal topic organisation and priorities
    summary, // summaries, overviews and titles
};
inline constexpr std::array<LongSessionAnalysisAttemptStage, 7> kAllLongSessionAnalysisAttemptStages {
    LongSessionAnalysisAttemptStage::realtime, LongSessionAnalysisAttemptStage::cleanTranscript,
    LongSessionAnalysisAttemptStage::extract, LongSessionAnalysisAttemptStage::merge,
    LongSessionAnalysisAttemptStage::globalMerge, LongSessionAnalysisAttemptStage::organization,
    LongSessionAnalysisAttemptStage::summary
};
// Raw values are the case names.
QString toString(LongSessionAnalysisAttemptStage stage);
// Exact, case-sensitive match of a raw value.
std::optional<LongSessionAnalysisAttemptStage> longSessionAnalysisAttemptStageFromString(const QString& raw);

// How far a model call got: started, then exactly one of the other four.
enum class LongSessionAnalysisAttemptStatus { started, completed, rejected, failed, cancelled };
inline constexpr std::array<LongSessionAnalysisAttemptStatus, 5> kAllLongSessionAnalysisAttemptStatuses {
    LongSessionAnalysisAttemptStatus::started, LongSessionAnalysisAttemptStatus::completed,
    LongSessionAnalysisAttemptStatus::rejected, LongSessionAnalysisAttemptStatus::failed,
    LongSessionAnalysisAttemptStatus::cancelled
};
QString toString(LongSessionAnalysisAttemptStatus status);
std::optional<LongSessionAnalysisAttemptStatus> longSessionAnalysisAttemptStatusFromString(
    const QString& raw);

// One model call of an analysis run: which run and stage made it, over
// which unit and source span, the digests and sizes of its input and answer,
// the model and limits, how long it took, how it ended and where its request
// and answer lie in the run's folder. Character counts and offsets count
// user-perceived characters. A plain value built by the task that makes the
// call; any thread.
struct LongSessionAnalysisAttempt {
    qint64 schemaVersion = 2;
    // Also the `requestID` of the call's request archive, and the name of its
    // request and response files.
    QUuid attemptID;
    QUuid runID;
    LongSessionAnalysisAttemptStage stage = LongSessionAnalysisAttemptStage::extract;
    // The unit of work as the stage names it (for an extraction, the window).
    QString unitID;
    LongSessionAnalysisAttemptStatus status = LongSessionAnalysisAttemptStatus::started;
    std::optional<qint64> sourceStartChar;
    std::optional<qint64> sourceEndChar;
    // Of the input text as the stage handed it over, before prompt assembly.
    QString inputSHA256;
    std::optional<QString> outputSHA256;
    qint64 inputCharacterCount = 0;
    std::optional<qint64> outputCharacterCount;
    std::optional<qint64> durationMilliseconds;
    std::optional<QString> providerID;
    QString modelID;
    qint64 contextTokens = 0;
    qint64 maxOutputTokens = 0;
    // "length" for an answer cut off at the output limit, "cancelled" for a
    // cancelled call, else what the provider reported.
    std::optional<QString> finishReason;
    std::optional<QString> parseError;
    // "requests/" + the attempt id + ".json", inside the run's folder.
    QString requestPath;
    // "responses/" + the attempt id + ".txt", inside the run's folder.
    std::optional<QString> responsePath;
    QDateTime createdAt;

    bool operator==(const LongSessionAnalysisAttempt&) const = default;

    // The request path of an attempt with this id.
    static QString requestPathFor(const QUuid& attemptID);

    // Keys in declaration order; absent optional fields leave their keys
    // out, so a freshly started attempt writes 13 keys.
    JsonValue toJson() const;
    // Strict like the run record; a "createdAt" that is not ISO-8601 text in
    // whole seconds fails.
    static JsonReadResult<LongSessionAnalysisAttempt> fromJson(const JsonReader& reader);
};

} // namespace velmora
