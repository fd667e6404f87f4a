/*
 * Builds a single dictation capture session for tests out of fakes and real parts, and gives tests
 * the handles to drive it. The constructor fills an environment of callbacks that read the
 * fixture's public fields when they run, so a test steers behaviour by changing a field before the
 * step that consults it. Results come back the same way, through vectors and counters that the
 * callbacks append to. `build()` wires requests, decision, final recognition and capture in
 * dependency order, and `tearDownParts()` undoes them in reverse. Time moves through `advance()`,
 * and queued work runs through `pump()` or a bounded wait.
 */
#pragma once

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/speech/SpeechRecognizerBackend.h"
#include "VelmoraTrovik/resources/ProductSessionLease.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/audio/DeviceAvailabilityMonitor.h"
#include "VelmoraTrovik/audio/SessionManagerProtocol.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/audio/TranscriptAccumulator.h"
#include "VelmoraTrovik/audio/VoiceActivityDetector.h"
#include "VelmoraTrovik/audio/CapturePipeline.h"
#include "VelmoraTrovik/dictation/DeliverableRequestState.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/dictation/ShortDictationCaptureSession.h"
#include "VelmoraTrovik/dictation/ShortDictationDeliveryDecision.h"
#include "VelmoraTrovik/dictation/ShortDictationFinalRecognition.h"
#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"
#include "VelmoraTrovik/recognition/ShortDictationRecognizerRegistry.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/resources/MemoryMonitor.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "../audio/CaptureFakes.h"
#include "CoordinatorTestEnvironment.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

namespace velmora::test {

using namespace std::chrono_literals;

// Stands in for a recogniser whose answers are plain public fields, so a test can change its
// identity, resource type or availability after the fixture has handed it out.
class FakeRecognizer final : public ShortDictationRecognizer {
public:
    QString id = QStringLiteral("whisper");
    RecognitionRuntimeResourceType resourceType = RecognitionRuntimeResourceType::localHeavyModel;
    bool available = true;
    // Kept apart from `available`: a model can be missing while its runtime is present, and the
    // two lead to different errors.
    bool runtimeInstalled = true;
    // What every recognition answers.
    RecognitionOutcome outcome = RecognitionOutcome::empty();

