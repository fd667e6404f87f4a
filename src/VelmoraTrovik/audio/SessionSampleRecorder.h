#pragma once

#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraTrovik/correction/ContextualASRCorrection.h"
#include "VelmoraTrovik/values/PostDictationAction.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>

class QFile;
class QObject;

namespace velmora {

class Clock;
class SerialExecutor;
struct ContextualCorrectionSession;

// The diagnostic journal of short dictations.
//
// A sample directory holds "meta.json" (a flat dictionary of facts about one
// dictation) and "events.jsonl" (one record per event). Sample sessions are
// never opened, so the journal only writes into directories a caller passes
// and otherwise drops its input with a log line. The delivery commit ledger
// records its receipts into the same journal.
//
// Confined to the thread that created it (the main thread for the
// application's): no member may be called from another thread. File work runs on
// two serial queues, "Velmora.SessionSampleRecorder" (meta.json and frames)
// and "Velmora.SessionSampleRecorder.Events" (events.jsonl), so callers never
// wait for the disk; their completions come back to the owning thread.
class SessionSampleRecorder {
public:
    // A sample directory as a path; none when the caller has no sample session.
    using SampleDirectory = std::optional<QString>;

    struct SelectionMapping {
        QString selectedSource;
        std::optional<QString> reason;

        bool operator==(const SelectionMapping&) const = default;
    };

    // What buildIdentity() is made of; a missing version prints "?".
    struct BuildInfo {
        std::optional<QString> shortVersion;
        std::optional<QString> buildVersion;
        QString executablePath;

        bool operator==(const BuildInfo&) const = default;
    };

    static inline const QString kMetaFileName = QStringLiteral("meta.json");
    static inline const QString kEventsFileName = QStringLiteral("events.jsonl");

    // Posted by the short-record outbox when an archive write fails.
    static inline const QString shortRecordArchiveDidFail
        = QStringLiteral("com.velmora.shortRecordArchive.didFail");
    // Observed by the hotkey service (user info "removedDayNames", "retentionDays").
    static inline const QString sessionSampleDidPrune = QStringLiteral("com.velmora.sessionSample.didPrune");

    // `rootDir` is the sample root this instance reports; tests pass their own.
    explicit SessionSampleRecorder(QString rootDir, Clock& clock);
    ~SessionSampleRecorder();
    SessionSampleRecorder(const SessionSampleRecorder&) = delete;
    SessionSampleRecorder& operator=(const SessionSampleRecorder&) = delete;

    // "<data folder>/Velmora/session-samples": where sample directories live.
    static QString productSamplesRootDirectory();
    QString rootDir() const { return m_rootDir; }

    // Keys of meta.json that carry dictated text in clear; kept only where
    // raw sampling is on.
    static const QStringList& rawTextMetaKeys();

    // ---- Sessions and events

    // Never opens a session (this system keeps no capture artifacts): ends an
    // active one and gives no directory.
    SampleDirectory beginSession(
        const JsonObject& settingsSnapshot, const std::optional<JsonObject>& flagVector);
    void endSession(const QString& streamingText);
    void close();
    bool isActive() const { return m_sessionDir.has_value(); }

    std::optional<QString> sessionID(const SampleDirectory& sampleDirectory) const;
    // A sample directory's meta.json as it stands, writes still queued
    // included; none without a directory or metadata.
    std::optional<JsonObject> metadata(const SampleDirectory& sampleDirectory) const;

    // Fire and forget: the record is built now, the append runs on the
    // events queue.
    void emit(const QString& event, const std::optional<QString>& requestID,
        const SampleDirectory& sampleDirectory, const JsonObject& payload);
    void noteBatch(const JsonObject& batch, const SampleDirectory& sampleDirectory);
    void logFrame(const QString& text, bool isFinal);

    // Returns once every journal write queued before the call has run. Not
    // from either queue.
    void flushPendingIO();
    QCoro::Task<void> flushPendingIOAsync();

    static JsonObject reliabilityFlagVector(std::optional<PostDictationAction> postDictationAction);
    // 16 lower-case hex digits: the first 8 bytes of the text's SHA-256.
    static QString contentHash(QStringView text);
    // "<short>+<build>-bin<size>-<mtime>" of the running executable.
    static QString buildIdentity();
    static QString buildIdentity(const BuildInfo& info);

    // ---- Delivery selection and attachments

    bool recordDeliverySelection(const QString& usedSource, const std::optional<QString>& selectedText,
        const SampleDirectory& sampleDirectory, const std::optional<QString>& requestID,
        const std::optional<qint64>& waitMs);
    void attachDeliverable(const std::optional<QString>& text, const QString& usedSource,
        const SampleDirectory& sampleDirectory, const std::optional<QString>& requestID,
        const std::optional<QString>& engineOutcome, const std::optional<QString>& engineSkipReason);
    // `stage` is "delivery" or "structureInput"; any other stage is ignored.
    void recordContextualCorrection(const ContextualASRCorrection::Result& result,
        const ContextualCorrectionSession& session, const QString& stage, const QString& source,
        const SampleDirectory& sampleDirectory, const std::optional<QString>& requestID);
    void noteChunk(int index, int total, double duration, const std::optional<QString>& text,
        const std::optional<QString>& error, const SampleDirectory& sampleDirectory,
        const std::optional<QString>& requestID);

    static SelectionMapping mapLegacyUsedSourceForSelection(const QString& usedSource);
    static QString chunkErrorKind(const QString& error);

private:
    struct SessionObsState {
        QString sessionID;
        double startedAtMonotonic = 0;
        qint64 sequence = 0;
        JsonObject flagVector;
        QString build;
    };
    struct PendingMetadata {
        QUuid id;
        JsonObject values;
    };

    void assertOwningThread() const;
    static QString resolvedPath(const QString& directory);
    bool isActiveDirectory(const QString& directory) const;
    bool rawSamplingEnabled(const SampleDirectory& sampleDirectory) const;
    std::optional<JsonObject> readMeta(const QString& directory) const;
    void writeMeta(const JsonObject& metadata, const QString& directory);
    void enqueueFramesClose();
    void updateEventSequenceHighWaterInMemory(qint64 value, const QString& directory);
    QString nowText() const;

    void attach(const QString& directory, const std::optional<QString>& text, const QString& usedSource,
        const std::optional<QString>& requestID, const std::optional<QString>& engineOutcome,
        const std::optional<QString>& engineSkipReason);

    SerialExecutor& ioQueue();
    SerialExecutor& eventIOQueue();

    const QString m_rootDir;
    Clock& m_clock;
    // Receives the completions of background writes on the owning thread.
    // Declared before the queues so that they drain while it still lives.
    std::unique_ptr<QObject> m_context;
    // Started on first use: most processes never write a journal file.
    std::unique_ptr<SerialExecutor> m_ioQueue;
    std::unique_ptr<SerialExecutor> m_eventIOQueue;

    SampleDirectory m_sessionDir;
    std::shared_ptr<QFile> m_framesHandle;
    JsonObject m_meta;
    bool m_activeRawSamplingEnabled = false;
    std::map<QString, PendingMetadata> m_pendingMetadata;
    std::map<QString, JsonObject> m_lateAttachByPath;
    std::map<QString, SessionObsState> m_obsByPath;
};

} // namespace velmora
