#pragma once

#include "VelmoraTrovik/correction/ContextualCorrectionSession.h"
#include "VelmoraTrovik/correction/UserLearnedCorrectionReviser.h"
#include "VelmoraTrovik/sessions/store/LongSessionDisplayTitleSource.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"
#include "VelmoraTrovik/sessions/store/LongSessionSegmentRecord.h"

#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/json/JsonReadResult.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <expected>
#include <optional>

namespace velmora {

class Calendar;
class JsonValue;
enum class AppLanguage;

// The values a long session's folder is read into and written from, apart
// from the store that reads and writes them (LongSessionTranscriptStore,
// which names each of them under its own short name), so that what only
// passes them around need not see the store's machinery. The light ones
// (a segment, the environment, a continuation's context) have headers of
// their own, so that a unit that names only those does not pay the
// manifest's insight and correction model.

// Characters a recording run added, attributed to when they were said.
struct LongSessionRecordedCharacterContribution {
    QDateTime recordedAt;
    qint64 characterCount = 0;

    bool operator==(const LongSessionRecordedCharacterContribution&) const = default;
};

// One recording run of a continued session (the first recording and each
// continuation).
struct LongSessionRecordingBatch {
    QUuid id;
    QDateTime startedAt;
    QDateTime endedAt;
    double durationSeconds = 0;
    QList<LongSessionRecordedCharacterContribution> characterContributions;

    bool operator==(const LongSessionRecordingBatch&) const = default;
};

// "manifest.json". Every key is optional unless noted; an absent value is
// left out of the file and a JSON null reads as absent. Dates are stored
// in UTC with whole seconds.
struct LongSessionManifest {
    std::optional<QString> recordFolderName {};
    // The raw value of the live recording's LongSessionAudioSource.
    std::optional<QString> liveAudioSourceRaw {};
    std::optional<bool> isManualNote {};
    // When the session's record was found deleted elsewhere.
    std::optional<QDateTime> sharedRecordDeletedAt {};
    // The latest continuation; orders the history.
    std::optional<QDateTime> lastRecordedAt {};
    // Present once a session has been continued.
    std::optional<QList<LongSessionRecordingBatch>> recordingBatches {};
    // Required: equals the folder's name when that is a UUID.
    QUuid sessionID {};
    QDateTime startedAt {}; // required
    QDateTime updatedAt {}; // required
    // Required; sorted by index.
    QList<LongSessionSegmentRecord> segments {};
    // Required: no more segments are expected.
    bool terminal = false;
    std::optional<QDateTime> endedAt {};
    std::optional<double> durationSeconds {};
    // Non-white-space characters of the published or edited transcript;
    // 0 when absent.
    qint64 rawCharacterCount = 0;
    qint64 structuredCharacterCount = 0;
    std::optional<QString> structureModeID {};
    std::optional<QString> structureStatus {};
    std::optional<QString> displayTitle {};
    std::optional<LongSessionDisplayTitleSource> displayTitleSource {};
    std::optional<QString> previewText {};
    // "complete", "incomplete", "failed" (or "running" during a continuation).
    std::optional<QString> transcriptionStatus {};
    std::optional<double> sourceDurationSeconds {};
    // While set, segment updates no longer rewrite the transcript.
    std::optional<QDateTime> rawEditedAt {};
    std::optional<LongSessionInsightState> insights {};
    std::optional<bool> structureSourceStale {};
    std::optional<bool> insightsSourceStale {};
    std::optional<QUuid> activeAnalysisRunID {};
    std::optional<QUuid> pendingAnalysisRunID {};
    std::optional<QStringList> recognitionGlossaryTerms {};
    std::optional<QString> recognitionGlossaryDigest {};
    std::optional<QString> transcriptRevisionPolicyID {};
    std::optional<QList<UserLearnedCorrectionReviser::Rule>> recognitionCorrectionRules {};
    // The one member whose bad value reads as absent instead of failing.
    std::optional<ContextualCorrectionSession> frozenContextualCorrection {};

