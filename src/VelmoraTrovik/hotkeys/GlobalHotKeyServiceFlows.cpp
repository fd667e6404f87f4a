// What the recording shortcut does once a press or a release is known: the
// hold and toggle flows, the queued toggle stop, recovery of stuck state, the
// start of a recording for the shortcut and the hand-over of a stop to
// delivery, and the one transient notice of the application.
//
// Everything here runs on the main thread. Tasks hold the service weakly and
// read every flag afresh after each suspension: a press, a release or the
// quit teardown may have changed them meanwhile.
#include "VelmoraTrovik/hotkeys/GlobalHotKeyService.h"

#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/resources/ProductSessionLease.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/hotkeys/HotkeyToast.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace velmora {

namespace {

constexpr quint64 kFnFlag = 0x800000;
constexpr quint64 kModifierBits = 0xFE0000;
constexpr auto kFnArmDelay = std::chrono::milliseconds(160);
// A queued toggle stop never begins earlier than this after the start.
constexpr double kToggleStopFloorSeconds = 0.75;
// A toggle press flag left set without an arm task is taken as stuck after this.
constexpr double kStuckTogglePressSeconds = 1.0;
constexpr double kLongSessionToastSeconds = 2.5;
constexpr double kBusyToastSeconds = 2.2;
constexpr double kMinimumToastSeconds = 1.0;

std::optional<QRect> windowBoundsOf(const std::optional<AccessibilityWriter::TargetContext>& target)
{
    if (!target || !target->windowBounds)
        return std::nullopt;
    return target->windowBounds->toAlignedRect();
}

} // namespace

// ---- shared checks ----------------------------------------------------------

bool GlobalHotKeyService::passesPureFnCheck() const
{
    const quint64 flags = m_platform.sessionFlags();
    if ((flags & kFnFlag) && (flags & kModifierBits) != kFnFlag)
        return false;
    const std::bitset<128> keys = m_platform.keysDown();
    for (quint16 code : ShortcutSpecs::directionalKeyCodes)
        if (code < keys.size() && keys[code])
            return false;
    for (quint16 code : ShortcutSpecs::functionRowKeyCodes)
        if (code < keys.size() && keys[code])
            return false;
    return true;
}

bool GlobalHotKeyService::isFnStillHeld() const { return m_fn->lastFnFlagsState() || isPureFnHeld(); }

void GlobalHotKeyService::suppressFnChord() { m_fn->suppressFnChordForModifierCombination(); }

void GlobalHotKeyService::cancelPendingHotKeyStart()
{
    if (m_pendingHotKeyStartTask)
        m_pendingHotKeyStartTask->cancel();
    m_pendingHotKeyStartTask.reset();
}

void GlobalHotKeyService::cancelPendingToggleStop()
{
    if (m_pendingToggleStopTask)
        m_pendingToggleStopTask->cancel();
    m_pendingToggleStopTask.reset();
}

void GlobalHotKeyService::cancelStartWaitingForMicrophoneIfStopAsked()
{
    // A start waiting for a microphone would otherwise hold the shortcut
    // until its wait for a device runs out.
    QPointer<RecordingViewModel> viewModel = m_viewModel;
    if (!viewModel || !m_isHotKeyStartInFlight || m_isHotKeyStopInFlight)
        return;
    if (viewModel->recordingState() != SessionStatus::waitingForDevice)
        return;
    const bool stopAsked = currentTriggerMode() == RecordingTriggerMode::toggle
        ? m_pendingStopAfterStart
        : !m_isHotKeyPressed && !isFnStillHeld();
    if (!stopAsked)
        return;
    TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: stop cancels the start waiting for a microphone");
    m_pendingStopAfterStart = false;
    m_isHotKeyStopInFlight = true;
    QPointer<GlobalHotKeyService> self(this);
    // The start ends with its failure; its own flow then cleans up.
    (void)spawnTask([self, viewModel](CancellationToken) -> QCoro::Task<> {
        if (viewModel) {
            auto stopping = viewModel->stopRecording();
            co_await std::move(stopping);
        }
        if (self)
            self->m_isHotKeyStopInFlight = false;
    });
}

