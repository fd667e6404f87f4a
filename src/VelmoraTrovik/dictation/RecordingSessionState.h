#pragma once

#include "VelmoraTrovik/audio/SessionStatus.h"
#include "VelmoraTrovik/correction/ContextualASRCorrection.h"
#include "VelmoraTrovik/delivery/AccessibilityWriter.h"
#include "VelmoraTrovik/delivery/DeliveryCommitCoordinator.h"
#include "VelmoraTrovik/dictation/DictationStageTimes.h"
#include "VelmoraTrovik/dictation/RecordingStats.h"
#include "VelmoraTrovik/dictation/RecordingStatus.h"
#include "VelmoraTrovik/dictation/ShortDictationJournal.h"
#include "VelmoraTrovik/values/PostDictationAction.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velmora {

class Clock;

// The published state of one short dictation at a time, one instance for the
// whole process. The recording coordinator writes it; the view model
// publishes it to the views; the delivery paths keep their bookkeeping here
// (delivery token, observations, the request IDs still in use).
// Main thread only: every member is used on the thread that created it.
//
// `status` is derived from `recordingState` and cannot be written from
// outside: writing it would change what the panel shows without stopping
// capture.
class RecordingSessionState final : public QObject {
    Q_OBJECT

public:
    // ---- Delivery bookkeeping types

    // Identifies one delivery request.
    struct DeliveryObservationContext {
        std::optional<QString> sampleDirectory;
        std::optional<QString> requestID;
        std::optional<QString> sessionID;
        std::optional<PostDictationAction> postDictationAction;

        bool operator==(const DeliveryObservationContext&) const = default;
    };

    // The text selected for delivery of one request.
    struct DeliverySelectionSnapshot {
        std::optional<QString> sampleDirectory;
        std::optional<QString> requestID;
        std::optional<QString> sessionID;
        QString source;
        QString text;
        QString contentHash;

        bool operator==(const DeliverySelectionSnapshot&) const = default;
    };

    // What an open observation holds.
    struct DeliveryObservationLifetime {
        std::optional<DeliverySessionToken> token;
        std::optional<QString> commitScope;
        std::optional<QString> requestID;

        bool operator==(const DeliveryObservationLifetime&) const = default;
    };

    // One open item of short-delivery work.
    struct ShortDeliveryWorkLifetime {
        std::optional<DeliverySessionToken> token;

        bool operator==(const ShortDeliveryWorkLifetime&) const = default;
    };

    // The text a structure request starts from.
    struct StructureInputSnapshot {
        QString source;
        QString text;
        QString originalText;
        std::optional<ContextualASRCorrection::Result> contextualCorrection;

        bool operator==(const StructureInputSnapshot&) const = default;
    };

    // What the state reaches outside itself; everything is optional.
    struct Services {
        // Who commits each dictation; one of the state's own when null.
        DeliveryCommitCoordinator* commitCoordinator = nullptr;
        // Journals nothing when absent.
        std::optional<ShortDictationJournal> journal;
        // Times the dictation's stages; required.
        Clock* clock = nullptr;
        // The change count of the clipboard that delivery writes to; 0 when
        // absent. It must be the very clipboard delivery compares against.
        std::function<qint64()> clipboardChangeCountProvider;
    };

    // Refuses services without a clock.
    explicit RecordingSessionState(Services services, QObject* parent = nullptr);
    ~RecordingSessionState() override;

    // ---- Published state