    bool operator==(const LongSessionManifest&) const = default;

    // Every segment acceptable (SegmentRecord::isAcceptable), and then
    // the stored status is "complete", or without one, the session is
    // terminal.
    bool isTranscriptionComplete() const;
    // Characters recorded on the calendar day of `day`: from the batches
    // when there are any (even an empty list), else the whole count on
    // the start day.
    qint64 recordedCharacterCount(const QDateTime& day, const Calendar& calendar) const;
    // lastRecordedAt, else startedAt.
    QDateTime historySortDate() const;
    // The trimmed display title, else the file base name without its last
    // extension, else the neutral default title for the start.
    QString resolvedDisplayTitle(AppLanguage lang, const std::optional<QString>& fileBaseName) const;

    // The members in declaration order. Fails only for a required date
    // that is not valid, which no reader could take back.
    std::expected<JsonValue, LongSessionManifestEncodingError> toJson() const;
    // Compact JSON bytes in declaration order.
    Result<QByteArray> encode() const;
    // Strict: a missing or mistyped required member, or a mistyped
    // optional one, fails the whole manifest, except a contextual
    // correction that does not decode, which reads as absent.
    static JsonReadResult<LongSessionManifest> fromJson(const JsonReader& reader);
    static JsonReadResult<LongSessionManifest> decode(const QByteArray& data);
};

// One history row of a session.
struct LongSessionHistoryItem {
    QUuid id;
    QString directory;
    // As loaded, with what the session's record shows folded in.
    LongSessionManifest manifest;
    // The whole transcript, or for a light row only its head.
    QString rawText;
    // The structured text; full rows only.
    std::optional<QString> cleanText;
    // One line for lists.
    QString preview;
    // The manifest is there but cannot be read (cut short, damaged): the
    // row stands for the folder's transcript alone, and `manifest` is
    // made up from the folder (never written back).
    bool manifestUnreadable = false;
    // The folder is a copy of another session's folder (one named by the
    // session's identity sits beside it): the row has an identity of its
    // own, shows what the copy holds, and opens read-only.
    bool copiedFolder = false;
    // `rawText` is what the session's record shows (read back after
    // another program edited it), laid out as the record has it.
    bool rawFromRecord = false;
    // `rawText` is the whole transcript as a full row read it, not a list's
    // head of it.
    bool rawTextWhole = false;

    bool operator==(const LongSessionHistoryItem&) const = default;

    // The insight summary to preview: none while the insights are stale
    // or the summary is blank; only the lines whose cards are shown
    // unless the final notes were generated.
    static std::optional<QString> summaryPreview(const LongSessionManifest& manifest);
};

// "continuation.json": the session as it was when a continuation began,
// the continuation's progress and any write not yet known to be installed.
struct LongSessionContinuationJournal {
    QUuid id;
    QDateTime startedAt;
    LongSessionManifest baselineManifest;
    QString baselineRaw;
    // The first index the continuation's segments may use.
    int nextSegmentIndex = 0;
    // What the installed transcript file should hold; absent when none was.
    std::optional<QString> expectedInstalledRaw;
    QDateTime captureEndedAt;
    double batchDurationSeconds = 0;
    std::optional<LongSessionManifest> pendingManifest;
    std::optional<QString> pendingRaw;
    // The staged write is the last: once installed, the journal goes.
    bool closing = false;

    bool operator==(const LongSessionContinuationJournal&) const = default;

    Result<QByteArray> encode() const;
    static JsonReadResult<LongSessionContinuationJournal> decode(const QByteArray& data);
};

// One page of history rows (LongSessionTranscriptStore::historyPage).
struct LongSessionStoreHistoryPage {
    QList<LongSessionHistoryItem> items;
    // The folders of rows whose session is not terminal.
    QStringList recoverable;
    // Just after the last folder examined.
    qsizetype nextDirectoryOffset = 0;
    bool hasMore = false;

    bool operator==(const LongSessionStoreHistoryPage&) const = default;
};

} // namespace velmora