void GlobalHotKeyService::releaseHotKeyOwnership()
{
    const bool owned = m_hotKeyOwnsCurrentRecording;
    m_hotKeyOwnsCurrentRecording = false;
    if (owned && m_pendingShortcutReregisterAfterRecording) {
        m_pendingShortcutReregisterAfterRecording = false;
        reregisterHotKeys(false);
        refreshPermissionState(false);
    }
}

// ---- press and release ------------------------------------------------------

void GlobalHotKeyService::handleHotKeyPressed()
{
    if (isSuspended())
        return;
    Q_EMIT hotKeyPressed();
    if (m_isHotKeyStopInFlight)
        return;
    if (currentTriggerMode() == RecordingTriggerMode::toggle) {
        handleToggleHotKeyPressed();
        return;
    }
    if (m_isHotKeyPressed)
        return;
    const bool fnShortcut = isFnShortcutActive();
    if (fnShortcut && !passesPureFnCheck()) {
        suppressFnChord();
        return;
    }
    m_isHotKeyPressed = true;
    m_fn->setFnChordSuppressed(false);
    cancelPendingHotKeyStart();
    // The handle stays after the task ends; the release clears it.
    spawnArmTask(&GlobalHotKeyService::holdArmTask, fnShortcut);
}

void GlobalHotKeyService::spawnArmTask(
    QCoro::Task<void> (GlobalHotKeyService::*arm)(bool, CancellationToken), bool fnShortcutAtPress)
{
    QPointer<GlobalHotKeyService> self(this);
    m_pendingHotKeyStartTask = spawnTask([self, arm, fnShortcutAtPress](CancellationToken token) -> QCoro::Task<> {
        if (!self)
            co_return;
        auto arming = (self.data()->*arm)(fnShortcutAtPress, token);
        co_await std::move(arming);
    });
}

QCoro::Task<void> GlobalHotKeyService::holdArmTask(bool fnShortcutAtPress, CancellationToken token)
{
    QPointer<GlobalHotKeyService> self(this);
    if (fnShortcutAtPress) {
        // A cancelled wait is no abort: the checks below decide.
        auto wait = sleepFor(m_clock, kFnArmDelay, token);
        (void)co_await std::move(wait);
        if (!self)
            co_return;
    }
    // Released, or turned into a chord, during the wait.
    if (!m_isHotKeyPressed || isFnChordSuppressed())
        co_return;
    if (isFnShortcutActive() && !passesPureFnCheck()) {
        suppressFnChord();
        co_return;
    }
    auto flow = beginHotKeyRecordingFlow();
    co_await std::move(flow);
}

void GlobalHotKeyService::handleHotKeyReleased()
{
    Q_EMIT hotKeyReleased();
    if (currentTriggerMode() == RecordingTriggerMode::toggle) {
        if (isFnChordSuppressed()) {
            m_isHotKeyPressed = false;
            m_fn->setFnChordSuppressed(false);
        }
        return;
    }
    if (!m_isHotKeyPressed)
        return;
    m_isHotKeyPressed = false;
    cancelPendingHotKeyStart();
    cancelStartWaitingForMicrophoneIfStopAsked();
    QPointer<GlobalHotKeyService> self(this);
    (void)spawnTask([self](CancellationToken) -> QCoro::Task<> {
        if (!self)
            co_return;
        auto release = self->holdReleaseTask();
        co_await std::move(release);
    });
}

QCoro::Task<void> GlobalHotKeyService::beginHotKeyRecordingFlow()
{
    QPointer<GlobalHotKeyService> self(this);
    QPointer<RecordingViewModel> viewModel = m_viewModel;
    if (!viewModel)
        co_return;
    if (!m_isHotKeyPressed || isFnChordSuppressed())
        co_return;
    // A shortcut stop of the previous dictation is still being delivered.
    if (viewModel->suppressAutomaticStopOutputHandling())
        co_return;
    if (isFnShortcutActive() && !passesPureFnCheck()) {
        suppressFnChord();
        co_return;
    }
    if (viewModel->status() == RecordingStatus::recording) {
        // Something else started it; the release of this press may adopt it.
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: hotkey ignored because already recording");
        releaseHotKeyOwnership();
        m_pendingStopAfterStart = false;
        co_return;
    }

    auto starting = startHotKeyRecording(viewModel.data());
    co_await std::move(starting);
    if (!self || !viewModel)
        co_return;
    if (viewModel->status() != RecordingStatus::recording)
        co_return;

    if (m_pendingStopAfterStart)
        m_pendingStopAfterStart = false;
    else if (m_isHotKeyPressed)
        co_return; // still held: its release stops the recording
    if (isFnStillHeld()) {
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: ignoring post-start release (Fn still held)");
        m_isHotKeyPressed = true;
        co_return;
    }
    if (m_isHotKeyStopInFlight)
        co_return;

    auto stopping = handOverStopToDelivery(viewModel.data(), "GlobalHotKeyService: stopped immediately after delayed start");
    co_await std::move(stopping);
    if (!self)
        co_return;
    releaseHotKeyOwnership();
    m_isHotKeyStopInFlight = false;
}

