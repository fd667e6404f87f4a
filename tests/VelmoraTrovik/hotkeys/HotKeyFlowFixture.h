#pragma once

#include "VelmoraBase/speech/SpeechRecognizerBackend.h"
#include "FakeHotKeyPlatform.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraTrovik/app/GracefulQuitController.h"
#include "VelmoraTrovik/resources/ProductSessionLease.h"
#include "VelmoraTrovik/delivery/DeliveryFakes.h"
#include "VelmoraTrovik/dictation/RecordingViewModelFixture.h"
#include "VelmoraTrovik/dictation/ShortDictationController.h"
#include "VelmoraTrovik/hotkeys/GlobalHotKeyService.h"
#include "VelmoraTrovik/panel/HotkeyToast.h"
#include "VelmoraTrovik/panel/HotkeyToastPresenter.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/updater/VelmoraUpdateController.h"

#include "../dictation/CoordinatorTestEnvironment.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>

#include <chrono>
#include <memory>

namespace velmora::test {

using namespace std::chrono_literals;

// A coordinator that arms and stops on the fake clock: the start may take a
// while and may report capture-ready before it returns, like a real arm.
class FlowCoordinator final : private CoordinatorTestServices, public TrovikRecordingCoordinator {
public:
    FlowCoordinator(RecordingSessionState& state, AppSettings& settings, MemoryMonitor& monitor, Clock& clock)
        : CoordinatorTestServices(clock)
        , TrovikRecordingCoordinator(session, accumulator, monitor, guard, state, settings, environment())
        , m_state(&state)
        , m_clock(clock)
    {
    }

    int starts = 0;
    int stops = 0;
    Clock::Duration startDuration = Clock::Duration::zero();
    // Capture becomes ready at once and the start returns only later.
    bool readyBeforeStartReturns = false;
    std::optional<Error> startError;
    Clock::Duration stopDuration = Clock::Duration::zero();
    // Whether the view model's stop output handling stood aside during each stop.
    QList<bool> suppressedDuringStop;

    // The start arms for this long, then waits for a microphone that never
    // comes until `microphoneWait` runs out or a stop cancels the wait;
    // either way it fails, as a real arm does.
    std::optional<Clock::Duration> microphoneWait;
    Clock::Duration armingBeforeMicrophoneWait = Clock::Duration::zero();

    QCoro::Task<Result<void>> startRecording() override
    {
        ++starts;
        QPointer<RecordingSessionState> state(m_state);
        if (startError)
            co_return std::unexpected(*startError);
        if (microphoneWait) {
            auto failed = co_await waitForMicrophone();
            co_return failed;
        }
        if (readyBeforeStartReturns)
            captureReady();
        if (startDuration > Clock::Duration::zero()) {
            auto wait = velmora::sleepFor(m_clock, startDuration);
            (void)co_await std::move(wait);
        }
        if (state && !readyBeforeStartReturns)
            captureReady();
        co_return Result<void>{};
    }

    // What the dictation recognised.
    QString transcript;
    QString pasteTranscriptSnapshot() const override { return transcript; }
    QCoro::Task<QString> deliverableText(
        std::optional<RecordingViewModel::DeliveryObservationContext>, QString) override
    {
        co_return transcript;
    }

    QCoro::Task<> stopRecording() override
    {
        ++stops;
        if (m_microphoneWaitCancel) {
            // Nothing was captured: the arm is abandoned.
            m_microphoneWaitCancel->fulfil(true);
            co_return;
        }
        suppressedDuringStop.append(m_state->suppressAutomaticStopOutputHandling());
        m_state->setRecordingState(SessionStatus::stopped);
        if (stopDuration > Clock::Duration::zero()) {
            auto wait = velmora::sleepFor(m_clock, stopDuration);
            (void)co_await std::move(wait);
        }
    }

