#pragma once

#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionEdit.h"
#include "VelmoraTrovik/sessions/store/LongSessionSegmentStatus.h"

#include "VelmoraBase/json/JsonReadResult.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <expected>
#include <optional>

namespace velmora {

class JsonValue;
enum class AppLanguage;

// The record of one recognised segment, apart from the manifest that holds
// them, so that what writes or passes segments need not see the rest of the
// session's records.

// A manifest or journal member that cannot be written so that it reads back:
// a required date that is not valid.
struct LongSessionManifestEncodingError {
    // Where the value sits, e.g. "segments[3].queuedAt".
    QString path;

    bool operator==(const LongSessionManifestEncodingError&) const = default;
};

QString errorDomain(const LongSessionManifestEncodingError& error);
int errorCode(const LongSessionManifestEncodingError& error);
QString errorMessage(const LongSessionManifestEncodingError& error, AppLanguage language);

// One recognised segment. The pipeline fills it; the store reads only the
// index, status, error and the two texts.
struct LongSessionSegmentRecord {
    int index = 0;
    // As the recognition engine produced it.
    std::optional<QString> text {};
    LongSessionSegmentStatus status = LongSessionSegmentStatus::unknown;
    // The stored name of an unknown status, written back as it was read.
    QString unknownStatusName {};
    // A value starting "engine_empty_input_detected=" marks input the
    // engine itself found empty.
    std::optional<QString> error {};
    // Kept while a retry may need it.
    std::optional<QString> audioPath {};
    QDateTime queuedAt {};
    std::optional<QDateTime> completedAt {};
    std::optional<double> startSec {};
    std::optional<double> endSec {};
    std::optional<bool> hitTokenLimit {};
    std::optional<qint64> attempt {};
    std::optional<QString> detectedLanguageIdentifier {};
    // "accepted", "rejected", "empty" or "failed".
    std::optional<QString> validationStatus {};
    std::optional<QString> validationReason {};
    std::optional<QDateTime> recognitionStartedAt {};
    // When present, the segment's published text.
    std::optional<QString> revisedText {};
    std::optional<QString> revisionPolicyID {};
    std::optional<QString> revisionGlossaryDigest {};
    std::optional<QList<LongSessionTranscriptRevisionEdit>> revisionEdits {};
    std::optional<QUuid> continuousSeriesID {};
    std::optional<qint64> overlapWithPreviousMilliseconds {};

    bool operator==(const LongSessionSegmentRecord&) const = default;

    // "completed" or "empty", or "failed" for input the engine found empty.
    bool isAcceptable() const;
    // The published text: the revised text, else the engine's, else empty.
    QString publishedText() const;
    // The status as it is stored: the store's segmentStatusName, or for an unknown
    // status the name it was read with.
    QString statusName() const;

    std::expected<JsonValue, LongSessionManifestEncodingError> toJson() const;
    static JsonReadResult<LongSessionSegmentRecord> fromJson(const JsonReader& reader);
};

} // namespace velmora