QCoro::Task<void> GlobalHotKeyService::holdReleaseTask()
{
    QPointer<GlobalHotKeyService> self(this);
    QPointer<RecordingViewModel> viewModel = m_viewModel;
    if (!viewModel)
        co_return;
    if (!m_hotKeyOwnsCurrentRecording)
        adoptCurrentRecordingForHotKeyStop();
    if (!m_hotKeyOwnsCurrentRecording) {
        // A start still under way stops itself once it has started.
        m_fn->setFnChordSuppressed(false);
        co_return;
    }
    if (viewModel->status() != RecordingStatus::recording) {
        m_pendingStopAfterStart = true;
        m_fn->setFnChordSuppressed(false);
        co_return;
    }
    if (isFnStillHeld()) {
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: hold release ignored (Fn still held)");
        m_isHotKeyPressed = true;
        m_fn->setFnChordSuppressed(false);
        co_return;
    }
    if (m_isHotKeyStopInFlight) {
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: hold release ignored (stop in flight)");
        m_fn->setFnChordSuppressed(false);
        co_return;
    }

    auto stopping = handOverStopToDelivery(viewModel.data());
    co_await std::move(stopping);
    if (!self)
        co_return;
    releaseHotKeyOwnership();
    m_pendingStopAfterStart = false;
    m_isHotKeyStopInFlight = false;
    m_fn->setFnChordSuppressed(false);
}

void GlobalHotKeyService::adoptCurrentRecordingForHotKeyStop()
{
    if (m_hotKeyOwnsCurrentRecording || !m_viewModel)
        return;
    if (m_viewModel->status() != RecordingStatus::recording)
        return;
    m_hotKeyOwnsCurrentRecording = true;
    m_pendingStopAfterStart = false;
    TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: adopted externally-started recording for hotkey stop");
}

// ---- toggle -----------------------------------------------------------------

void GlobalHotKeyService::handleToggleHotKeyPressed()
{
    recoverStuckToggleStateIfNeeded();
    const bool recording = m_viewModel && m_viewModel->status() == RecordingStatus::recording;
    const double at = now();

    if (m_isHotKeyStartInFlight || (m_pendingHotKeyStartTask && m_isHotKeyPressed)) {
        // A second press while the first one starts: stop once it has, or
        // now when it still waits for a microphone.
        m_pendingStopAfterStart = true;
        m_lastToggleHotKeyPressAt = at;
        cancelStartWaitingForMicrophoneIfStopAsked();
        return;
    }
    if (!m_pendingHotKeyStartTask && m_isHotKeyPressed) {
        if (m_hotKeyOwnsCurrentRecording || m_isHotKeyStopInFlight)
            return;
        if (at - m_lastToggleHotKeyPressAt <= kStuckTogglePressSeconds)
            return;
        TROVLOG_ERROR(Trovlog::general, "GlobalHotKeyService: recovering stuck toggle press flag");
        m_isHotKeyPressed = false;
    }
    if (m_isHotKeyStopInFlight)
        return;
    const bool fnShortcut = isFnShortcutActive();
    if (fnShortcut && !passesPureFnCheck()) {
        suppressFnChord();
        return;
    }

    if (recording) {
        if (!m_hotKeyOwnsCurrentRecording)
            adoptCurrentRecordingForHotKeyStop();
        m_pendingStopAfterStart = true;
        m_lastToggleHotKeyPressAt = at;
        scheduleQueuedToggleStopIfPossible();
        return;
    }

    if (m_isHotKeyStartInFlight)
        return;
    m_isHotKeyPressed = true;
    m_fn->setFnChordSuppressed(false);
    m_lastToggleHotKeyPressAt = at;
    m_pendingStopAfterStart = false;
    cancelPendingToggleStop();
    cancelPendingHotKeyStart();
    spawnArmTask(&GlobalHotKeyService::toggleArmTask, fnShortcut);
}

