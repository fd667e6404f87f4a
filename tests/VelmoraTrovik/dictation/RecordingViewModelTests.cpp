/*
 * Drives a view model through its session state and checks what it then exposes: status, character
 * count, waveform bars, messages and the delivery token. Most tests set the state by hand, so each
 * one has to follow the session's order: arm, capture ready, stop, then claim and finish the
 * delivery. Tests of starting and stopping add a fake coordinator that counts its calls and
 * returns a scripted result. They read refusals from the toasts and sheets the harness collects.
 * Expected texts depend on the interface language, so tests that compare them set the language
 * first.
 */
#include "RecordingViewModelFixture.h"

#include <cmath>

using namespace velmora;
using namespace velmora::test;

namespace {

// Joins a harness to a fake coordinator for tests that start or stop. The coordinator is declared
// last because it is built from the members above it, so it is created after them and destroyed
// before them.
struct CoordinatorRig {
    ViewModelHarness harness;
    AppSettings settings;
    MemoryMonitor monitor { MemoryThresholds::startup(), Clock::system() };
    std::unique_ptr<FakeCoordinator> coordinator;

    // The coordinator gets the harness's own state and clock, so it and the view model work on the
    // same session. The harness receives a plain pointer, and the rig keeps ownership.
    CoordinatorRig()
    {
        coordinator = std::make_unique<FakeCoordinator>(harness.state(), settings, monitor, harness.clock);
        harness.useCoordinator(coordinator.get());
    }
    RecordingViewModel& vm() { return harness.vm(); }
    RecordingSessionState& state() { return harness.state(); }
    // The start is a coroutine. Waiting here runs it to its end, so the caller can check counters,
    // toasts and state on the next line.
    void start() { QCoro::waitFor(vm().startRecording()); }
};

} // namespace

// The view model cannot be made without a language provider.
static_assert(!std::is_constructible_v<RecordingViewModel, RecordingSessionState&, std::nullptr_t>);

TEST(RecordingViewModelConstruction, TheStateNeedsAClock)
{
    // The threadsafe style runs the test binary again for the child process instead of carrying on
    // from a bare fork, which matters when other threads may already exist. The state is built
    // only in that child, and its error output is matched against the pattern.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({ RecordingSessionState state { RecordingSessionState::Services {} }; },
        "RecordingSessionState: the services lack clock");
}

TEST(RecordingViewModelStatus, DerivesStatusFromEveryRecordingState)
{
    // The order of the rows matters, because each row is also a transition from the one before.
    // Starting at idle, the status changes at active, waitingForDevice, the second active and
    // stopped, so four signals are expected. The rows for rebuilding, error and the final idle
    // repeat the previous status and add none.
    const std::vector<std::pair<SessionStatus, RecordingStatus>> table{
        {SessionStatus::active, RecordingStatus::recording},
        {SessionStatus::rebuilding, RecordingStatus::recording},
        {SessionStatus::waitingForDevice, RecordingStatus::idle},
        {SessionStatus::active, RecordingStatus::recording},
        {SessionStatus::stopped, RecordingStatus::idle},
        {SessionStatus::error, RecordingStatus::idle},
        {SessionStatus::idle, RecordingStatus::idle},
    };
    ViewModelHarness harness;
    int statusChanges = 0;
    QObject::connect(harness.viewModel.get(), &RecordingViewModel::statusChanged, [&] { ++statusChanges; });
    RecordingStatus previous = RecordingStatus::idle;
    int expectedChanges = 0;
    for (const auto& [state, status] : table) {
        harness.state().setRecordingState(state);
        // The status is read straight after the state is set, without running an event loop, so it
        // has to be up to date at once.
        EXPECT_EQ(harness.vm().status(), status) << toString(state).toStdString();
        expectedChanges += status != previous ? 1 : 0;
        previous = status;
    }
    // Only real changes are announced: rebuilding after active is no change.
    EXPECT_EQ(statusChanges, expectedChanges);
}

