#pragma once

#include "VelmoraBase/json/JsonReadResult.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>

namespace velmora {

class JsonValue;

// How far cloud live rolling insights have gone through a session's raw
// transcript, and which windows are still unresolved. Kept as the
// `rollingProgress` member of the session's insight state. Offsets count
// user-perceived characters of the raw transcript.
struct LongSessionCloudRollingProgress {
    // A window whose generation did not succeed in full.
    struct Gap {
        qint64 startChar = 0;
        qint64 endChar = 0; // exclusive
        // The generation run that left the gap.
        QUuid runID;
        // The transcript prefix digest when the gap was left.
        QString sourcePrefixSHA256;
        // "partial-source-rejection", "content-rejected" or "request-paused".
        QString reason;

        bool operator==(const Gap&) const = default;

        // All five members required; the run ID as upper-case 8-4-4-4-12 text.
        JsonValue toJson() const;
        static JsonReadResult<Gap> fromJson(const JsonReader& reader);
    };

    // What the latest window came to.
    enum class Outcome { published, noNewPoint, partial, skippedWhitespace, paused };
    static constexpr std::array<Outcome, 5> kAllOutcomes { Outcome::published, Outcome::noNewPoint,
        Outcome::partial, Outcome::skippedWhitespace, Outcome::paused };
    static QString toString(Outcome outcome);
    static std::optional<Outcome> outcomeFromString(const QString& raw);

    // Up to here windows have been sent and settled.
    qint64 scheduledThroughChar = 0;
    // Lower-case hex SHA-256 of the transcript prefix this progress refers
    // to; another prefix means the transcript was edited underneath.
    QString sourcePrefixSHA256;
    // Up to here windows have been taken into work.
    qint64 pendingThroughChar = 0;
    QList<Gap> unresolvedWindows;
    std::optional<Outcome> lastOutcome;

    bool operator==(const LongSessionCloudRollingProgress&) const = default;

    // The offset up to which the transcript was digested without holes: the
    // scheduled end without gaps, else the earliest gap's start (not
    // compared with the scheduled end).
    qint64 contiguousSuccessfulEnd() const;

    // "lastOutcome" is left out when absent.
    JsonValue toJson() const;
    // The four other members are required; an unknown outcome fails.
    static JsonReadResult<LongSessionCloudRollingProgress> fromJson(const JsonReader& reader);
};

} // namespace velmora
