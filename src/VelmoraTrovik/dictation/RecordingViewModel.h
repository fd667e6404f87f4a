#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/delivery/AccessibilityWriter.h"
#include "VelmoraTrovik/dictation/RecordingSessionState.h"
#include "VelmoraTrovik/values/PostDictationAction.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velmora {

class Clock;
class Pasteboard;
class TrovikRecordingCoordinator;

// The short-dictation panel's view of the session state: read-only
// properties over RecordingSessionState (re-emitting its signals) and the
// commands the views and the menu-bar item call (start, stop, the copy of an
// undelivered text, the choice between the AI draft and the raw text). The
// coordinator writes the dictation into the state; the delivery paths reach
// the dictation through the coordinator, never through this object.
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
    };
    // Publishes `state`, which must outlive this object and which its owner
    // writes; the commands start and stop through `coordinator` (none:
    // starts and stops do nothing). The texts it makes speak the language
    // `interfaceLanguage` answers, asked each time; required.
    RecordingViewModel(RecordingSessionState& state, TrovikRecordingCoordinator* coordinator,
        LanguageProvider interfaceLanguage, Operations operations = {}, QObject* parent = nullptr);
    ~RecordingViewModel() override;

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
    const std::optional<QString>& lastStructureFeedback() const { return m_state->lastStructureFeedback(); }
    const std::optional<QString>& lastRawDeliverable() const { return m_state->lastRawDeliverable(); }
    const std::optional<QString>& pendingStructuredAdvice() const
    {
        return m_state->pendingStructuredAdvice();
    }
    bool structuredAdviceAccepted() const { return m_state->structuredAdviceAccepted(); }
    const std::optional<QString>& pendingClipboardDeliveryText() const
    {
        return m_state->pendingClipboardDeliveryText();
    }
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
    // The user stops waiting for the AI clean-up: the dictated text is
    // pasted at once. False when no clean-up runs.
    bool cancelStructuring();

    // How long a start waits for the prior dictation's text to be pasted
    // once its clean-up was stopped, and how often it looks.
    static constexpr std::chrono::milliseconds kPriorDeliverySettleLimit { 3000 };
    static constexpr std::chrono::milliseconds kPriorDeliverySettlePoll { 20 };
    // A quit began or was called off: starts are refused meanwhile.
    void setIsQuitPending(bool value) { m_state->setIsQuitPending(value); }
    // The panel dismissed the memory alert.
    void setShowMemoryEmergencyAlert(bool value) { m_state->setShowMemoryEmergencyAlert(value); }
    // A quit tore the capture down before it was ready.
    void markSessionCaptureAborted() { m_state->markSessionCaptureAborted(); }

    // ---- What the dictation delivers, read as delivery reads it

    // Whether a coordinator runs the dictations.
    bool hasCoordinator() const { return !m_coordinator.isNull(); }
    const std::optional<DeliveryObservationContext>& deliveryObservationContext() const
    {
        return m_state->deliveryObservationContext();
    }
    // The coordinator's text to paste now, else the published transcript.
    QString pasteTranscriptForExport() const;
    // The text delivered for `observation`; `frozenStreaming` without a
    // coordinator.
    QCoro::Task<QString> deliverableForExport(
        std::optional<DeliveryObservationContext> observation, QString frozenStreaming);

    // Delivery work is still open (quit and update restart wait for it).
    bool hasPendingShortDelivery() const { return m_state->hasPendingShortDelivery(); }
    // Copies the text an automatic delivery could not leave on the clipboard.
    QCoro::Task<void> copyPendingClipboardDelivery(std::shared_ptr<Pasteboard> pasteboard);
    // Adopts the AI draft, or goes back to the raw text; the text to use, if any.
    std::optional<QString> acceptPendingStructuredAdvice();
    std::optional<QString> restoreLastRawDeliverable();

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
    void assertMainThread() const;
    // Re-emits the state's signals as this object's own.
    void relayStateSignals();
    QString userFacingMessage(const Error& error) const;
    void showToast(const QString& text, double seconds) const;

    RecordingSessionState* m_state = nullptr;
    QPointer<TrovikRecordingCoordinator> m_coordinator;
    LanguageProvider m_interfaceLanguage;
    Operations m_operations;
};

} // namespace velmora