QCoro::Task<void> GlobalHotKeyService::toggleArmTask(bool fnShortcutAtPress, CancellationToken token)
{
    QPointer<GlobalHotKeyService> self(this);
    if (fnShortcutAtPress) {
        auto wait = sleepFor(m_clock, kFnArmDelay, token);
        (void)co_await std::move(wait);
        if (!self)
            co_return;
    }
    QPointer<RecordingViewModel> viewModel = m_viewModel;
    bool start = currentTriggerMode() == RecordingTriggerMode::toggle && !isFnChordSuppressed();
    if (start && isFnShortcutActive() && !passesPureFnCheck()) {
        suppressFnChord();
        start = false;
    }
    if (start && !viewModel)
        start = false;
    if (start && viewModel->status() == RecordingStatus::recording) {
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: toggle arm ignored; already recording");
        start = false;
    }
    if (start) {
        auto starting = startHotKeyRecording(viewModel.data());
        co_await std::move(starting);
        if (!self)
            co_return;
        if (m_pendingStopAfterStart)
            scheduleQueuedToggleStopIfPossible();
    }
    // A newer arm keeps its own flag and handle.
    if (!m_pendingHotKeyStartTask || m_pendingHotKeyStartTask->token() == token) {
        m_isHotKeyPressed = false;
        m_pendingHotKeyStartTask.reset();
    }
}

void GlobalHotKeyService::scheduleQueuedToggleStopIfPossible()
{
    if (!m_pendingStopAfterStart || m_isHotKeyStartInFlight)
        return;
    if (m_viewModel && m_viewModel->status() == RecordingStatus::recording) {
        const double delaySeconds = std::max(0.0, m_lastToggleRecordingStartedAt + kToggleStopFloorSeconds - now());
        const auto delay = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(delaySeconds));
        cancelPendingToggleStop();
        QPointer<GlobalHotKeyService> self(this);
        m_pendingToggleStopTask = spawnTask([self, delay](CancellationToken token) -> QCoro::Task<> {
            if (!self)
                co_return;
            auto stop = self->queuedToggleStopTask(delay, token);
            co_await std::move(stop);
        });
        return;
    }
    if (m_viewModel && m_pendingHotKeyStartTask)
        return; // the arm task calls again once its start is done
    m_pendingStopAfterStart = false;
}

QCoro::Task<void> GlobalHotKeyService::queuedToggleStopTask(Clock::Duration delay, CancellationToken token)
{
    QPointer<GlobalHotKeyService> self(this);
    if (delay > Clock::Duration::zero()) {
        auto wait = sleepFor(m_clock, delay, token);
        (void)co_await std::move(wait);
    }
    if (token.isCancelled() || !self)
        co_return;
    auto stop = performQueuedToggleStop();
    co_await std::move(stop);
}

QCoro::Task<void> GlobalHotKeyService::performQueuedToggleStop()
{
    QPointer<GlobalHotKeyService> self(this);
    if (!m_pendingStopAfterStart || m_isHotKeyStartInFlight) {
        m_pendingToggleStopTask.reset();
        co_return;
    }
    QPointer<RecordingViewModel> viewModel = m_viewModel;
    if (viewModel && viewModel->status() == RecordingStatus::recording) {
        if (m_isHotKeyStopInFlight) {
            m_pendingToggleStopTask.reset();
            co_return;
        }
        m_pendingStopAfterStart = false;
        m_isHotKeyPressed = true;
        auto stopping = handOverStopToDelivery(viewModel.data());
        co_await std::move(stopping);
        if (!self)
            co_return;
        resetHotKeySessionFlags(QStringLiteral("toggle-queued-stop-complete"));
        m_isHotKeyPressed = false;
        m_isHotKeyStopInFlight = false;
        m_pendingToggleStopTask.reset();
        co_return;
    }
    m_pendingStopAfterStart = false;
    releaseHotKeyOwnership();
    m_pendingToggleStopTask.reset();
}

