#pragma once

#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/correction/ContextualASRCorrection.h"
#include "VelmoraTrovik/delivery/AccessibilityWriter.h"
#include "VelmoraTrovik/delivery/DeliveryCommitCoordinator.h"
#include "VelmoraTrovik/dictation/RecordingStats.h"
#include "VelmoraTrovik/dictation/RecordingStatus.h"
#include "VelmoraTrovik/audio/SessionStatus.h"
#include "VelmoraTrovik/dictation/ShortDictationJournal.h"
#include "VelmoraTrovik/llm/ShortDictationTextProcessing.h"
#include "VelmoraTrovik/dictation/ShortDictationCorrectionSnapshotResolver.h"
#include "VelmoraTrovik/values/PostDictationAction.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class Clock;
class Pasteboard;
class ShortDictationStructureStep;
class StructurePipeline;
class TrovikRecordingCoordinator;
struct StructureMode;

// The observable state of the short-dictation panel, one instance for the
// whole process. The coordinator writes the live state; the hotkey flow, the
// main panel and the menu-bar item read it and use its delivery bookkeeping.
// Main thread only: every member is used on the thread that created it.
//
// `status` is derived from `recordingState` and cannot be written from
// outside: writing it would change what the panel shows without stopping
// capture.
class RecordingViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString transcriptText READ transcriptText WRITE setTranscriptText NOTIFY transcriptTextChanged)
    Q_PROPERTY(bool isPreparingRecording READ isPreparingRecording NOTIFY isPreparingRecordingChanged)
    Q_PROPERTY(double elapsedTime READ elapsedTime WRITE setElapsedTime NOTIFY elapsedTimeChanged)
    Q_PROPERTY(bool isFinalizingDeliverable READ isFinalizingDeliverable WRITE setIsFinalizingDeliverable NOTIFY
            isFinalizingDeliverableChanged)
    Q_PROPERTY(bool isStructuring READ isStructuring NOTIFY isStructuringChanged)
    Q_PROPERTY(qint64 lockedTextLength READ lockedTextLength WRITE setLockedTextLength NOTIFY lockedTextLengthChanged)
    Q_PROPERTY(bool showMemoryEmergencyAlert READ showMemoryEmergencyAlert WRITE setShowMemoryEmergencyAlert NOTIFY
            showMemoryEmergencyAlertChanged)
    Q_PROPERTY(bool showUserMessageAlert READ showUserMessageAlert WRITE setShowUserMessageAlert NOTIFY
            showUserMessageAlertChanged)
    Q_PROPERTY(QList<double> waveformLevels READ waveformLevels NOTIFY waveformLevelsChanged)
    Q_PROPERTY(bool suppressAutomaticStopOutputHandling READ suppressAutomaticStopOutputHandling WRITE
            setSuppressAutomaticStopOutputHandling NOTIFY suppressAutomaticStopOutputHandlingChanged)
    Q_PROPERTY(bool structuredAdviceAccepted READ structuredAdviceAccepted NOTIFY structuredAdviceAcceptedChanged)
    Q_PROPERTY(qint64 charCount READ charCount NOTIFY transcriptTextChanged)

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

    // What the view model reaches outside itself. Everything is optional: a
    // missing notice presenter shows nothing, a missing update check answers
    // false, a missing clipboard writer keeps the pending text.
    struct Services {
        // The hotkey service's transient notice (text, seconds).
        std::function<void(const QString& text, double seconds)> presentToast;
        std::function<bool()> isUpdateRestarting;
        std::function<bool()> hasPendingUpdateHandoff;
        // The start-failure sheet for a start error, and its dismissal.
        std::function<void(const Error& error)> presentStartFailureSheet;
        std::function<void()> dismissStartFailureSheet;
        // Writes a text to the given pasteboard only, with no delivery guard.
        std::function<QCoro::Task<AccessibilityWriter::PasteResult>(QString text, std::shared_ptr<Pasteboard> pasteboard)>
            writeToClipboard;
        // Who commits each dictation; one of the view model's own when null.
        DeliveryCommitCoordinator* commitCoordinator = nullptr;
        // Journals nothing when absent.
        std::optional<ShortDictationJournal> journal;
        Clock* clock = nullptr; // the system clock when null
        ShortDictationTextProcessing::Tools textTools; // the standard tools when left empty
        // The correction snapshot a structure request falls back to when its
        // delivery request froze none; the settings' own, without learned
        // corrections, when empty.
        std::function<std::optional<ShortDictationCorrectionSnapshotResolver::Snapshot>(const AppSettings&)>
            correctionSnapshot;
        // The change count of the clipboard that delivery writes to; 0 when
        // absent. It must be the very clipboard delivery compares against.
        std::function<qint64()> clipboardChangeCountProvider;
    };

    explicit RecordingViewModel(QObject* parent = nullptr);
    explicit RecordingViewModel(Services services, QObject* parent = nullptr);
    ~RecordingViewModel() override;

    // ---- Published state (7.210 field list)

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
    const std::optional<QString>& structureStatusText() const { return m_structureStatusText; }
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
    TrovikRecordingCoordinator* coordinator() const;
    void setCoordinator(TrovikRecordingCoordinator* coordinator);
    bool pendingCloseMainPanelAfterBlockedStart() const { return m_pendingCloseMainPanelAfterBlockedStart; }
    void setPendingCloseMainPanelAfterBlockedStart(bool value) { m_pendingCloseMainPanelAfterBlockedStart = value; }
    const std::optional<QString>& lastStructureFeedback() const { return m_lastStructureFeedback; }
    const std::optional<QString>& lastRawDeliverable() const { return m_lastRawDeliverable; }
    const std::optional<QString>& pendingStructuredAdvice() const { return m_pendingStructuredAdvice; }
    bool structuredAdviceAccepted() const { return m_structuredAdviceAccepted; }
    const std::optional<DeliveryObservationContext>& deliveryObservationContext() const
    {
        return m_deliveryObservationContext;
    }
    const std::optional<QString>& pendingClipboardDeliveryText() const { return m_pendingClipboardDeliveryText; }
    // Read by the coordinator when capture stops: delivery refuses to write
    // when the clipboard has changed since.
    qint64 clipboardChangeCount() const;
    bool lastSessionReachedCaptureReady() const { return m_lastSessionReachedCaptureReady; }
    const std::optional<DeliverySessionToken>& deliverySessionToken() const { return m_deliverySessionToken; }
    bool isQuitPending() const { return m_isQuitPending; }
    void setIsQuitPending(bool value) { m_isQuitPending = value; }
    const std::map<QUuid, ShortDeliveryWorkLifetime>& shortDeliveryWork() const { return m_shortDeliveryWork; }

    // Characters shown in the panel header: never drops while a dictation runs.
    qint64 charCount() const;
    // The status line while the coordinator waits for the microphone.
    std::optional<QString> deviceWaitStatusText() const;

    // ---- Start, stop and the coordinator's marks

    // Never fails outward: refusals show a notice, failures end in the
    // published state and the start-failure sheet.
    QCoro::Task<void> startRecording();
    QCoro::Task<void> stopRecording();
    void markSessionAwaitingCaptureReady();
    void markSessionCaptureReady();
    void markSessionCaptureAborted();
    void prepareForFreshRecordingSession();
    void clearTranscript();
    // One input level of the audio pipeline, already hopped to this thread;
    // `timestamp` in seconds.
    void ingestAudioLevel(double level, double timestamp);

    // ---- Delivery bookkeeping

    // The arbiter of who commits this view model's dictations; the stop
    // notes the clipboard there and the panel's delivery claims there.
    DeliveryCommitCoordinator& commitCoordinator() const { return *m_commits; }

    static QString observationKey(const DeliveryObservationContext& context);
    void beginDeliveryObservation(const DeliveryObservationContext& context);
    void noteLastDeliverySelectedSource(
        const QString& source, const QString& selectedText, const std::optional<DeliveryObservationContext>& context);
    std::optional<DeliverySelectionSnapshot> deliverySelection(
        const std::optional<DeliveryObservationContext>& context) const;
    QSet<QString> protectedDeliveryRequestIDs() const;
    QUuid beginShortDeliveryWork();
    void endShortDeliveryWork(const QUuid& id);
    bool hasPendingShortDelivery() const;
    AccessibilityWriter::AutomaticDeliveryGuard automaticDeliveryGuard(const DeliverySessionToken& token,
        DeliveryCommitOwner owner, std::function<bool()> permitsPaste,
        std::function<bool()> permitsWrite = [] { return true; });
    void retainUndeliveredClipboardText(
        const QString& text, const AccessibilityWriter::PasteResult& result, const DeliverySessionToken& token);
    QCoro::Task<void> copyPendingClipboardDelivery(std::shared_ptr<Pasteboard> pasteboard);
    std::optional<QString> acceptPendingStructuredAdvice();
    std::optional<QString> restoreLastRawDeliverable();
    QString pasteTranscriptForExport() const;
    QCoro::Task<QString> deliverableForExport(
        std::optional<DeliveryObservationContext> observation, std::optional<QString> frozenStreaming);

    // ---- AI structure step

    // Rewrites the text with the configured model when the post-dictation
    // action asks for it, and returns the text to deliver: the caller's own
    // text in every case but a checked, committed structure.
    QCoro::Task<QString> structuredTextForExport(QString from, AppSettings* settings,
        std::optional<QString> inputSource, std::optional<QString> sampleDirectory,
        std::optional<QString> deliveryRequestID, std::optional<DeliverySessionToken> deliveryToken,
        std::optional<DeliveryCommitOwner> deliveryOwner, std::shared_ptr<StructurePipeline> pipeline,
        std::function<void(const QString&)> onValidatedStructure = {});
    QCoro::Task<StructureInputSnapshot> finalDeliverableForStructure(
        std::optional<DeliveryObservationContext> observation, std::optional<QString> frozenStreaming);

    // The notice shown when the step starts; see ShortDictationStructureStep.
    static QString structureStartToastMessage(qint64 inputChars, const AppSettings& settings, const StructureMode& mode);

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
    const ShortDictationJournal& journal() const { return *m_services.journal; }
    Clock& clock() const;
    void assertMainThread() const;

    void syncStatusFromRecordingState();
    void resetWaveform();
    void completeDeliveryObservation(const QString& key);
    void releaseTokenIfIdle(const std::optional<DeliverySessionToken>& token);
    bool workHoldsToken(const std::optional<DeliverySessionToken>& token) const;
    // The language-model step over this view model's state, made on first use.
    ShortDictationStructureStep& structureStep();
    // The automatic delivery of the token is pending and someone can still
    // finish it: an owner holds the commit or delivery work is open.
    bool automaticDeliveryInFlight(const DeliverySessionToken& token) const;
    static QString userFacingMessage(const Error& error);
    void showToast(const QString& text, double seconds) const;

    void setIsPreparingRecording(bool value);
    void setIsStructuring(bool value);
    void setStructureStatusText(const std::optional<QString>& text);
    void setLastStructureFeedback(const std::optional<QString>& text);
    void setLastRawDeliverable(const std::optional<QString>& text);
    void setPendingStructuredAdvice(const std::optional<QString>& text);
    void setStructuredAdviceAccepted(bool value);
    void setPendingClipboardDeliveryText(const std::optional<QString>& text);

    Services m_services;
    // Used when the services name no commit coordinator.
    std::unique_ptr<DeliveryCommitCoordinator> m_ownCommits;
    DeliveryCommitCoordinator* m_commits = nullptr;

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
    QPointer<QObject> m_coordinator; // weak: the coordinator owns this object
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
    ShortDictationStructureStep* m_structureStep = nullptr; // owned as a child
    std::optional<QString> m_pendingClipboardDeliveryText;
    bool m_lastSessionReachedCaptureReady = false;
    std::optional<DeliverySessionToken> m_deliverySessionToken;
    bool m_isQuitPending = false;
    std::map<QUuid, ShortDeliveryWorkLifetime> m_shortDeliveryWork;
};

} // namespace velmora