    const QString& transcriptText() const { return m_transcriptText; }
    void setTranscriptText(const QString& text);
    qint64 liveRecognizedCharCount() const { return m_liveRecognizedCharCount; }
    SessionStatus recordingState() const { return m_recordingState; }
    void setRecordingState(SessionStatus state);
    bool isPreparingRecording() const { return m_isPreparingRecording; }
    RecordingStatus status() const { return m_status; }
    double elapsedTime() const { return m_elapsedTime; }
    void setElapsedTime(double seconds);
    bool isFinalizingDeliverable() const { return m_isFinalizingDeliverable; }
    void setIsFinalizingDeliverable(bool value);
    bool isStructuring() const { return m_isStructuring; }
    void setIsStructuring(bool value);
    const std::optional<QString>& structureStatusText() const { return m_structureStatusText; }
    void setStructureStatusText(const std::optional<QString>& text);
    qint64 lockedTextLength() const { return m_lockedTextLength; }
    void setLockedTextLength(qint64 value);
    bool showMemoryEmergencyAlert() const { return m_showMemoryEmergencyAlert; }
    void setShowMemoryEmergencyAlert(bool value);
    const std::optional<QString>& lastErrorMessage() const { return m_lastErrorMessage; }
    void setLastErrorMessage(const std::optional<QString>& message);
    bool showUserMessageAlert() const { return m_showUserMessageAlert; }
    void setShowUserMessageAlert(bool value);
    const QList<double>& waveformLevels() const { return m_waveformLevels; }
    bool suppressAutomaticStopOutputHandling() const { return m_suppressAutomaticStopOutputHandling; }
    void setSuppressAutomaticStopOutputHandling(bool value);
    const RecordingStats& recordingStats() const { return m_recordingStats; }
    void setRecordingStats(const RecordingStats& stats);
    bool pendingCloseMainPanelAfterBlockedStart() const { return m_pendingCloseMainPanelAfterBlockedStart; }
    void setPendingCloseMainPanelAfterBlockedStart(bool value)
    {
        m_pendingCloseMainPanelAfterBlockedStart = value;
    }
    const std::optional<QString>& lastStructureFeedback() const { return m_lastStructureFeedback; }
    void setLastStructureFeedback(const std::optional<QString>& text);
    const std::optional<QString>& lastRawDeliverable() const { return m_lastRawDeliverable; }
    void setLastRawDeliverable(const std::optional<QString>& text);
    const std::optional<QString>& pendingStructuredAdvice() const { return m_pendingStructuredAdvice; }
    void setPendingStructuredAdvice(const std::optional<QString>& text);
    bool structuredAdviceAccepted() const { return m_structuredAdviceAccepted; }
    void setStructuredAdviceAccepted(bool value);
    const std::optional<QString>& pendingClipboardDeliveryText() const
    {
        return m_pendingClipboardDeliveryText;
    }
    void setPendingClipboardDeliveryText(const std::optional<QString>& text);
    const std::optional<DeliveryObservationContext>& deliveryObservationContext() const
    {
        return m_deliveryObservationContext;
    }
    // Read by the coordinator when capture stops: delivery refuses to write
    // when the clipboard has changed since.
    qint64 clipboardChangeCount() const;
    bool lastSessionReachedCaptureReady() const { return m_lastSessionReachedCaptureReady; }
    const std::optional<DeliverySessionToken>& deliverySessionToken() const { return m_deliverySessionToken; }
    bool isQuitPending() const { return m_isQuitPending; }
    void setIsQuitPending(bool value) { m_isQuitPending = value; }
    const std::map<QUuid, ShortDeliveryWorkLifetime>& shortDeliveryWork() const
    {
        return m_shortDeliveryWork;
    }

    // Characters shown in the panel header: never drops while a dictation runs.
    qint64 charCount() const;

    // ---- The coordinator's marks

    void markSessionAwaitingCaptureReady();
    void markSessionCaptureReady();
    void markSessionCaptureAborted();
    void prepareForFreshRecordingSession();
    void clearTranscript();
    // One input level of the audio pipeline, already hopped to this thread;
    // `timestamp` in seconds.
    void ingestAudioLevel(double level, double timestamp);

    // ---- Delivery bookkeeping

    // The arbiter of who commits these dictations; the stop notes the
    // clipboard there and the panel's delivery claims there.
    DeliveryCommitCoordinator& commitCoordinator() const { return *m_commits; }
    const ShortDictationJournal& journal() const { return *m_services.journal; }
    Clock& clock() const;

    static QString observationKey(const DeliveryObservationContext& context);
    void beginDeliveryObservation(const DeliveryObservationContext& context);
    void noteLastDeliverySelectedSource(const QString& source, const QString& selectedText,
        const std::optional<DeliveryObservationContext>& context);
    std::optional<DeliverySelectionSnapshot> deliverySelection(
        const std::optional<DeliveryObservationContext>& context) const;
    // The requests whose records the stop must keep: observed, or linked to
    // a structure request under way.
    QSet<QString> protectedDeliveryRequestIDs() const;
    void linkStructureRequest(const QUuid& structureRequest, const QString& deliveryRequestID);
    void unlinkStructureRequest(const QUuid& structureRequest);
    QUuid beginShortDeliveryWork();
    void endShortDeliveryWork(const QUuid& id);
    bool hasPendingShortDelivery() const;
    // The automatic delivery of the token is pending and someone can still
    // finish it: an owner holds the commit or delivery work is open.
    bool automaticDeliveryInFlight(const DeliverySessionToken& token) const;
    AccessibilityWriter::AutomaticDeliveryGuard automaticDeliveryGuard(
        const DeliverySessionToken& token, DeliveryCommitOwner owner, std::function<bool()> permitsPaste,
        std::function<bool()> permitsWrite = [] { return true; });
    void retainUndeliveredClipboardText(const QString& text, const AccessibilityWriter::PasteResult& result,
        const DeliverySessionToken& token);