TEST(RecordingViewModelTranscript, CountsNonWhiteSpaceScalarsAndNeverDropsWhileRunning)
{
    ViewModelHarness harness;
    RecordingViewModel& vm = harness.vm();
    // Letters a, b and c count; the space and the line break do not, which gives 3.
    harness.state().setTranscriptText(QStringLiteral("a b\nc"));
    EXPECT_EQ(vm.charCount(), 3);

    harness.state().setRecordingState(SessionStatus::active);
    // Four Chinese characters plus the five letters of "again" give 9. This is the peak that the
    // shorter text below must not lower while the session is active.
    harness.state().setTranscriptText(QStringLiteral("你好世界 again"));
    EXPECT_EQ(vm.charCount(), 9);
    harness.state().setTranscriptText(QStringLiteral("你好"));
    EXPECT_EQ(vm.charCount(), 9) << "a revision to a shorter live text keeps the count";
    harness.state().setRecordingState(SessionStatus::stopped);
    EXPECT_EQ(vm.charCount(), 2) << "after stop the text's own count shows";

    harness.state().markSessionAwaitingCaptureReady();
    EXPECT_EQ(vm.charCount(), 0) << "preparation shows nothing even with a transcript";
    EXPECT_EQ(vm.transcriptText(), QStringLiteral("你好")) << "the transcript is kept until capture is ready";
    harness.state().prepareForFreshRecordingSession();
    EXPECT_TRUE(vm.transcriptText().isEmpty());
    EXPECT_EQ(vm.liveRecognizedCharCount(), 0);
}

// The wait text is optional and must be absent in the other five states, not merely empty. Error
// and stopped belong to these, so a lost device shows the text only while the session still waits
// for it.
TEST(RecordingViewModelTranscript, DeviceWaitTextOnlyWhileWaitingForTheDevice)
{
    ScopedInterfaceLanguage language(QStringLiteral("zhCN"));
    ViewModelHarness harness;
    RecordingViewModel& vm = harness.vm();
    for (SessionStatus state : {SessionStatus::idle, SessionStatus::active, SessionStatus::rebuilding,
             SessionStatus::stopped, SessionStatus::error}) {
        harness.state().setRecordingState(state);
        EXPECT_FALSE(vm.deviceWaitStatusText()) << toString(state).toStdString();
    }
    harness.state().setRecordingState(SessionStatus::waitingForDevice);
    const std::vector<std::pair<QString, QString>> texts{{QStringLiteral("zhCN"), QStringLiteral("麦克风恢复中…")},
        {QStringLiteral("zhTW"), QStringLiteral("麥克風恢復中…")}, {QStringLiteral("en"), QStringLiteral("Recovering microphone…")}};
    // The state is not set again between languages. The same view model must therefore give the
    // text for the language in force when it is read.
    for (const auto& [raw, text] : texts) {
        language.set(raw);
        EXPECT_EQ(vm.deviceWaitStatusText(), text);
    }
}