    QString identifier() const override { return id; }
    QString modelIdentity() const override { return QStringLiteral("ggml-small"); }
    RecognitionRuntimeProfile runtimeProfile() const override
    {
        // The identity follows `id`, so setting `id` to "apple" yields "apple:ggml-small", while
        // `modelIdentity()` stays "ggml-small".
        RecognitionRuntimeProfile profile;
        profile.runtimeIdentity = id + QStringLiteral(":ggml-small");
        profile.resourceType = resourceType;
        return profile;
    }
    std::optional<double> recognitionTimeLimit() const override { return 30.0; }
    bool isAvailableForRecognition() const override { return available; }
    bool isRuntimeInstalled() const override { return runtimeInstalled; }
    QCoro::Task<RecognitionOutcome> recognize(ShortDictationRecognitionRequest) const override
    {
        // The request is ignored and `outcome` is copied, so repeated recognitions give the same
        // answer until a test changes the field.
        co_return outcome;
    }
    // Null means that this fake offers no prepared session.
    PreparedSessionPtr makePreparedRecognitionSession() const override { return nullptr; }
};

// Wraps a typed error in the general `Error`, the form that scripted pipeline results carry
// through `std::unexpected`.
inline Error trovik(TrovikError error)
{
    return Error(std::move(error));
}

inline InputFormatSnapshot startableInput()
{
    return InputFormatSnapshot {QStringLiteral("mic"), 48000, 1, true, true};
}

// One capture session over fakes, built directly with the final recognition
// and the delivery decision it hands its stops to, a real view model over its
// published state, a fake clock and instant settle pauses. Coroutines run on
// the test's event loop.
class CoordinatorArmFixture : public ::testing::Test {
public:
    CoordinatorArmFixture()
    {
        // This is the process-wide store that outlives the fixture, so the language is set afresh
        // for every test built on it instead of relying on what an earlier test left there.
        UserDefaults& defaults = UserDefaults::standard();
        (void)defaults.set("appLanguage", QStringLiteral("en"));
        // With the timeout off, silence does not end a recording by itself. Tests of the auto-stop
        // set their own timeout after construction and before arming.
        settings.setSilenceTimeout(QStringLiteral("off"));
        settings.setPostDictationActionStorage(QStringLiteral("pasteRaw"));
        settings.setRecognitionLanguage(QStringLiteral("auto"));

        // The session, accumulator and published state are made once here and survive later
        // `build()` calls, which replace just the parts that use them.
        session = std::make_shared<FakeSessionManager>(clock);
        accumulator = std::make_shared<TranscriptAccumulator>(recorder);
        RecordingSessionState::Services services;
        services.clock = &clock;
        publishedState = std::make_unique<RecordingSessionState>(services);

        TrovikRecordingCoordinator::Environment env;
        env.clock = &clock;
        env.lease = &lease;
        env.sampleRecorder = &recorder;
        env.scheduler = &scheduler;
        env.warmPool = &warmPool;
        // Reads the flag at the time of the request, so a test may grant speech after construction
        // as long as it does so before arming.
        env.requestSpeechPermission = [this]() -> QCoro::Task<bool> { co_return speechGranted; };
        env.requestMicrophonePermission = [this]() -> QCoro::Task<bool> {
            if (microphonePermissionGate) {
                // The gate is copied into the coroutine before waiting, so clearing or replacing
                // the optional does not pull it away from a request already suspended on it. With
                // a gate set, its value is the answer and `microphoneGranted` is not consulted.
                const OneShot<bool> gate = *microphonePermissionGate;
                co_return co_await gate.wait();
            }
            co_return microphoneGranted;
        };
        // Returns the current `input`, which the device monitor below reads too, so changing that
        // one field alters what both report.
        env.readInputFormat = [this] { return input; };
        env.preparePronunciationResources = [this]() -> QCoro::Task<> {
            if (holdPronunciations)
                co_await pronunciationsLoaded.wait();
        };
        env.correctionSnapshot = [this](const AppSettings&, const std::optional<QString>& folder) {
            askedFolders.push_back(folder.value_or(QStringLiteral("<none>")));
            return frozenSnapshot;
        };
        env.healLocalSelection = [](const AppSettings&) { return LocalASRSelectionHeal::Report {}; };
        env.makeVoiceActivityDetector = [this](const VADConfig&) -> std::shared_ptr<VoiceActivityDetectorProtocol> {
            // Each detector starts in the `initialVadState` of that moment and is also kept in
            // `vads`, whose last element is the newest one.
            auto vad = std::make_shared<FakeVad>();
            vad->state = initialVadState;
            vads.push_back(vad);
            return vad;
        };
        env.kickStructureWarmup = [this](const AppSettings&) { ++structureWarmups; };
        env.presentFailureMessage = [this](const QString& message) { presented.push_back(message); };
        env.deleteDeliveryAudio = [](const QString&) { return false; };
        env.warmupPlatformSpeech = [](DeliveryEngine, const QString&) { };
        env.sleep = [this](Clock::Duration duration) -> QCoro::Task<Result<void>> {
            // Records the requested pause and finishes at once. The fake clock does not move, so a
            // settle pause cannot trigger timers that a test is measuring.
            sleeps.push_back(duration);
            co_return Result<void> {};
        };

        // Hands out the shared fake, so edits to `recognizer` reach the capture session too. The
        // `recognizers` registry is not involved here.
        env.shortDictationRecognizerResolver = [this](const AppSettings&) -> RecognizerPtr { return recognizer; };
        env.activeRecordFolderProvider = [] { return std::optional<QString>(QStringLiteral("Work")); };
        env.pipelineFactory = [this]() -> std::shared_ptr<CapturePipeline> {
            std::shared_ptr<FakePipeline> next;
            // Scripted pipelines are used up in the order they were queued, then plain fakes
            // follow. With two queued, the third request gets a fresh one.
            if (!scriptedPipelines.empty()) {
                next = scriptedPipelines.front();
                scriptedPipelines.pop_front();
            } else {
                next = std::make_shared<FakePipeline>();
            }
            // Shared ownership keeps a pipeline open to inspection after the capture session has
            // let go of it.
            pipelines.push_back(next);
            return next;
        };
        env.deviceWaitMonitorFactory = [this] {
            AudioInputDeviceOperations devices;
            devices.readDefaultInput = [this] { return input; };
            // The change callback is dropped and a bare object returned as the subscription, so
            // this observer reports nothing. A new device shows up through `readDefaultInput`
            // alone.
            devices.observeChanges = [](std::function<void()>) { return std::make_unique<QObject>(); };
            auto monitor = std::make_unique<DeviceAvailabilityMonitor>(clock, std::move(devices));
            // The raw pointer is taken before ownership passes to the caller. It is valid just as
            // long as that owner keeps the monitor, so do not use an entry after the wait it
            // served has ended.
            deviceMonitors.push_back(monitor.get());
            return monitor;
        };
        // Must come before `build()`, which reads callbacks from the completed `environment` and
        // not from the local `env`.
        environment = completeTestEnvironment(env);
        build({});
        // Filling the snapshot after `build()` is fine, because the callback copies
        // `frozenSnapshot` when it is called.
        frozenSnapshot.terms = QStringList {QStringLiteral("Velmora")};
        frozenSnapshot.digest = QStringLiteral("frozen-digest");
    }