    // ---- Stage times of the latest stop

    // The stop key ends the start's record (logging it) and opens a new stop
    // record; every other stage is noted in it.
    void markDictationStage(DictationStage stage);
    DictationStageTimes& stageTimes() { return m_stageTimes; }
    const DictationStageTimes& stageTimes() const { return m_stageTimes; }

    // ---- Stage times of the latest start

    // The start key opens a new record; every other stage is noted in it,
    // at `at` when given (a stage seen on another thread), else now.
    void markStartStage(DictationStartStage stage, std::optional<Clock::TimePoint> at = std::nullopt);
    DictationStartStageTimes& startStageTimes() { return m_startStageTimes; }
    const DictationStartStageTimes& startStageTimes() const { return m_startStageTimes; }

Q_SIGNALS:
    void transcriptTextChanged();
    void liveRecognizedCharCountChanged();
    void recordingStateChanged();
    void isPreparingRecordingChanged();
    void statusChanged();
    void elapsedTimeChanged();
    void isFinalizingDeliverableChanged();
    void isStructuringChanged();
    void structureStatusTextChanged();
    void lockedTextLengthChanged();
    void showMemoryEmergencyAlertChanged();
    void lastErrorMessageChanged();
    void showUserMessageAlertChanged();
    void waveformLevelsChanged();
    void suppressAutomaticStopOutputHandlingChanged();
    void lastStructureFeedbackChanged();
    void lastRawDeliverableChanged();
    void pendingStructuredAdviceChanged();
    void structuredAdviceAcceptedChanged();
    void pendingClipboardDeliveryTextChanged();

private:
    DeliveryCommitCoordinator& commits() const { return commitCoordinator(); }
    void assertMainThread() const;

    void syncStatusFromRecordingState();
    void setIsPreparingRecording(bool value);
    void resetWaveform();
    void completeDeliveryObservation(const QString& key);
    void releaseTokenIfIdle(const std::optional<DeliverySessionToken>& token);
    bool workHoldsToken(const std::optional<DeliverySessionToken>& token) const;

    Services m_services;
    // Used when the services name no commit coordinator.
    std::unique_ptr<DeliveryCommitCoordinator> m_ownCommits;
    DeliveryCommitCoordinator* m_commits = nullptr;
    DictationStageTimes m_stageTimes;
    DictationStartStageTimes m_startStageTimes;

    QString m_transcriptText;
    qint64 m_transcriptCharacterCount = 0;
    qint64 m_liveRecognizedCharCount = 0;
    SessionStatus m_recordingState = SessionStatus::idle;
    bool m_isPreparingRecording = false;
    RecordingStatus m_status = RecordingStatus::idle;
    double m_elapsedTime = 0;
    bool m_isFinalizingDeliverable = false;
    bool m_isStructuring = false;
    std::optional<QString> m_structureStatusText;
    qint64 m_lockedTextLength = 0;
    bool m_showMemoryEmergencyAlert = false;
    std::optional<QString> m_lastErrorMessage;
    bool m_showUserMessageAlert = false;
    QList<double> m_waveformLevels;
    bool m_suppressAutomaticStopOutputHandling = false;
    RecordingStats m_recordingStats;
    double m_smoothedWaveformLevel = 0;
    double m_lastWaveformUpdateAt = 0;
    double m_waveformNoiseFloorEstimate = 0.05;
    bool m_pendingCloseMainPanelAfterBlockedStart = false;
    std::optional<QString> m_lastStructureFeedback;
    std::optional<QString> m_lastRawDeliverable;
    std::optional<QString> m_pendingStructuredAdvice;
    bool m_structuredAdviceAccepted = false;
    std::optional<DeliveryObservationContext> m_deliveryObservationContext;
    QHash<QString, DeliverySelectionSnapshot> m_deliverySelectionBySession;
    QHash<QString, DeliveryObservationLifetime> m_activeDeliveryObservations;
    std::map<QUuid, QString> m_activeStructureLinkedRequestIDs;
    QStringList m_completedDeliverySelectionKeys;
    std::optional<QString> m_pendingClipboardDeliveryText;
    bool m_lastSessionReachedCaptureReady = false;
    std::optional<DeliverySessionToken> m_deliverySessionToken;
    bool m_isQuitPending = false;
    std::map<QUuid, ShortDeliveryWorkLifetime> m_shortDeliveryWork;
};

} // namespace velmora