    void captureReady()
    {
        m_state->markSessionAwaitingCaptureReady();
        m_state->prepareForFreshRecordingSession();
        m_state->markSessionCaptureReady();
        m_state->setRecordingState(SessionStatus::active);
    }

private:
    QCoro::Task<Result<void>> waitForMicrophone()
    {
        m_state->markSessionAwaitingCaptureReady();
        if (armingBeforeMicrophoneWait > Clock::Duration::zero()) {
            auto arming = velmora::sleepFor(m_clock, armingBeforeMicrophoneWait);
            (void)co_await std::move(arming);
        }
        const OneShot<bool> cancel;
        m_microphoneWaitCancel = cancel;
        m_state->setRecordingState(SessionStatus::waitingForDevice);
        auto waiting = cancel.waitFor(m_clock, *microphoneWait);
        (void)co_await std::move(waiting);
        m_microphoneWaitCancel.reset();
        m_state->setRecordingState(SessionStatus::idle);
        m_state->markSessionCaptureAborted();
        co_return std::unexpected(
            Error(TrovikError::audioSessionFailed(QStringLiteral("no microphone came"))));
    }

    RecordingSessionState* m_state;
    Clock& m_clock;
    std::optional<OneShot<bool>> m_microphoneWaitCancel;
};

// Records what the flows ask of the panel.
struct FlowPanel {
    QStringList calls;
    QList<std::optional<QRect>> shownWith;
};

inline HotKeyConfiguration shortcut(const char* legacyText, const char* mode)
{
    HotKeyConfiguration configuration;
    configuration.legacyShortcut = QString::fromUtf8(legacyText);
    configuration.triggerModeText = QString::fromUtf8(mode);
    return configuration;
}

// The hotkey service and the short-dictation controller over a real view model with a scripted coordinator, a
// recording window router, a scripted paste target and a private lease, all
// on one fake clock.
struct HotKeyFlowRig {
    ViewModelHarness harness;
    AppSettings settings;
    MemoryMonitor monitor { MemoryThresholds::startup(), Clock::system() };
    std::unique_ptr<FlowCoordinator> coordinator;
    FakeHotKeyPlatform platform;
    FlowPanel router;
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    std::unique_ptr<AccessibilityWriter> writer;
    std::optional<AccessibilityWriter::TargetContext> frontmostTarget;
    ProductSessionLease lease;
    std::optional<bool> longSessionActive = false; // absent: no provider at all
    std::optional<HotKeyConfiguration> configuration;
    // Holds the update hand-off the service asks about.
    GracefulQuitController quit { harness.clock, {} };
    GateFileManager updateFiles { [] { return AppLanguage::en; } };
    VelmoraUpdateController updates { harness.clock, updateFiles, {} };
    // The notice the controller shows.
    std::unique_ptr<HotkeyToastPresenter> toasts
        = std::make_unique<HotkeyToastPresenter>(harness.clock, [] { return AppLanguage::en; });
    std::unique_ptr<ShortDictationController> controller;
    std::unique_ptr<GlobalHotKeyService> service;

    enum class Delivery { absent, scripted };

    // With `Delivery::scripted` a stopped dictation is pasted through the
    // scripted delivery (see deliveryDependencies()).
    explicit HotKeyFlowRig(
        HotKeyConfiguration initial = shortcut("ctrl+opt+k", "hold"), Delivery delivery = Delivery::absent)
        : configuration(std::move(initial))
    {
        coordinator = std::make_unique<FlowCoordinator>(harness.state(), settings, monitor, harness.clock);
        harness.useCoordinator(coordinator.get());
        AccessibilityWriter::Providers providers;
        providers.currentEditableTargetProvider = [this] { return frontmostTarget; };
        writer = std::make_unique<AccessibilityWriter>(desktop, harness.clock, std::move(providers));
        build(delivery == Delivery::scripted ? deliveryDependencies() : ShortDictationController::DeliveryDependencies {});
    }

    // Builds the controller and the service around `delivery`.
    void build(ShortDictationController::DeliveryDependencies delivery)
    {
        service.reset();
        controller.reset();
        ShortDictationController::Dependencies deps { .interfaceLanguage
            = &SettingsL10n::currentAppLanguage };
        deps.clock = &harness.clock;
        // The stored interface language, which the tests set through
        // ScopedInterfaceLanguage.
        deps.coordinator = coordinator.get();
        deps.state = &harness.state();
        deps.startRecording = [this] { return vm().startRecording(); };
        deps.stopRecording = [this] { return vm().stopRecording(); };
        deps.presentToast = [this](const QString& text, double seconds) { toasts->present(text, seconds); };
        deps.showPanel = [this](std::optional<QRect> targetWindowBounds) {
            router.calls << QStringLiteral("show");
            router.shownWith << targetWindowBounds;
        };
        deps.closePanel = [this] { router.calls << QStringLiteral("close"); };
        deps.isUpdateRestarting = [this] { return updates.isRestarting(); };
        deps.hasPendingUpdateHandoff = [this] { return quit.pendingUpdateHandoff().has_value(); };
        deps.accessibilityWriter = writer.get();
        deps.lease = &lease;
        deps.longSessionActivityProvider = [this] { return longSessionActive.value_or(false); };
        deps.delivery = std::move(delivery);
        controller = std::make_unique<ShortDictationController>(std::move(deps));

        GlobalHotKeyService::Dependencies hotKeys;
        hotKeys.platform = &platform;
        hotKeys.clock = &harness.clock;
        hotKeys.readConfiguration = [this] { return configuration; };
        hotKeys.dictation = controller.get();
        service = std::make_unique<GlobalHotKeyService>(std::move(hotKeys));
    }

