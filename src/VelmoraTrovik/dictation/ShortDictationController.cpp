// The start and the stop hand-over of a dictation the recording shortcut
// drives. Log lines keep the hotkey service's name: they tell the story of
// one shortcut press, wherever the work runs.
#include "VelmoraTrovik/dictation/ShortDictationController.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/dictation/DictationTexts.h"
#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"
#include "VelmoraTrovik/resources/ProductSessionLease.h"

namespace velmora {

namespace {

constexpr double kLongSessionToastSeconds = 2.5;
constexpr double kBusyToastSeconds = 2.2;

// Gives the panel a whole-pixel rectangle, or nothing when no target or no bounds were captured.
// toAlignedRect rounds outward, so the result covers the whole window: a left edge at 10.4 with a
// width of 99.8 ends at 110.2 and becomes 10 to 111, a width of 101.
std::optional<QRect> windowBoundsOf(const std::optional<AccessibilityWriter::TargetContext>& target)
{
    if (!target || !target->windowBounds)
        return std::nullopt;
    return target->windowBounds->toAlignedRect();
}

// Runs inside the constructor's initialiser list, so a missing clock ends the process before the
// m_clock reference could be bound to null.
Clock& requiredClock(const ShortDictationController::Dependencies& dependencies)
{
    if (!dependencies.clock)
        qFatal("ShortDictationController: the dependencies lack clock");
    return *dependencies.clock;
}

} // namespace

// The initialisers depend on the member order in the class: m_deps comes first because the others
// read from it. The delivery part is moved out into m_delivery, so m_deps.delivery must not be
// read afterwards.
ShortDictationController::ShortDictationController(Dependencies dependencies, QObject* parent)
    : RecordingShortcutTarget(parent)
    , m_deps(std::move(dependencies))
    , m_clock(requiredClock(m_deps))
    , m_coordinator(m_deps.coordinator)
    , m_state(m_deps.state)
    , m_delivery(std::move(m_deps.delivery))
{
    // Called from the body because it reads the clock, the coordinator, the state and m_delivery,
    // which must all be set by then.
    m_deliveryUseCase = makeDeliveryUseCase();
    if (m_state) {
        connect(m_state.data(), &RecordingSessionState::recordingStateChanged, this,
            &ShortDictationController::recordingStateChanged);
    }
}

ShortDictationController::~ShortDictationController() = default;

// ---- the dictation as the shortcut sees it ----------------------------------

bool ShortDictationController::isRecording() const
{
    return m_state && m_state->status() == RecordingStatus::recording;
}

// A missing state counts as idle, while the recording and waiting queries answer false for it.
bool ShortDictationController::isIdle() const
{
    return !m_state || m_state->status() == RecordingStatus::idle;
}

bool ShortDictationController::isWaitingForDevice() const
{
    return m_state && m_state->recordingState() == SessionStatus::waitingForDevice;
}

// The flag is raised by handOverStop before the stop and lowered at the tail of finishHotKeyFlow,
// so it spans the stop as well as the delivery.
bool ShortDictationController::isDeliveringPreviousStop() const
{
    return m_state && m_state->suppressAutomaticStopOutputHandling();
}

bool ShortDictationController::stopWaitingForCleanUp()
{
    return m_coordinator && m_coordinator->cancelStructureWait();
}

void ShortDictationController::presentToast(const QString& text, double seconds)
{
    if (m_deps.presentToast)
        m_deps.presentToast(text, seconds);
}

// ---- start ------------------------------------------------------------------

bool ShortDictationController::refuseStartWhileQuitting()
{
    const bool quittingOrRestarting = (m_state && m_state->isQuitPending())
        || (m_deps.isUpdateRestarting && m_deps.isUpdateRestarting());
    if (quittingOrRestarting)
        presentQuitOrUpdateBusyToast();
    return quittingOrRestarting;
}

bool ShortDictationController::refuseStartForLongSession()
{
    ProductSessionLease* const lease = m_deps.lease;
    if (!lease || !lease->holder() || lease->holder()->owner != ProductSessionOwner::longSession)
        return false;
    const bool longSessionActive = m_deps.longSessionActivityProvider && m_deps.longSessionActivityProvider();
    // A missing provider counts as no activity, so a long-session lease found without one is
    // released too, and the short start may go on.
    if (!longSessionActive) {
        TROVLOG_ERROR(Trovlog::general,
            "ShortDictationController: stale long lease without microphone ownership — forceRelease");
        lease->forceRelease(ProductSessionOwner::longSession);
        return false;
    }
    TROVLOG_INFO(Trovlog::general, "ShortDictationController: short start blocked (long session active)");
    presentToast(DictationTexts::longRecordingUsesMicrophone(m_deps.interfaceLanguage()), kLongSessionToastSeconds);
    return true;
}

QCoro::Task<bool> ShortDictationController::startRecording()
{
    // The start can outlast the controller, the coordinator or the state. Weak pointers are taken
    // before the first suspension and tested after it, before a member is touched again.
    QPointer<ShortDictationController> self(this);
    QPointer<TrovikRecordingCoordinator> coordinator = m_coordinator;
    QPointer<const RecordingSessionState> state = m_state;
    if (!state)
        co_return false;
    TROVLOG_INFO(Trovlog::general, "ShortDictationController: begin hotkey recording flow");
    if (coordinator)
        coordinator->markStartStage(DictationStartStage::startKey);
    // A delivery still finishing from the previous dictation compares this number with its own:
    // one that began at 4 now reads 5 and stands down.
    advanceHotKeyDeliveryGeneration();
    // Captured before the panel is shown, because the panel is placed by this target's window
    // bounds.
    setHotKeyTargetContext(m_deps.accessibilityWriter
            ? m_deps.accessibilityWriter->captureFrontmostEditableTarget()
            : std::nullopt);
    if (m_deps.showPanel)
        m_deps.showPanel(windowBoundsOf(m_hotKeyTargetContext));

    if (m_deps.startRecording) {
        auto starting = m_deps.startRecording();
        co_await std::move(starting);
    }
    if (!self || !state)
        co_return false;
    TROVLOG_INFO(Trovlog::general, "ShortDictationController: hotkey requested startRecording status=%{public}s",
        toString(state->status()));
    // The start command returns no result, so success is read from the published status once the
    // command has ended.
    if (state->status() == RecordingStatus::recording) {
        // The panel may have been pushed aside while the start ran.
        if (m_deps.showPanel)
            m_deps.showPanel(windowBoundsOf(m_hotKeyTargetContext));
        co_return true;
    }
    // Taken before the condition below, so the pending request is consumed even when the state
    // alone would close the panel.
    const bool closeRequested = coordinator && coordinator->takePendingCloseMainPanelAfterBlockedStart();
    const SessionStatus recordingState = state->recordingState();
    // In other states, such as waiting for a device, the panel stays open unless a close was
    // requested.
    if ((closeRequested || recordingState == SessionStatus::idle || recordingState == SessionStatus::error)
        && m_deps.closePanel)
        m_deps.closePanel();
    co_return false;
}

// Does the target part of a start and nothing else: no panel is shown and no recording begins
// here. While a quit is pending, the generation and the target stay as they were.
void ShortDictationController::captureTargetForExternalRecordingStart()
{
    if (m_state && m_state->isQuitPending())
        return;
    advanceHotKeyDeliveryGeneration();
    setHotKeyTargetContext(m_deps.accessibilityWriter
            ? m_deps.accessibilityWriter->captureFrontmostEditableTarget()
            : std::nullopt);
    TROVLOG_INFO(Trovlog::general, "ShortDictationController: external start target captured=%{bool}d",
        m_hotKeyTargetContext.has_value());
}

// Uses the plain stop command without claiming or delivering anything, since no dictation has been
// recorded yet.
QCoro::Task<void> ShortDictationController::cancelStartWaitingForMicrophone()
{
    if (!m_state || !m_deps.stopRecording)
        co_return;
    auto stopping = m_deps.stopRecording();
    co_await std::move(stopping);
}

void ShortDictationController::presentQuitOrUpdateBusyToast()
{
    // The language is asked on each call, so a notice follows a change of the interface language.
    const AppLanguage language = m_deps.interfaceLanguage();
    const bool update = (m_deps.isUpdateRestarting && m_deps.isUpdateRestarting())
        || (m_deps.hasPendingUpdateHandoff && m_deps.hasPendingUpdateHandoff());
    const QString text
        = update ? DictationTexts::restartingToFinishUpdate(language) : DictationTexts::quitting(language);
    presentToast(text, kBusyToastSeconds);
}

// ---- stop hand-over ---------------------------------------------------------

QCoro::Task<void> ShortDictationController::handOverStop(const char* afterStopLog)
{
    QPointer<ShortDictationController> self(this);
    if (!m_state)
        co_return;
    noteStage(DictationStage::stopKey);
    // The panel's own handling of the stop output stands aside; the delivery
    // puts it back when it ends.
    if (m_coordinator)
        m_coordinator->setSuppressAutomaticStopOutputHandling(true);
    // The token is read from the state and claimed before the stop is awaited. An empty claim does
    // not end the hand-over: the stop still runs, and finishHotKeyFlow then closes the panel and
    // lowers the suppression flag.
    const std::optional<DeliverySessionToken> claimed = claimHotKeyDelivery();
    if (m_deps.stopRecording) {
        auto stopping = m_deps.stopRecording();
        co_await std::move(stopping);
    }
    if (!self)
        co_return;
    // The text is read after a suspension, so the caller must pass a pointer that stays valid
    // until then, such as a string literal.
    if (afterStopLog)
        TROVLOG_INFO(Trovlog::general, "%{public}s", QString::fromUtf8(afterStopLog));
    auto finishing = finishHotKeyFlow(claimed);
    co_await std::move(finishing);
}

} // namespace velmora