// Each case feeds timed levels into a fresh harness, then checks the newest bar and how many bars
// left the resting height of 2.
TEST(RecordingViewModelWaveform, LevelSequencesGiveTheExpectedBars)
{
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> levels; // level, timestamp
        double lastBar;
        qsizetype acceptedCount; // bars that are not the resting height at the end
    };
    std::vector<std::pair<double, double>> loudThenQuiet;
    for (int i = 0; i < 100; ++i)
        loudThenQuiet.emplace_back(0.5, 1.0 + 0.05 * i);
    // The quiet level comes at 6.0 s, one 50 ms step after the last loud one at 5.95 s, so the
    // throttle lets it in. With over 40 loud samples before it, the whole row is raised and the
    // count is 40.
    loudThenQuiet.emplace_back(0.15, 1.0 + 0.05 * 100);
    std::vector<std::pair<double, double>> background;
    // Sixty samples are more than the 40 bars, so the background has time to run through the whole
    // row, and still no bar may rise.
    for (int i = 0; i < 60; ++i)
        background.emplace_back(0.05, 1.0 + 0.05 * i);

    // The heights fit a smoothed level s drawn as 17.5 * s^0.82 + 2. A first full level moves s
    // from 0 to 0.92, giving about 18.34. A second one closes 92 % of the remaining gap, 0.92 +
    // 0.92 * 0.08 = 0.9936, giving about 19.41. In the release case the bar drops from 18.34 to
    // about 10.11 in one step. In the throttle case the samples 10 ms and 49 ms after the first
    // add no bar, so the first bar stays last and the count stays 1.
    const std::vector<Case> cases{
        {"full level after silence", {{1.0, 1.0}}, 17.5 * std::pow(0.92, 0.82) + 2, 1},
        {"attack on a second full level", {{1.0, 1.0}, {1.0, 1.05}}, 19.408106966527086, 2},
        {"release towards a quieter level", {{1.0, 1.0}, {0.3, 1.05}}, 10.111977709516339, 2},
        {"levels inside 50 ms are ignored", {{1.0, 1.0}, {0.0, 1.01}, {0.0, 1.049}}, 17.5 * std::pow(0.92, 0.82) + 2, 1},
        {"levels above one are clamped", {{7.0, 1.0}}, 17.5 * std::pow(0.92, 0.82) + 2, 1},
        {"steady background stays flat", background, 2.0, 0},
        // Loud levels never raise the floor, so a level just above the
        // fixed gate is still drawn afterwards.
        {"loud levels leave the floor alone", loudThenQuiet, 5.192690339534985, 40},
        {"a NaN timestamp is refused", {{1.0, std::nan("")}}, 2.0, 0},
    };
    for (const Case& c : cases) {
        // A new harness for each case keeps the smoothed level, the noise floor and the last
        // accepted time of one case out of the next.
        ViewModelHarness harness;
        for (const auto& [level, timestamp] : c.levels)
            harness.state().ingestAudioLevel(level, timestamp);
        const QList<double>& bars = harness.vm().waveformLevels();
        ASSERT_EQ(bars.size(), 40) << c.name;
        EXPECT_NEAR(bars.last(), c.lastBar, 1e-9) << c.name;
        // The exact comparison with 2.0 is intended: a resting bar holds precisely that value, and
        // anything else counts as raised.
        const qsizetype raised = std::count_if(bars.begin(), bars.end(), [](double bar) { return bar != 2.0; });
        EXPECT_EQ(raised, c.acceptedCount) << c.name;
    }
}

TEST(RecordingViewModelWaveform, ResetRestoresFortyRestingBarsAndTheThrottle)
{
    ViewModelHarness harness;
    RecordingViewModel& vm = harness.vm();
    // The late timestamp matters: unless the reset forgets 100.0, the sample at 0.05 further down
    // lies before the last accepted one and is refused.
    harness.state().ingestAudioLevel(1.0, 100.0);
    harness.state().markSessionAwaitingCaptureReady();
    EXPECT_EQ(vm.waveformLevels(), QList<double>(40, 2.0));
    // The throttle starts over: an early timestamp is accepted again.
    harness.state().ingestAudioLevel(1.0, 0.05);
    // This is the height of a first full level, about 18.34. A smoothed level left over from
    // before the reset would give about 19.41 instead, so the check covers the smoothing as well
    // as the throttle.
    EXPECT_NEAR(vm.waveformLevels().last(), 17.5 * std::pow(0.92, 0.82) + 2, 1e-9);
}