    // Builds the capture session with `captureSettings`, the parts it hands
    // its stops to, and the view model over the published state.
    void build(ShortDictationCaptureSession::Settings captureSettings)
    {
        // The old parts go first. Assigning a new `requests` straight away would destroy the old
        // object while the old decision and final recognition still referred to it.
        viewModel.reset();
        tearDownParts();
        requests = std::make_unique<DeliverableRequests>();
        decision = std::make_unique<ShortDictationDeliveryDecision>(*requests, recorder, *publishedState);
        ShortDictationFinalRecognition::Operations recognition;
        // The clock, recorder, scheduler and pool are the same objects the capture environment
        // points to, so both halves see the same samples, time and queued work.
        recognition.clock = &clock;
        recognition.sampleRecorder = &recorder;
        recognition.scheduler = &scheduler;
        recognition.warmPool = &warmPool;
        recognition.deleteDeliveryAudio = environment.deleteDeliveryAudio;
        recognition.analyzeSpeechEvidence = environment.analyzeSpeechEvidence;
        // Takes references to the objects behind `requests` and `decision`, which therefore have
        // to exist already and must not be replaced on their own.
        finalRecognition = std::make_unique<ShortDictationFinalRecognition>(
            std::move(recognition), *requests, *decision, settings, *publishedState);
        capture = std::make_unique<ShortDictationCaptureSession>(session, accumulator, monitor, guard,
            *publishedState, settings, *finalRecognition, environment, std::move(captureSettings));
        viewModel = std::make_unique<RecordingViewModel>(*publishedState, nullptr, &SettingsL10n::currentAppLanguage);
    }

    ~CoordinatorArmFixture() override
    {
        // Tears down by hand while the remaining members are alive, then drains the event loop so
        // that work queued by the teardown can still reach the clock, settings and published
        // state.
        tearDownParts();
        pump();
    }

    // The capture session goes before the final recognition it hands its
    // stops to, which goes before the decision and the requests it uses.
    void tearDownParts()
    {
        // `reset()` on an empty pointer does nothing, so this also works on the first `build()`
        // and when called twice.
        capture.reset();
        finalRecognition.reset();
        decision.reset();
        requests.reset();
    }

    void pump() { velmora::test::drainEvents(); }
    void advance(Clock::Duration by)
    {
        // The clock moves first and the events are drained after, so work that falls due has been
        // handled when the call returns. Calling `clock.advance()` alone leaves queued work
        // pending.
        clock.advance(by);
        pump();
    }

    // Starts a start request; its result lands in the returned slot.
    std::shared_ptr<std::optional<Result<void>>> beginStart()
    {
        // The slot is shared between caller and coroutine, so either may drop it first. It stays
        // empty until the start finishes, which lets a test look at a start that is still in
        // progress.
        auto slot = std::make_shared<std::optional<Result<void>>>();
        // A raw pointer to the present capture session: do not call `build()` while this start is
        // pending, or the coroutine would resume on a destroyed object.
        ShortDictationCaptureSession* target = capture.get();
        m_keeper.start([slot, target]() -> QCoro::Task<> { *slot = co_await target->startRecording(); });
        return slot;
    }
    Result<void> startAndWait()
    {
        auto slot = beginStart();
        EXPECT_TRUE(test::waitUntil([&] { return slot->has_value(); })) << "start did not finish";
        // After a timeout the slot is empty and a success value is returned, merely to have
        // something to return. The expectation above has already marked the test as failed.
        return slot->value_or(Result<void> {});
    }
    std::shared_ptr<bool> beginStop()
    {
        // Turns true after `stopRecording()` has fully completed, not when the stop is first
        // requested.
        auto done = std::make_shared<bool>(false);
        ShortDictationCaptureSession* target = capture.get();
        m_keeper.start([done, target]() -> QCoro::Task<> {
            co_await target->stopRecording();
            *done = true;
        });
        return done;
    }
    void stopAndWait()
    {
        auto done = beginStop();
        EXPECT_TRUE(test::waitUntil([&] { return *done; })) << "stop did not finish";
    }
    // Arms to capture-ready through the first buffer.
    void armToCaptureReady()
    {
        // A failed assertion leaves this helper but not the test that called it, so the caller
        // runs on with a session that may not be armed.
        ASSERT_TRUE(startAndWait().has_value());
        ASSERT_FALSE(pipelines.empty());
        // Start succeeding is not enough: the session counts as capture-ready once audio arrives,
        // and the fake delivers that buffer on demand.
        pipelines.back()->firstBuffer();
        ASSERT_TRUE(test::waitUntil([&] { return capture->hasReachedCaptureReady(); }));
    }
    std::shared_ptr<FakePipeline> failingPipeline(int failures)
    {
        // Queues `failures` identical start errors. With 2, two errors are scripted, and with 0
        // the pipeline is an ordinary one. Push the result to `scriptedPipelines` for the session
        // to receive it.
        auto pipeline = std::make_shared<FakePipeline>();
        for (int i = 0; i < failures; ++i)
            pipeline->startResults.push_back(std::unexpected(trovik(TrovikError::audioSessionFailed(
                QStringLiteral("Microphone failed to start — check input device and retry")))));
        return pipeline;
    }
    static InputFormatSnapshot absentInput() { return InputFormatSnapshot {}; }

