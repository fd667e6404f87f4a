/*
 * Connects the views to the dictation: it re-emits the session state's change signals as its own
 * and passes start and stop requests to the coordinator. A start first has to get past a pending
 * quit, an update restart and a prior delivery that is still committing. The outcome of a failed
 * start is written to the shared state, so it comes back to the views through the relayed signals,
 * with a toast or a failure sheet beside it. Coroutines hold guarded pointers, because the objects
 * may be destroyed while they wait.
 */
#include "VelmoraTrovik/dictation/RecordingViewModel.h"

#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/audio/StartFailureCategory.h"
#include "VelmoraTrovik/audio/TrovikError.h"
#include "VelmoraTrovik/dictation/DictationTexts.h"
#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"

#include <QThread>

namespace velmora {

// The state is kept by address and has to outlive its use here. The coordinator may be null, which
// the methods that need it test for. The language is a provider, asked anew for each text, so a
// changed setting shows in the next message.
RecordingViewModel::RecordingViewModel(RecordingSessionState& state, TrovikRecordingCoordinator* coordinator,
    LanguageProvider interfaceLanguage, Operations operations, QObject* parent)
    : QObject(parent)
    , m_state(&state)
    , m_coordinator(coordinator)
    , m_interfaceLanguage(std::move(interfaceLanguage))
    , m_operations(std::move(operations))
{
    relayStateSignals();
}

RecordingViewModel::~RecordingViewModel() = default;

void RecordingViewModel::relayStateSignals()
{
    using S = RecordingSessionState;
    using V = RecordingViewModel;
    // Each row pairs a state signal with the signal of the same name here. A signal added to the
    // state does not reach this object's listeners until it gets a row. The signals carry no
    // value; listeners read it through the getters.
    const std::pair<void (S::*)(), void (V::*)()> relays[] = {
        { &S::transcriptTextChanged, &V::transcriptTextChanged },
        { &S::liveRecognizedCharCountChanged, &V::liveRecognizedCharCountChanged },
        { &S::recordingStateChanged, &V::recordingStateChanged },
        { &S::isPreparingRecordingChanged, &V::isPreparingRecordingChanged },
        { &S::statusChanged, &V::statusChanged },
        { &S::elapsedTimeChanged, &V::elapsedTimeChanged },
        { &S::isFinalizingDeliverableChanged, &V::isFinalizingDeliverableChanged },
        { &S::isStructuringChanged, &V::isStructuringChanged },
        { &S::structureStatusTextChanged, &V::structureStatusTextChanged },
        { &S::lockedTextLengthChanged, &V::lockedTextLengthChanged },
        { &S::showMemoryEmergencyAlertChanged, &V::showMemoryEmergencyAlertChanged },
        { &S::lastErrorMessageChanged, &V::lastErrorMessageChanged },
        { &S::showUserMessageAlertChanged, &V::showUserMessageAlertChanged },
        { &S::waveformLevelsChanged, &V::waveformLevelsChanged },
        { &S::suppressAutomaticStopOutputHandlingChanged, &V::suppressAutomaticStopOutputHandlingChanged },
        { &S::lastStructureFeedbackChanged, &V::lastStructureFeedbackChanged },
        { &S::lastRawDeliverableChanged, &V::lastRawDeliverableChanged },
        { &S::pendingStructuredAdviceChanged, &V::pendingStructuredAdviceChanged },
        { &S::structuredAdviceAcceptedChanged, &V::structuredAdviceAcceptedChanged },
        { &S::pendingClipboardDeliveryTextChanged, &V::pendingClipboardDeliveryTextChanged },
    };
    // Connects signal to signal with no slot between; Qt drops the connection when either object
    // is destroyed.
    for (const auto& [from, to] : relays)
        connect(m_state, from, this, to);
}

void RecordingViewModel::assertMainThread() const
{
    // Compares with the thread this object lives on. Q_ASSERT vanishes when assertions are
    // disabled, so it documents the rule rather than enforcing it there.
    Q_ASSERT(QThread::currentThread() == thread());
}

std::optional<QString> RecordingViewModel::deviceWaitStatusText() const
{
    // Only the wait for a device has a text; in other states the empty optional tells the caller
    // to show none.
    if (recordingState() != SessionStatus::waitingForDevice)
        return std::nullopt;
    return DictationTexts::recoveringMicrophone(m_interfaceLanguage());
}

// ---- Start and stop

void RecordingViewModel::showToast(const QString& text, double seconds) const
{
    // Operations are optional, and calling an empty std::function would throw.
    if (m_operations.presentToast)
        m_operations.presentToast(text, seconds);
}

QString RecordingViewModel::userFacingMessage(const Error& error) const
{
    const AppLanguage language = m_interfaceLanguage();
    const QString prefix = DictationTexts::cannotStartRecordingPrefix(language);
    // Errors of another type have no kind to switch on, so the classifier chooses their message.
    const TrovikError* trovik = error.as<TrovikError>();
    if (!trovik)
        return prefix + StartFailureCategories::userMessage(StartFailureCategories::classify(error), language);

    using K = TrovikError::Kind;
    // There is no default label: a kind without a case reaches the return after the switch and is
    // classified like a foreign error.
    switch (trovik->kind) {
    case K::audioSessionFailed:
        return prefix + StartFailureCategories::userMessage(StartFailureCategories::classify(error), language);
    case K::onDeviceRecognitionUnavailable:
        return prefix + TrovikError::languagePackMissingText(language);
    case K::speechRecognizerNotAuthorized:
        return prefix + TrovikError::microphoneNotAuthorizedText(language);
    case K::recognizerCreationFailed:
        return prefix + DictationTexts::speechRecognizerFailedToInitialize(language);
    // These two use the error's own text without the prefix, as do the three cases below that
    // report a conflict or a cancelled start.
    case K::selectedRecognitionModelUnavailable:
    case K::recognitionRuntimeNotInstalled:
        return errorMessage(*trovik, language);
    case K::longSessionBlocksShortDictation:
        return DictationTexts::longRecordingUsesMicrophone(language);
    case K::shortDictationBlocksLongSession:
        return DictationTexts::shortDictationIsActive(language);
    case K::armSuperseded:
        return DictationTexts::recordingArmCancelled(language);
    // Three kinds share the general microphone message, so the text alone does not tell them
    // apart; the log line in startRecording carries the error's own message.
    case K::sessionTeardownTimeout:
    case K::memoryEmergency:
    case K::exportFailed:
        return prefix + DictationTexts::microphoneFailedToStart(language);
    }
    return prefix + StartFailureCategories::userMessage(StartFailureCategories::classify(error), language);
}

QString RecordingViewModel::pasteTranscriptForExport() const
{
    // Without a coordinator the published transcript stands in.
    return m_coordinator ? m_coordinator->pasteTranscriptForExport() : m_state->transcriptText();
}

// The parameters are taken by value because a coroutine can outlive the caller's arguments while
// it is suspended.
QCoro::Task<QString> RecordingViewModel::deliverableForExport(
    std::optional<DeliveryObservationContext> observation, QString frozenStreaming)
{
    QPointer<TrovikRecordingCoordinator> coordinator = m_coordinator;
    if (!coordinator)
        co_return frozenStreaming;
    // No member is used after this wait, so the view model may be destroyed while it is pending.
    const QString text = co_await coordinator->deliverableForExport(std::move(observation), frozenStreaming);
    co_return text;
}

QCoro::Task<void> RecordingViewModel::startRecording()
{
    assertMainThread();
    const AppLanguage language = m_interfaceLanguage();
    const bool restarting = m_operations.isUpdateRestarting && m_operations.isUpdateRestarting();
    const QString updateText = DictationTexts::restartingToFinishUpdate(language);
    // Tested before the restart, so a pending quit refuses the start in either case; a running
    // restart or a pending handoff only changes which text the toast shows.
    if (m_state->isQuitPending()) {
        const bool handoff = m_operations.hasPendingUpdateHandoff && m_operations.hasPendingUpdateHandoff();
        showToast(restarting || handoff ? updateText : DictationTexts::quitting(language), 2.2);
        co_return;
    }
    if (restarting) {
        showToast(updateText, 2.2);
        co_return;
    }
    QPointer<TrovikRecordingCoordinator> coordinator = m_coordinator;
    if (!coordinator)
        co_return;
    // A lambda rather than a stored value, because the answer is needed again after each pause and
    // once more after the wait.
    const auto priorDeliveryBusy = [this] {
        return m_state->suppressAutomaticStopOutputHandling()
            || (m_state->deliverySessionToken()
                && m_state->automaticDeliveryInFlight(*m_state->deliverySessionToken()));
    };
    // A clean-up still waiting on the model never holds the next dictation
    // back: the prior text is pasted as dictated, then the start goes on.
    QPointer<RecordingViewModel> self(this);
    // The order matters: cancelStructureWait acts on the running clean-up, so it is reached only
    // when a prior delivery is busy and structuring. If it returns false there is no wait, and the
    // check below refuses the start.
    if (priorDeliveryBusy() && m_state->isStructuring() && coordinator->cancelStructureWait()) {
        Clock& clock = m_state->clock();
        const Clock::TimePoint giveUpAt = clock.monotonicNow() + kPriorDeliverySettleLimit;
        // The guarded pointers come first because priorDeliveryBusy reads through this object,
        // which may have gone during the pause. The loop ends as soon as the delivery settles, or
        // at the limit on the monotonic clock, which changes to the wall time do not affect.
        while (self && coordinator && priorDeliveryBusy() && clock.monotonicNow() < giveUpAt) {
            auto pause = sleepFor(clock, kPriorDeliverySettlePoll);
            (void)co_await std::move(pause);
        }
        if (!self || !coordinator)
            co_return;
    }
    // Catches both a delivery that could not be hurried and one still busy when the limit ran out.
    if (priorDeliveryBusy()) {
        TROVLOG_INFO(Trovlog::general, "RecordingViewModel: start ignored while prior delivery is still committing");
        showToast(DictationTexts::refiningRecognition(language), 2.0);
        co_return;
    }

    // Clears what an earlier failed start left behind, before the new attempt can report its own
    // outcome.
    m_state->setPendingCloseMainPanelAfterBlockedStart(false);
    TROVLOG_INFO(Trovlog::general, "RecordingViewModel: startRecording requested");
    m_state->setShowUserMessageAlert(false);
    m_state->setLastErrorMessage(std::nullopt);
    if (m_operations.dismissStartFailureSheet)
        m_operations.dismissStartFailureSheet();

    auto starting = coordinator->startRecording();
    const Result<void> started = co_await std::move(starting);
    // The object is tested before any member is touched again. On success nothing is written here.
    if (!self || started)
        co_return;

    const Error error = started.error();
    TROVLOG_ERROR(Trovlog::general, "Failed to start recording: %s", error.message(AppLanguage::en));
    const TrovikError* trovik = error.as<TrovikError>();
    // A long session holding the microphone is treated as a refusal, not a failure: the state
    // returns to idle, the panel is marked for closing and a toast explains it, with no error
    // message stored and no sheet shown.
    if (trovik && trovik->kind == TrovikError::Kind::longSessionBlocksShortDictation) {
        m_state->setRecordingState(SessionStatus::idle);
        m_state->setPendingCloseMainPanelAfterBlockedStart(true);
        showToast(userFacingMessage(error), 2.5);
        co_return;
    }
    m_state->setRecordingState(SessionStatus::error);
    m_state->setLastErrorMessage(userFacingMessage(error));
    // The sheet presents this failure, so the message alert stays off although lastErrorMessage is
    // set.
    m_state->setShowUserMessageAlert(false);
    if (m_operations.presentStartFailureSheet)
        m_operations.presentStartFailureSheet(error);
}

bool RecordingViewModel::cancelStructuring()
{
    assertMainThread();
    // Returns false without a coordinator, otherwise the coordinator's answer. It is the same call
    // startRecording uses to hurry a prior delivery.
    return m_coordinator && m_coordinator->cancelStructureWait();
}

QCoro::Task<void> RecordingViewModel::stopRecording()
{
    assertMainThread();
    QPointer<TrovikRecordingCoordinator> coordinator = m_coordinator;
    // With no coordinator a stop does nothing, not even change the recording state.
    if (!coordinator)
        co_return;
    TROVLOG_INFO(Trovlog::general, "RecordingViewModel: stopRecording requested");
    // Completes when the coordinator's stop does; no member is read afterwards.
    auto stopping = coordinator->stopRecording();
    co_await std::move(stopping);
}

} // namespace velmora