void GlobalHotKeyService::recoverStuckToggleStateIfNeeded()
{
    if (m_isHotKeyStartInFlight || m_isHotKeyStopInFlight)
        return;
    if (m_viewModel && m_viewModel->status() != RecordingStatus::idle)
        return;
    if (m_hotKeyOwnsCurrentRecording)
        resetHotKeySessionFlags(QStringLiteral("recover-idle-orphan-owns"));
    if (isFnChordSuppressed() && !m_pendingHotKeyStartTask)
        m_fn->setFnChordSuppressed(false);
}

void GlobalHotKeyService::resetHotKeySessionFlags(const QString& reason)
{
    Q_UNUSED(reason);
    releaseHotKeyOwnership();
    m_pendingStopAfterStart = false;
    m_fn->setFnChordSuppressed(false);
    m_isHotKeyStartInFlight = false;
    cancelPendingHotKeyStart();
}

void GlobalHotKeyService::relinquishOwnership()
{
    if (!m_hotKeyOwnsCurrentRecording && !m_pendingHotKeyStartTask && !m_isHotKeyPressed)
        return;
    cancelPendingHotKeyStart();
    cancelPendingToggleStop();
    m_isHotKeyPressed = false;
    m_fn->setFnChordSuppressed(false);
    releaseHotKeyOwnership();
    m_pendingStopAfterStart = false;
    m_hotKeyTargetContext.reset();
    TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: hotkey ownership relinquished (external stop)");
}

// ---- stop hand-over ---------------------------------------------------------

QCoro::Task<void> GlobalHotKeyService::handOverStopToDelivery(RecordingViewModel* target, const char* afterStopLog)
{
    QPointer<GlobalHotKeyService> self(this);
    QPointer<RecordingViewModel> viewModel(target);
    m_isHotKeyStopInFlight = true;
    // The panel's own handling of the stop output stands aside; the delivery
    // puts it back when it ends.
    viewModel->setSuppressAutomaticStopOutputHandling(true);
    const std::optional<DeliverySessionToken> claimed = claimHotKeyDelivery(*viewModel);
    auto stopping = viewModel->stopRecording();
    co_await std::move(stopping);
    if (!self)
        co_return;
    if (afterStopLog)
        TROVLOG_INFO(Trovlog::general, "%{public}s", QString::fromUtf8(afterStopLog));
    auto finishing = finishHotKeyFlow(viewModel.data(), claimed);
    co_await std::move(finishing);
}

// ---- recording start --------------------------------------------------------

QCoro::Task<void> GlobalHotKeyService::startHotKeyRecording(RecordingViewModel* target)
{
    QPointer<GlobalHotKeyService> self(this);
    QPointer<RecordingViewModel> viewModel(target);
    if (!viewModel)
        co_return;
    auto quittingOrRestarting = [this, &viewModel] {
        return viewModel->isQuitPending() || (m_deps.isUpdateRestarting && m_deps.isUpdateRestarting());
    };
    if (quittingOrRestarting()) {
        presentQuitOrUpdateBusyToast();
        co_return;
    }
    if (isFnShortcutActive() && (isFnChordSuppressed() || !passesPureFnCheck())) {
        TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: start aborted (Fn chord / non-pure Fn)");
        suppressFnChord();
        co_return;
    }

    if (m_lease && m_lease->holder() && m_lease->holder()->owner == ProductSessionOwner::longSession) {
        const bool longSessionActive = m_deps.longSessionActivityProvider && m_deps.longSessionActivityProvider();
        if (!longSessionActive) {
            TROVLOG_ERROR(Trovlog::general,
                "GlobalHotKeyService: stale long lease without microphone ownership — forceRelease");
            m_lease->forceRelease(ProductSessionOwner::longSession);
        } else {
            TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: short start blocked (long session active)");
            presentEphemeralClipboardToast(localizedLiteral(SettingsL10n::currentAppLanguage(),
                                               "长录音正在使用麦克风，请先暂停或停止录音",
                                               "長錄音正在使用麥克風，請先暫停或停止錄音",
                                               "Long recording is using the microphone — pause or stop recording first"),
                kLongSessionToastSeconds);
            releaseHotKeyOwnership();
            m_pendingStopAfterStart = false;
            co_return;
        }
    }
    if (quittingOrRestarting()) {
        presentQuitOrUpdateBusyToast();
        co_return;
    }
    if (m_isHotKeyStartInFlight)
        co_return;

    m_isHotKeyStartInFlight = true;
    TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: begin hotkey recording flow");
    advanceHotKeyDeliveryGeneration();
    setHotKeyTargetContext(
        m_accessibilityWriter ? m_accessibilityWriter->captureFrontmostEditableTarget() : std::nullopt);
    if (m_deps.showPanel)
        m_deps.showPanel(windowBoundsOf(m_hotKeyTargetContext));

    auto starting = viewModel->startRecording();
    co_await std::move(starting);
    if (!self)
        co_return;
    if (!viewModel) {
        m_isHotKeyStartInFlight = false;
        co_return;
    }
    TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: hotkey requested startRecording status=%{public}s",
        toString(viewModel->status()));
    if (viewModel->status() == RecordingStatus::recording) {
        // The panel may have been pushed aside while the start ran.
        if (m_deps.showPanel)
            m_deps.showPanel(windowBoundsOf(m_hotKeyTargetContext));
        m_hotKeyOwnsCurrentRecording = true;
        m_fn->setFnChordSuppressed(false);
        m_lastToggleRecordingStartedAt = now();
    } else {
        releaseHotKeyOwnership();
        const bool closeRequested = viewModel->pendingCloseMainPanelAfterBlockedStart();
        viewModel->setPendingCloseMainPanelAfterBlockedStart(false);
        const SessionStatus state = viewModel->recordingState();
        if ((closeRequested || state == SessionStatus::idle || state == SessionStatus::error) && m_deps.closePanel)
            m_deps.closePanel();
    }
    m_isHotKeyStartInFlight = false;
}

