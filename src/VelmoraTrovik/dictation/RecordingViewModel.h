#pragma once

#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/delivery/AccessibilityWriter.h"
#include "VelmoraTrovik/dictation/RecordingSessionState.h"
#include "VelmoraTrovik/dictation/ShortDictationCorrectionSnapshotResolver.h"
#include "VelmoraTrovik/llm/ShortDictationTextProcessing.h"
#include "VelmoraTrovik/values/PostDictationAction.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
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

// The short-dictation panel's view of the session state: read-only
// properties over RecordingSessionState (re-emitting its signals) and the
// commands the views, the menu-bar item and the short-dictation controller
// call (start, stop, delivery bookkeeping, the structure step). The
// coordinator writes the state, never this object.
// Main thread only: every member is used on the thread that created it.
class RecordingViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString transcriptText READ transcriptText NOTIFY transcriptTextChanged)
    Q_PROPERTY(bool isPreparingRecording READ isPreparingRecording NOTIFY isPreparingRecordingChanged)
    Q_PROPERTY(double elapsedTime READ elapsedTime NOTIFY elapsedTimeChanged)
    Q_PROPERTY(
        bool isFinalizingDeliverable READ isFinalizingDeliverable NOTIFY isFinalizingDeliverableChanged)
    Q_PROPERTY(bool isStructuring READ isStructuring NOTIFY isStructuringChanged)
    Q_PROPERTY(qint64 lockedTextLength READ lockedTextLength NOTIFY lockedTextLengthChanged)
    Q_PROPERTY(
        bool showMemoryEmergencyAlert READ showMemoryEmergencyAlert NOTIFY showMemoryEmergencyAlertChanged)
    Q_PROPERTY(bool showUserMessageAlert READ showUserMessageAlert NOTIFY showUserMessageAlertChanged)
    Q_PROPERTY(QList<double> waveformLevels READ waveformLevels NOTIFY waveformLevelsChanged)
    Q_PROPERTY(bool suppressAutomaticStopOutputHandling READ suppressAutomaticStopOutputHandling NOTIFY
            suppressAutomaticStopOutputHandlingChanged)
    Q_PROPERTY(bool structuredAdviceAccepted READ structuredAdviceAccepted NOTIFY structuredAdviceAcceptedChanged)
    Q_PROPERTY(qint64 charCount READ charCount NOTIFY transcriptTextChanged)