// Follows one token through two sessions. It is absent while preparing, appears at capture ready,
// and goes away on the next arm or on an abort.
TEST(RecordingViewModelMarks, DeliveryTokenLivesFromCaptureReadyToTheNextArmOrAbort)
{
    ViewModelHarness harness;
    RecordingViewModel& vm = harness.vm();
    harness.state().markSessionAwaitingCaptureReady();
    EXPECT_TRUE(vm.isPreparingRecording());
    EXPECT_FALSE(vm.deliverySessionToken());
    harness.state().markSessionCaptureReady();
    EXPECT_FALSE(vm.isPreparingRecording());
    EXPECT_TRUE(harness.state().lastSessionReachedCaptureReady());
    ASSERT_TRUE(vm.deliverySessionToken());
    // The token is copied because the view model gives up its own at the next arm, and the old
    // value is needed to show that a late claim with it is refused.
    const DeliverySessionToken first = *vm.deliverySessionToken();
    EXPECT_TRUE(harness.commits.claim(first, DeliveryCommitOwner::hotKey));

    harness.state().markSessionAwaitingCaptureReady();
    EXPECT_FALSE(vm.deliverySessionToken());
    EXPECT_FALSE(harness.state().lastSessionReachedCaptureReady());
    EXPECT_FALSE(harness.commits.claim(first, DeliveryCommitOwner::hotKey)) << "the arbiter starts empty";

    harness.state().markSessionCaptureReady();
    vm.markSessionCaptureAborted();
    EXPECT_FALSE(vm.deliverySessionToken());
    EXPECT_FALSE(vm.isPreparingRecording());
}

// Each value is first moved away from its default, so the checks after the reset can tell a
// cleared field from one that was never set.
TEST(RecordingViewModelMarks, FreshSessionClearsTheLastDictationsMessages)
{
    ViewModelHarness harness;
    RecordingViewModel& vm = harness.vm();
    vm.setShowMemoryEmergencyAlert(true);
    harness.state().setShowUserMessageAlert(true);
    harness.state().setLastErrorMessage(QStringLiteral("boom"));
    harness.state().setSuppressAutomaticStopOutputHandling(true);
    harness.state().setRecordingStats(RecordingStats { 12, 30, 75, 100, 1, 2 });
    harness.state().setElapsedTime(12);
    harness.state().setLockedTextLength(4);
    harness.state().prepareForFreshRecordingSession();
    EXPECT_FALSE(vm.showMemoryEmergencyAlert());
    EXPECT_FALSE(vm.showUserMessageAlert());
    EXPECT_FALSE(vm.lastErrorMessage());
    EXPECT_FALSE(vm.suppressAutomaticStopOutputHandling());
    EXPECT_EQ(vm.recordingStats(), RecordingStats{});
    EXPECT_EQ(vm.elapsedTime(), 0);
    EXPECT_EQ(vm.lockedTextLength(), 0);
}