    ~HotKeyFlowRig()
    {
        service.reset();
        controller.reset();
        settle();
    }

    FakeClock& clock() { return harness.clock; }
    RecordingViewModel& vm() { return harness.vm(); }
    RecordingSessionState& state() { return harness.state(); }
    bool recording() { return vm().status() == RecordingStatus::recording; }

    // Lets spawned tasks, queued wake-ups and deferred deletions run.
    static void settle() { velmora::test::drainEvents(); }
    // Moves time in 10 ms steps, so that a task woken by one timer can arm
    // the next one before that one is due.
    void advance(Clock::Duration by)
    {
        constexpr Clock::Duration step = 10ms;
        while (by > Clock::Duration::zero()) {
            const Clock::Duration next = std::min(by, step);
            clock().advance(next);
            settle();
            by -= next;
        }
    }
    void press()
    {
        service->handleHotKeyPressed();
        settle();
    }
    void release()
    {
        service->handleHotKeyReleased();
        settle();
    }
    // The scripted delivery: the stopped dictation reaches a paste into the
    // resolved target; the texts pasted and the targets they went to are kept.
    QStringList pasted;
    QList<std::optional<AccessibilityWriter::TargetContext>> pastedInto;
    ShortDictationController::DeliveryDependencies deliveryDependencies()
    {
        settings.setPostDictationActionStorage(QStringLiteral("pasteRaw"));
        settings.setAutoCopyOnExport(true);
        ShortDictationController::DeliveryDependencies delivery;
        delivery.appSettings = &settings;
        delivery.commitCoordinator = &harness.commits;
        delivery.reserveCommit = [](const QString& source, const QString& text, const QString& targetKind,
                                     const std::optional<QString>&, const std::optional<QString>&) {
            return std::optional(DeliveryCommitLedger::CommitReservation { QStringLiteral("R1"),
                QStringLiteral("session"), source, targetKind, SessionSampleRecorder::contentHash(text) });
        };
        delivery.finishCommit
            = [](const DeliveryCommitLedger::CommitReservation&, const QString&, const QString&,
                  const std::optional<QString>&, const JsonObject&, const std::optional<QString>&,
                  const std::optional<QString>&) { return true; };
        delivery.emitJournal = [](const QString&, const std::optional<QString>&, const std::optional<QString>&,
                                   const JsonObject&) { };
        delivery.writer.resolvePasteTarget = [](std::optional<AccessibilityWriter::TargetContext> start)
            -> QCoro::Task<AccessibilityWriter::PasteTargetSelection> {
            co_return AccessibilityWriter::PasteTargetSelection { start,
                start ? AccessibilityWriter::PasteTargetSource::recordingStart
                      : AccessibilityWriter::PasteTargetSource::none };
        };
        delivery.writer.paste = [this](QString text, std::optional<AccessibilityWriter::TargetContext> target,
                                              AccessibilityWriter::AutomaticDeliveryGuard)
            -> QCoro::Task<AccessibilityWriter::PasteResult> {
            pasted << text;
            pastedInto << target;
            AccessibilityWriter::PasteResult result;
            result.status = AccessibilityWriter::PasteStatus::verified;
            result.verification = AccessibilityWriter::PasteVerification::strong;
            co_return result;
        };
        delivery.presentToast = [](const QString&, double) { };
        return delivery;
    }

    QString toastText() const
    {
        HotkeyToast* toast = toasts->current();
        return toast ? toast->text() : QString();
    }
};

} // namespace velmora::test