void GlobalHotKeyService::captureTargetForExternalRecordingStart()
{
    if (m_viewModel && m_viewModel->isQuitPending())
        return;
    advanceHotKeyDeliveryGeneration();
    setHotKeyTargetContext(
        m_accessibilityWriter ? m_accessibilityWriter->captureFrontmostEditableTarget() : std::nullopt);
    TROVLOG_INFO(Trovlog::general, "GlobalHotKeyService: external start target captured=%{bool}d",
        m_hotKeyTargetContext.has_value());
}

// ---- transient notice -------------------------------------------------------

HotkeyToast* GlobalHotKeyService::clipboardToastWindow() const { return m_clipboardToastWindow.data(); }

void GlobalHotKeyService::dismissClipboardToast()
{
    if (m_clipboardToastDismissCall) {
        m_clock.cancel(*m_clipboardToastDismissCall);
        m_clipboardToastDismissCall.reset();
    }
    if (HotkeyToast* toast = m_clipboardToastWindow.data()) {
        toast->hide();
        toast->deleteLater();
    }
    m_clipboardToastWindow.clear();
}

void GlobalHotKeyService::presentEphemeralClipboardToast(const QString& text, double durationSeconds)
{
    dismissClipboardToast();

    auto* toast = new HotkeyToast(text, m_deps.compositing);
    std::optional<QRect> available;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        available = screen->availableGeometry();
    toast->setGeometry(HotkeyToast::panelGeometry(toast->size(), available));
    toast->show();
    m_clipboardToastWindow = toast;

    QPointer<GlobalHotKeyService> self(this);
    QPointer<HotkeyToast> shown(toast);
    const double seconds = std::max(durationSeconds, kMinimumToastSeconds);
    m_clipboardToastDismissCall = m_clock.callAfter(
        std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)), this, [self, shown] {
            // A notice that was replaced meanwhile is not this one's to remove.
            if (!self || !shown || self->m_clipboardToastWindow != shown)
                return;
            self->m_clipboardToastDismissCall.reset();
            shown->hide();
            shown->deleteLater();
            self->m_clipboardToastWindow.clear();
        });
}

void GlobalHotKeyService::presentQuitOrUpdateBusyToast()
{
    const AppLanguage language = SettingsL10n::currentAppLanguage();
    const bool update = (m_deps.isUpdateRestarting && m_deps.isUpdateRestarting())
        || (m_deps.hasPendingUpdateHandoff && m_deps.hasPendingUpdateHandoff());
    const QString text = update
        ? localizedLiteral(language, "正在重启完成升级，请稍候…", "正在重啟完成升級，請稍候…",
              "Restarting to finish update, please wait…")
        : localizedLiteral(language, "Velmora 正在退出，请稍候…", "Velmora 正在退出，請稍候…",
              "Velmora is quitting, please wait…");
    presentEphemeralClipboardToast(text, kBusyToastSeconds);
}

} // namespace velmora