// Every case arranges one reason to refuse and expects exactly one toast and no call to the
// coordinator.
TEST(RecordingViewModelStart, RefusalsShowTheirNoticeAndNeverReachTheCoordinator)
{
    ScopedInterfaceLanguage language(QStringLiteral("en"));
    struct Case {
        const char* name;
        std::function<void(CoordinatorRig&)> arrange;
        QString toast;
        double seconds;
    };
    const std::vector<Case> cases{
        {"quit pending", [](CoordinatorRig& rig) { rig.vm().setIsQuitPending(true); },
            QStringLiteral("Velmora is quitting, please wait…"), 2.2},
        {"quit pending for an update",
            [](CoordinatorRig& rig) {
                // Both flags are set to fix their priority: with an update handoff the restart
                // text replaces the plain quitting text, although the quit is pending in both
                // cases.
                rig.vm().setIsQuitPending(true);
                rig.harness.updateHandoff = true;
            },
            QStringLiteral("Restarting to finish update, please wait…"), 2.2},
        {"update restart", [](CoordinatorRig& rig) { rig.harness.updateRestarting = true; },
            QStringLiteral("Restarting to finish update, please wait…"), 2.2},
        {"hotkey flow still handles the stop",
            [](CoordinatorRig& rig) { rig.state().setSuppressAutomaticStopOutputHandling(true); },
            QStringLiteral("Refining recognition…"), 2.0},
        {"prior delivery claimed and unfinished",
            [](CoordinatorRig& rig) {
                const DeliverySessionToken token = rig.harness.captureReady();
                rig.state().setRecordingState(SessionStatus::stopped);
                // The claim is what blocks the start here. A stopped session whose token nobody
                // claimed does not hold up the next one, as the watchdog test below shows.
                // ASSERT_TRUE needs a function returning void, which this lambda is.
                ASSERT_TRUE(rig.harness.commits.claim(token, DeliveryCommitOwner::mainPanel));
            },
            QStringLiteral("Refining recognition…"), 2.0},
    };
    for (const Case& c : cases) {
        CoordinatorRig rig;
        c.arrange(rig);
        rig.start();
        EXPECT_EQ(rig.coordinator->startCalls, 0) << c.name;
        ASSERT_EQ(rig.harness.toasts.size(), 1u) << c.name;
        EXPECT_EQ(rig.harness.toasts[0].text, c.toast) << c.name;
        EXPECT_EQ(rig.harness.toasts[0].seconds, c.seconds) << c.name;
    }

    // The harness has no coordinator here, so the start must return quietly, without even a
    // refusal toast.
    ViewModelHarness alone;
    QCoro::waitFor(alone.vm().startRecording());
    EXPECT_TRUE(alone.toasts.empty()) << "without a coordinator a start does nothing";
}

// This refusal comes from the coordinator, unlike those above, yet it is not treated as a failure:
// the state stays idle, no sheet opens, and a toast of 2.5 seconds explains it.
TEST(RecordingViewModelStart, LongSessionRefusalStaysIdleAndAsksToCloseThePanel)
{
    ScopedInterfaceLanguage language(QStringLiteral("zhCN"));
    CoordinatorRig rig;
    // An old message is planted so that the check below proves the start clears it rather than
    // finding it empty from the beginning.
    rig.state().setLastErrorMessage(QStringLiteral("old"));
    rig.coordinator->onStart = [] {
        return Result<void>(std::unexpected(Error(TrovikError::of(TrovikError::Kind::longSessionBlocksShortDictation))));
    };
    rig.start();
    EXPECT_EQ(rig.vm().recordingState(), SessionStatus::idle);
    EXPECT_TRUE(rig.state().pendingCloseMainPanelAfterBlockedStart());
    EXPECT_FALSE(rig.vm().lastErrorMessage());
    EXPECT_TRUE(rig.harness.sheets.empty());
    ASSERT_EQ(rig.harness.toasts.size(), 1u);
    EXPECT_EQ(rig.harness.toasts[0].text, QStringLiteral("长录音正在使用麦克风，请先暂停或停止录音"));
    EXPECT_EQ(rig.harness.toasts[0].seconds, 2.5);

    // A successful start follows on the same rig, because the request to close the panel has to
    // survive the refusal but not the next start.
    rig.coordinator->onStart = [] { return Result<void>{}; };
    rig.start();
    EXPECT_FALSE(rig.state().pendingCloseMainPanelAfterBlockedStart()) << "the next start request clears it";
}