    // Declared ahead of the recorder and the memory monitor, whose initialisers take it. Members
    // are initialised in declaration order, so keep it here.
    FakeClock clock;
    // Has to precede `recorder`, which builds its path from it. Being destroyed later, the
    // directory also outlasts the recorder that writes there.
    QTemporaryDir dir;
    AppSettings settings;
    ProductSessionLease lease;
    SessionSampleRecorder recorder {dir.filePath(QStringLiteral("samples")), clock};
    GateFileManager files {[] { return AppLanguage::en; }};
    // The application's lane and pool, private to the test.
    LocalHeavyTaskScheduler scheduler {Clock::system()};
    // Runs on the system clock, as does the scheduler, so `advance()` does not age what they hold.
    ShortDictationWarmRecognizerPool warmPool {600, true, Clock::system()};
    // The reading is fixed at 100 × 2^20 = 104857600 bytes, so usage looks constant however far
    // the clock moves.
    MemoryMonitor monitor {MemoryThresholds::startup(), clock, [] { return std::optional<quint64>(100u << 20); }};
    std::shared_ptr<SystemMemoryPressureGuard> guard = std::make_shared<SystemMemoryPressureGuard>();
    std::shared_ptr<FakeSessionManager> session;
    std::shared_ptr<TranscriptAccumulator> accumulator;
    std::unique_ptr<RecordingSessionState> publishedState;
    std::unique_ptr<RecordingViewModel> viewModel;

    InputFormatSnapshot input = startableInput();
    // Off by default, so an ordinary arm goes without the platform's live preview. Tests that need
    // the preview turn it on before arming.
    bool speechGranted = false;
    bool microphoneGranted = true;
    // When set, the microphone permission answers only once it is fulfilled.
    std::optional<OneShot<bool>> microphonePermissionGate;
    // While set, loading the pronunciation lexicon lasts until
    // pronunciationsLoaded is fulfilled.
    bool holdPronunciations = false;
    OneShot<std::monostate> pronunciationsLoaded;
    VADState initialVadState = VADState::speaking;
    std::shared_ptr<FakeRecognizer> recognizer = std::make_shared<FakeRecognizer>();
    // The product's engines, over no recogniser services.
    ShortDictationRecognizerRegistry recognizers
        = ShortDictationRecognizerRegistry::product(
            {}, {}, SpeechRecognizerBackend::platform(), clock, recorder, files);
    ShortDictationCorrectionSnapshotResolver::Snapshot frozenSnapshot;

    std::deque<std::shared_ptr<FakePipeline>> scriptedPipelines;
    std::vector<std::shared_ptr<FakePipeline>> pipelines;
    std::vector<std::shared_ptr<FakeVad>> vads;
    std::vector<DeviceAvailabilityMonitor*> deviceMonitors;
    QStringList askedFolders;
    QStringList presented;
    std::vector<Clock::Duration> sleeps;
    int structureWarmups = 0;

    // Kept as a member so that a test can call `build()` again with other settings and get the
    // same callbacks.
    TrovikRecordingCoordinator::Environment environment;
    // These four are declared in dependency order, so even implicit destruction would release the
    // capture session first and the requests last.
    std::unique_ptr<DeliverableRequests> requests;
    std::unique_ptr<ShortDictationDeliveryDecision> decision;
    std::unique_ptr<ShortDictationFinalRecognition> finalRecognition;
    std::unique_ptr<ShortDictationCaptureSession> capture;

private:
    // Declared last and therefore destroyed first, before the members that its coroutines refer
    // to.
    TaskKeeper m_keeper;
};

} // namespace velmora::test