public:
    using DeliveryObservationContext = RecordingSessionState::DeliveryObservationContext;
    using DeliverySelectionSnapshot = RecordingSessionState::DeliverySelectionSnapshot;
    using ShortDeliveryWorkLifetime = RecordingSessionState::ShortDeliveryWorkLifetime;
    using StructureInputSnapshot = RecordingSessionState::StructureInputSnapshot;

    // What the view model's commands reach outside the state. Everything is
    // optional: a missing notice presenter shows nothing, a missing update
    // check answers false, a missing clipboard writer keeps the pending text.
    struct Operations {
        // The hotkey service's transient notice (text, seconds).
        std::function<void(const QString& text, double seconds)> presentToast;
        std::function<bool()> isUpdateRestarting;
        std::function<bool()> hasPendingUpdateHandoff;
        // The start-failure sheet for a start error, and its dismissal.
        std::function<void(const Error& error)> presentStartFailureSheet;
        std::function<void()> dismissStartFailureSheet;
        // Writes a text to the given pasteboard only, with no delivery guard.
        std::function<QCoro::Task<AccessibilityWriter::PasteResult>(
            QString text, std::shared_ptr<Pasteboard> pasteboard)>
            writeToClipboard;
        ShortDictationTextProcessing::Tools textTools; // the standard tools when left empty
        // The correction snapshot a structure request falls back to when its
        // delivery request froze none; the coordinator's source for no
        // records folder when empty.
        std::function<std::optional<ShortDictationCorrectionSnapshotResolver::Snapshot>(const AppSettings&)>
            correctionSnapshot;
    };
    // A view model over a state of its own: the state's services and the
    // operations in one record.
    struct Services : RecordingSessionState::Services, Operations { };

    // Publishes `state`, which must outlive this object; the commands start,
    // stop and ask `coordinator` (none: starts and stops do nothing, the
    // deliverable is the transcript).
    RecordingViewModel(RecordingSessionState& state, TrovikRecordingCoordinator* coordinator,
        Operations operations = {}, QObject* parent = nullptr);
    // A view model over a state of its own and no coordinator, for views
    // shown without a dictation.
    explicit RecordingViewModel(QObject* parent = nullptr);
    explicit RecordingViewModel(Services services, QObject* parent = nullptr);
    ~RecordingViewModel() override;

    // The state this view model publishes. Its owner writes it (a test
    // writes a view model's own state through here).
    RecordingSessionState& state() const { return *m_state; }

    // ---- Published state

    const QString& transcriptText() const { return m_state->transcriptText(); }
    qint64 liveRecognizedCharCount() const { return m_state->liveRecognizedCharCount(); }
    SessionStatus recordingState() const { return m_state->recordingState(); }
    bool isPreparingRecording() const { return m_state->isPreparingRecording(); }
    RecordingStatus status() const { return m_state->status(); }
    double elapsedTime() const { return m_state->elapsedTime(); }
    bool isFinalizingDeliverable() const { return m_state->isFinalizingDeliverable(); }
    bool isStructuring() const { return m_state->isStructuring(); }
    const std::optional<QString>& structureStatusText() const { return m_state->structureStatusText(); }
    qint64 lockedTextLength() const { return m_state->lockedTextLength(); }
    bool showMemoryEmergencyAlert() const { return m_state->showMemoryEmergencyAlert(); }
    const std::optional<QString>& lastErrorMessage() const { return m_state->lastErrorMessage(); }
    bool showUserMessageAlert() const { return m_state->showUserMessageAlert(); }
    const QList<double>& waveformLevels() const { return m_state->waveformLevels(); }
    bool suppressAutomaticStopOutputHandling() const
    {
        return m_state->suppressAutomaticStopOutputHandling();
    }
    const RecordingStats& recordingStats() const { return m_state->recordingStats(); }
    bool pendingCloseMainPanelAfterBlockedStart() const
    {
        return m_state->pendingCloseMainPanelAfterBlockedStart();
    }
    const std::optional<QString>& lastStructureFeedback() const { return m_state->lastStructureFeedback(); }
    const std::optional<QString>& lastRawDeliverable() const { return m_state->lastRawDeliverable(); }
    const std::optional<QString>& pendingStructuredAdvice() const
    {
        return m_state->pendingStructuredAdvice();
    }
    bool structuredAdviceAccepted() const { return m_state->structuredAdviceAccepted(); }
    const std::optional<DeliveryObservationContext>& deliveryObservationContext() const
    {
        return m_state->deliveryObservationContext();
    }
    const std::optional<QString>& pendingClipboardDeliveryText() const
    {
        return m_state->pendingClipboardDeliveryText();
    }
    qint64 clipboardChangeCount() const { return m_state->clipboardChangeCount(); }
    bool lastSessionReachedCaptureReady() const { return m_state->lastSessionReachedCaptureReady(); }
    const std::optional<DeliverySessionToken>& deliverySessionToken() const
    {
        return m_state->deliverySessionToken();
    }
    bool isQuitPending() const { return m_state->isQuitPending(); }
    const std::map<QUuid, ShortDeliveryWorkLifetime>& shortDeliveryWork() const
    {
        return m_state->shortDeliveryWork();
    }

    // Characters shown in the panel header: never drops while a dictation runs.
    qint64 charCount() const { return m_state->charCount(); }
    // The status line while the coordinator waits for the microphone.
    std::optional<QString> deviceWaitStatusText() const;

    // ---- Commands

    // Never fails outward: refusals show a notice, failures end in the
    // published state and the start-failure sheet.
    QCoro::Task<void> startRecording();
    QCoro::Task<void> stopRecording();
    // A quit began or was called off: starts are refused meanwhile.
    void setIsQuitPending(bool value) { m_state->setIsQuitPending(value); }
    // The hotkey flow took over the stop's output, or gave it back.
    void setSuppressAutomaticStopOutputHandling(bool value)
    {
        m_state->setSuppressAutomaticStopOutputHandling(value);
    }
    void setPendingCloseMainPanelAfterBlockedStart(bool value)
    {
        m_state->setPendingCloseMainPanelAfterBlockedStart(value);
    }
    // The panel dismissed the memory alert.
    void setShowMemoryEmergencyAlert(bool value) { m_state->setShowMemoryEmergencyAlert(value); }
    // A quit tore the capture down before it was ready.
    void markSessionCaptureAborted() { m_state->markSessionCaptureAborted(); }

    // ---- Delivery bookkeeping (kept in the state)

    DeliveryCommitCoordinator& commitCoordinator() const { return m_state->commitCoordinator(); }
    static QString observationKey(const DeliveryObservationContext& context)
    {
        return RecordingSessionState::observationKey(context);
    }
    void beginDeliveryObservation(const DeliveryObservationContext& context)
    {
        m_state->beginDeliveryObservation(context);
    }
    void noteLastDeliverySelectedSource(const QString& source, const QString& selectedText,
        const std::optional<DeliveryObservationContext>& context)
    {
        m_state->noteLastDeliverySelectedSource(source, selectedText, context);
    }
    std::optional<DeliverySelectionSnapshot> deliverySelection(
        const std::optional<DeliveryObservationContext>& context) const
    {
        return m_state->deliverySelection(context);
    }
    QSet<QString> protectedDeliveryRequestIDs() const { return m_state->protectedDeliveryRequestIDs(); }
    QUuid beginShortDeliveryWork() { return m_state->beginShortDeliveryWork(); }
    void endShortDeliveryWork(const QUuid& id) { m_state->endShortDeliveryWork(id); }
    bool hasPendingShortDelivery() const { return m_state->hasPendingShortDelivery(); }
    AccessibilityWriter::AutomaticDeliveryGuard automaticDeliveryGuard(
        const DeliverySessionToken& token, DeliveryCommitOwner owner, std::function<bool()> permitsPaste,
        std::function<bool()> permitsWrite = [] { return true; })
    {
        return m_state->automaticDeliveryGuard(
            token, owner, std::move(permitsPaste), std::move(permitsWrite));
    }
    void retainUndeliveredClipboardText(const QString& text, const AccessibilityWriter::PasteResult& result,
        const DeliverySessionToken& token)
    {
        m_state->retainUndeliveredClipboardText(text, result, token);
    }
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
    const ShortDictationJournal& journal() const { return m_state->journal(); }
    DeliveryCommitCoordinator& commits() const { return m_state->commitCoordinator(); }
    void assertMainThread() const;
    // Re-emits the state's signals as this object's own.
    void relayStateSignals();
    // The language-model step over the state, made on first use.
    ShortDictationStructureStep& structureStep();
    static QString userFacingMessage(const Error& error);
    void showToast(const QString& text, double seconds) const;

    // Set when this view model keeps a state of its own.
    std::unique_ptr<RecordingSessionState> m_ownState;
    RecordingSessionState* m_state = nullptr;
    QPointer<TrovikRecordingCoordinator> m_coordinator;
    Operations m_operations;
    ShortDictationStructureStep* m_structureStep = nullptr; // owned as a child
};

} // namespace velmora