// Each error is tried in three languages and must leave the session in the error state, with its
// text in the last error message and one sheet, but no user message alert.
TEST(RecordingViewModelStart, FailureMessagesInThreeLanguages)
{
    using K = TrovikError::Kind;
    struct Case {
        Error error;
        QString zhCN, zhTW, en;
    };
    // Not every text gets the "Can't start recording" lead-in: a cancelled arm and a running short
    // dictation are worded on their own. The memory error is shown as a microphone that failed to
    // start. The last two rows take their text from errorMessage, so they check that it reaches
    // the user unchanged and need no edit when its wording changes.
    const std::vector<Case> cases{
        {TrovikError::of(K::armSuperseded), QStringLiteral("录音准备已取消"), QStringLiteral("錄音準備已取消"),
            QStringLiteral("Recording arm cancelled")},
        {TrovikError::of(K::speechRecognizerNotAuthorized), QStringLiteral("无法开始录音：麦克风权限未授予，请在桌面设置中开启"),
            QStringLiteral("無法開始錄音：麥克風權限未授予，請在桌面設定中開啟"),
            QStringLiteral("Can't start recording: Microphone permission not granted — enable it in the desktop's settings")},
        {TrovikError::of(K::recognizerCreationFailed), QStringLiteral("无法开始录音：语音识别器初始化失败。"),
            QStringLiteral("無法開始錄音：語音辨識器初始化失敗。"),
            QStringLiteral("Can't start recording: Speech recognizer failed to initialize.")},
        {TrovikError::memoryEmergency(1), QStringLiteral("无法开始录音：麦克风未能启动，请检查输入设备后重试"),
            QStringLiteral("無法開始錄音：麥克風未能啟動，請檢查輸入裝置後重試"),
            QStringLiteral("Can't start recording: Microphone failed to start — check input device and retry")},
        {TrovikError::of(K::shortDictationBlocksLongSession), QStringLiteral("短录音进行中，请先结束后再开始长录音"),
            QStringLiteral("短錄音進行中，請先結束後再開始長錄音"),
            QStringLiteral("Short dictation is active — finish it before long session")},
        {TrovikError::onDeviceRecognitionUnavailable(QStringLiteral("zh-CN")),
            QStringLiteral("无法开始录音：本机未安装当前语言的离线语音识别包。请在 Velmora 的语音识别设置中改选 "
                           "Whisper 或 Qwen3-ASR（Velmora 仅使用本地识别，不会改走云端）。"),
            QStringLiteral("無法開始錄音：本機未安裝目前語言的離線語音辨識包。請在 Velmora 的語音辨識設定中改選 "
                           "Whisper 或 Qwen3-ASR（Velmora 僅使用本機辨識）。"),
            QStringLiteral("Can't start recording: On-device speech language pack missing. Choose Whisper or "
                           "Qwen3-ASR in Velmora’s Speech Recognition settings (Velmora uses on-device recognition "
                           "only).")},
        {TrovikError::of(K::selectedRecognitionModelUnavailable),
            errorMessage(TrovikError::of(K::selectedRecognitionModelUnavailable), AppLanguage::zhCN),
            errorMessage(TrovikError::of(K::selectedRecognitionModelUnavailable), AppLanguage::zhTW),
            errorMessage(TrovikError::of(K::selectedRecognitionModelUnavailable), AppLanguage::en)},
        {TrovikError::of(K::recognitionRuntimeNotInstalled),
            errorMessage(TrovikError::of(K::recognitionRuntimeNotInstalled), AppLanguage::zhCN),
            errorMessage(TrovikError::of(K::recognitionRuntimeNotInstalled), AppLanguage::zhTW),
            errorMessage(TrovikError::of(K::recognitionRuntimeNotInstalled), AppLanguage::en)},
    };
    ScopedInterfaceLanguage language(QStringLiteral("zhCN"));
    for (const Case& c : cases) {
        for (const auto& [raw, expected] : {std::pair{QStringLiteral("zhCN"), c.zhCN},
                 std::pair{QStringLiteral("zhTW"), c.zhTW}, std::pair{QStringLiteral("en"), c.en}}) {
            language.set(raw);
            // The rig is rebuilt for each language, because sheets pile up in the harness and the
            // check expects exactly one.
            CoordinatorRig rig;
            const Error error = c.error;
            rig.coordinator->onStart = [error] { return Result<void>(std::unexpected(error)); };
            rig.start();
            EXPECT_EQ(rig.vm().recordingState(), SessionStatus::error);
            EXPECT_EQ(rig.vm().status(), RecordingStatus::idle);
            EXPECT_EQ(rig.vm().lastErrorMessage(), expected) << raw.toStdString();
            EXPECT_FALSE(rig.vm().showUserMessageAlert());
            EXPECT_EQ(rig.harness.sheets.size(), 1u);
        }
    }

    // An error of another layer is classified by its text.
    language.set(QStringLiteral("en"));
    CoordinatorRig rig;
    rig.coordinator->onStart = [] {
        // The error kind says audio session, but its detail speaks of a missing permission. The
        // expected message is the one for the permission category, so the detail text decides.
        return Result<void>(std::unexpected(Error(TrovikError::audioSessionFailed(QStringLiteral("Microphone permission not granted")))));
    };
    rig.start();
    ASSERT_TRUE(rig.vm().lastErrorMessage());
    EXPECT_EQ(*rig.vm().lastErrorMessage(),
        QStringLiteral("Can't start recording: ")
            + StartFailureCategories::userMessage(StartFailureCategory::permission, AppLanguage::en));
}

TEST(RecordingViewModelLiveness, WatchdogStopDoesNotBlockTheNextStart)
{
    CoordinatorRig rig;
    RecordingViewModel& vm = rig.vm();
    rig.start();
    ASSERT_EQ(rig.coordinator->startCalls, 1);
    rig.harness.captureReady();

    // The silence watchdog stops the dictation inside the coordinator: no
    // shortcut, no panel, so nobody claims the delivery commit.
    const QUuid finalRecognition = rig.state().beginShortDeliveryWork();
    rig.state().setRecordingState(SessionStatus::stopped);
    rig.state().setIsFinalizingDeliverable(true);
    EXPECT_TRUE(vm.hasPendingShortDelivery());
    rig.state().setIsFinalizingDeliverable(false);
    rig.state().endShortDeliveryWork(finalRecognition);
    // Events still queued are run before the pending state is read again, so the check sees the
    // settled result.
    drainEvents();

    EXPECT_FALSE(vm.hasPendingShortDelivery()) << "quit and update must not wait forever";
    rig.start();
    EXPECT_EQ(rig.coordinator->startCalls, 2) << "the next start is not refused";
    EXPECT_TRUE(rig.harness.toasts.empty());
}

// The counterpart of the watchdog test: here the stopped session's token is claimed, so starts are
// refused until the delivery is finished.
TEST(RecordingViewModelLiveness, ClaimedDeliveryHoldsStartsUntilItsOwnerFinishes)
{
    CoordinatorRig rig;
    RecordingViewModel& vm = rig.vm();
    const DeliverySessionToken token = rig.harness.captureReady();
    rig.state().setRecordingState(SessionStatus::stopped);
    ASSERT_TRUE(rig.harness.commits.claim(token, DeliveryCommitOwner::hotKey));
    EXPECT_TRUE(vm.hasPendingShortDelivery()) << "only the automatic delivery of the token is unfinished";
    rig.start();
    EXPECT_EQ(rig.coordinator->startCalls, 0);

    // Finishing takes the same token and owner as the claim. Nothing else changes between the two
    // starts, so this call alone lifts the refusal.
    rig.harness.commits.finishAutomaticDelivery(token, DeliveryCommitOwner::hotKey);
    EXPECT_FALSE(vm.hasPendingShortDelivery());
    rig.start();
    EXPECT_EQ(rig.coordinator->startCalls, 1);
}

// A stop is passed on to the coordinator even though no start came before it in this test.
TEST(RecordingViewModelStop, StopsThroughTheCoordinatorOnly)
{
    CoordinatorRig rig;
    QCoro::waitFor(rig.vm().stopRecording());
    EXPECT_EQ(rig.coordinator->stopCalls, 1);
    ViewModelHarness alone;
    QCoro::waitFor(alone.vm().stopRecording()); // nothing to stop, nothing happens
}
