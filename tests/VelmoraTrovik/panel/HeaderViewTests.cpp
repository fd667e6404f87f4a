/*
 * Checks the recording header in three layers: the pure derivation from inputs to a content state,
 * the view that repeats this derivation when its model changes, and the content row that draws a
 * state it is given. Tables cover the derivation, while the bound view is driven by changing the
 * model's state and by clicking its microphone button. Time comes from a fake clock that stands
 * still until a test advances it, so fades can be checked at chosen moments. Clicks are observed
 * through logged actions instead of a real recording.
 */
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/panel/HeaderView.h"
#include "VelmoraTrovik/panel/RecordingHeaderContent.h"
#include "VelmoraTrovik/panel/RecordingHeaderMicrophoneButton.h"
#include "VelmoraTrovik/panel/ShortPanelFrameTicker.h"

#include "support/FakeClock.h"
#include "../dictation/StandaloneViewModel.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Kind = ShortPanelTrackMode::Kind;
using Button = RecordingHeaderMicrophoneButton;

// A plain function serves as the language callback for tests that build the content row without a
// HeaderView.
AppLanguage english()
{
    return AppLanguage::en;
}

// ---- deriving the header from the model

struct LookRow {
    // One case of the derivation. The fields up to mode are the inputs and the rest is what must
    // come out; mode is the track mode handed in, shownMode the one the header displays.
    const char* what;
    bool arming;
    SessionStatus state;
    std::optional<Kind> mode;
    bool isRecording;
    bool stopChrome;
    bool neutral;
    Button::Disc disc;
    Button::Glyph glyph;
    const char* title;
    std::optional<Kind> shownMode;
};

TEST(HeaderViewTest, ButtonLookFollowsModelStateAndTrackMode)
{
    using S = SessionStatus;
    using D = Button::Disc;
    using G = Button::Glyph;
    // The rows fix the precedence. Arming wins over everything: it shows cancel on a neutral disc
    // and replaces any given mode with preparing. Next come active, rebuilding and
    // waitingForDevice, which keep the red stop button even under processing or finalizing.
    // Otherwise those two modes turn the disc neutral, and idle or no mode leaves the primary
    // disc. Waiting for the device keeps the stop button but does not count as recording.
    const LookRow rows[] = {
        { "idle", false, S::idle, std::nullopt, false, false, false, D::primary, G::microphone, "Start recording",
            std::nullopt },
        { "idle prompt", false, S::idle, Kind::idle, false, false, false, D::primary, G::microphone,
            "Start recording", Kind::idle },
        { "stopped", false, S::stopped, std::nullopt, false, false, false, D::primary, G::microphone,
            "Start recording", std::nullopt },
        { "error", false, S::error, Kind::idle, false, false, false, D::primary, G::microphone, "Start recording",
            Kind::idle },
        { "finalizing while idle", false, S::idle, Kind::finalizing, false, false, true, D::neutral, G::microphone,
            "Start recording", Kind::finalizing },
        { "arming", true, S::idle, std::nullopt, false, false, true, D::neutral, G::cancel, "Cancel", Kind::preparing },
        { "arming over an active state", true, S::active, Kind::processing, false, false, true, D::neutral,
            G::cancel, "Cancel", Kind::preparing },
        { "active", false, S::active, std::nullopt, true, true, false, D::danger, G::stop, "Stop recording",
            std::nullopt },
        { "rebuilding", false, S::rebuilding, std::nullopt, true, true, false, D::danger, G::stop, "Stop recording",
            std::nullopt },
        { "waiting for the device", false, S::waitingForDevice, std::nullopt, false, true, false, D::danger, G::stop,
            "Stop recording", std::nullopt },
        { "device wait under the orbit keeps the stop chrome", false, S::waitingForDevice, Kind::processing, false,
            true, false, D::danger, G::stop, "Stop recording", Kind::processing },
        { "processing after a stop", false, S::stopped, Kind::processing, false, false, true, D::neutral,
            G::microphone, "Start recording", Kind::processing },
        { "finalizing after a stop", false, S::stopped, Kind::finalizing, false, false, true, D::neutral,
            G::microphone, "Start recording", Kind::finalizing },
        { "finalizing while still active", false, S::active, Kind::finalizing, true, true, false, D::danger, G::stop,
            "Stop recording", Kind::finalizing },
    };
    for (const LookRow& row : rows) {
        SCOPED_TRACE(row.what);
        HeaderView::Inputs inputs;
        inputs.isPreparingRecording = row.arming;
        inputs.recordingState = row.state;
        // The label does not matter here, as the checks below compare the kind alone.
        if (row.mode)
            inputs.trackMode = ShortPanelTrackMode { *row.mode, QStringLiteral("label") };
        const auto s = HeaderView::deriveContent(inputs, AppLanguage::en);
        EXPECT_EQ(s.isRecording, row.isRecording);
        EXPECT_EQ(s.showsStopChrome, row.stopChrome);
        EXPECT_EQ(s.showsNeutralProcessingMic, row.neutral);
        // The two flags pick different discs, so a state with both set would have no clear look.
        EXPECT_FALSE(s.showsStopChrome && s.showsNeutralProcessingMic);
        EXPECT_EQ(s.recordingPulseActive, s.showsStopChrome);
        // Built from the derived flags in the order that Look declares them, so a change of field
        // order there has to be repeated here.
        const Button::Look look { s.showsStopChrome, s.showsNeutralProcessingMic, s.isPreparing, s.recordingPulseActive };
        EXPECT_EQ(Button::discOf(look), row.disc);
        EXPECT_EQ(Button::glyphOf(look), row.glyph);
        EXPECT_EQ(s.microphoneActionTitle, QString::fromUtf8(row.title));
        EXPECT_EQ(s.trackMode.has_value(), row.shownMode.has_value());
        // The check above does not end the test on a mismatch, so both sides are tested before
        // they are dereferenced.
        if (s.trackMode && row.shownMode) {
            EXPECT_EQ(s.trackMode->kind, *row.shownMode);
        }
        EXPECT_EQ(s.microphoneIdentifier, QStringLiteral("short-session-microphone"));
        EXPECT_FALSE(s.isMicrophoneDisabled);
    }
}

// The inputs are changed step by step within a row, so each check builds on the earlier ones:
// first idle, then active, then arming on top of active.
TEST(HeaderViewTest, TextsInEveryLanguage)
{
    struct Row {
        AppLanguage language;
        const char* starting;
        const char* start;
        const char* stop;
        const char* cancel;
        const char* detail;
        const char* metrics;
    };
    const Row rows[] = {
        { AppLanguage::zhCN, "正在启动麦克风", "开始录音", "停止录音", "取消", "42 字", "录音 01:05，42 字" },
        { AppLanguage::zhTW, "正在啟動麥克風", "開始錄音", "停止錄音", "取消", "42 字", "錄音 01:05，42 字" },
        { AppLanguage::en, "Starting microphone", "Start recording", "Stop recording", "Cancel", "42 ch",
            "Recording 01:05, 42 ch" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.language));
        HeaderView::Inputs inputs;
        // The fraction is dropped, not rounded: 65.9 becomes 65 whole seconds, or 01:05, where
        // rounding would give 01:06.
        inputs.elapsedTime = 65.9;
        inputs.charCount = 42;
        auto s = HeaderView::deriveContent(inputs, row.language);
        EXPECT_EQ(s.elapsed, QStringLiteral("01:05"));
        EXPECT_EQ(s.detail, QString::fromUtf8(row.detail));
        EXPECT_EQ(s.metricsAccessibilityLabel, QString::fromUtf8(row.metrics));
        EXPECT_EQ(s.microphoneActionTitle, QString::fromUtf8(row.start));

        inputs.recordingState = SessionStatus::active;
        EXPECT_EQ(HeaderView::deriveContent(inputs, row.language).microphoneActionTitle, QString::fromUtf8(row.stop));

        // The state is still active, so the cancel title also proves that arming wins over a
        // running recording in each language.
        inputs.isPreparingRecording = true;
        inputs.charCount = 0;
        s = HeaderView::deriveContent(inputs, row.language);
        EXPECT_EQ(s.microphoneActionTitle, QString::fromUtf8(row.cancel));
        ASSERT_TRUE(s.trackMode.has_value());
        EXPECT_EQ(*s.trackMode, ShortPanelTrackMode::preparing(QString::fromUtf8(row.starting)));
        // A count of zero is still written out rather than leaving the detail empty.
        EXPECT_TRUE(s.detail.startsWith(QStringLiteral("0 ")));
    }
}

TEST(HeaderViewTest, ElapsedTimeCountsWholeMinutesAndSeconds)
{
    struct Row {
        double seconds;
        const char* text;
    };
    // Minutes keep counting past 59: 3725 is 62 times 60 plus 5, so it reads 62:05, and 360007
    // seconds reads 6000:07. The two-digit width is a minimum, not a limit. Not-a-number and
    // negative times fall back to 00:00.
    const Row rows[] = {
        { 0, "00:00" },
        { 0.99, "00:00" },
        { 59.999, "00:59" },
        { 65, "01:05" },
        { 3725, "62:05" },
        { 4500, "75:00" },
        { 6000 * 60 + 7, "6000:07" },
        { std::numeric_limits<double>::quiet_NaN(), "00:00" },
        { -12, "00:00" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(HeaderView::elapsedTimeString(row.seconds), QString::fromUtf8(row.text)) << row.seconds;
    // Out of range still gives a clock face, not garbage.
    EXPECT_TRUE(HeaderView::elapsedTimeString(std::numeric_limits<double>::infinity()).contains(QLatin1Char(':')));
    // A double this large fits no integer type, so it has to be limited before the conversion. The
    // largest signed 64-bit value, 9223372036854775807, leaves 7 when divided by 60, which is the
    // ending a limit at that value gives.
    EXPECT_TRUE(HeaderView::elapsedTimeString(1e300).endsWith(QStringLiteral(":07")));
}

// ---- the view bound to a model

struct Calls {
    // Names of the actions in the order they ran, so a test can check the sequence as well as the
    // calls.
    QStringList log;
};

// The closures hold a reference to the log, so Calls has to be declared before the header that
// uses them.
HeaderView::Actions recordingActions(Calls& calls)
{
    HeaderView::Actions actions { .language = [] { return AppLanguage::en; } };
    actions.captureExternalRecordingTarget = [&calls] { calls.log.append(QStringLiteral("capture")); };
    // The body has no suspension point and a QCoro task starts running when it is called, so the
    // entry is in the log by the time the call returns.
    actions.startRecording = [&calls]() -> QCoro::Task<void> {
        calls.log.append(QStringLiteral("start"));
        co_return;
    };
    actions.stopRecording = [&calls]() -> QCoro::Task<void> {
        calls.log.append(QStringLiteral("stop"));
        co_return;
    };
    return actions;
}

// The click has no fixed meaning; the model's state at that moment decides it. A start must
// capture the target first, while a stop or a cancel runs the stop action alone and captures
// nothing.
TEST(HeaderViewTest, MicrophoneClickStartsStopsOrCancelsByModelState)
{
    struct Row {
        const char* what;
        bool arming;
        SessionStatus state;
        QStringList expected;
    };
    const Row rows[] = {
        { "idle starts after capturing the target", false, SessionStatus::idle, { "capture", "start" } },
        { "stopped starts a new dictation", false, SessionStatus::stopped, { "capture", "start" } },
        { "error starts a new dictation", false, SessionStatus::error, { "capture", "start" } },
        { "active stops", false, SessionStatus::active, { "stop" } },
        { "rebuilding stops", false, SessionStatus::rebuilding, { "stop" } },
        { "waiting for the device stops", false, SessionStatus::waitingForDevice, { "stop" } },
        { "arming cancels", true, SessionStatus::idle, { "stop" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        VLSystemAppearance desktop;
        test::FakeClock clock;
        test::StandaloneViewModel modelDictation;
        RecordingViewModel& model = modelDictation.viewModel;
        // Set before the header is built, so its first derivation already sees the state of the
        // row.
        modelDictation.state.setRecordingState(row.state);
        // Arming is a mark of its own beside the recording state, which is how the last row can be
        // idle and still cancel.
        if (row.arming)
            modelDictation.state.markSessionAwaitingCaptureReady();
        Calls calls;
        HeaderView header(model, std::nullopt, false, desktop, recordingActions(calls), clock);
        header.resize(320, 32);
        header.show();
        auto* button = header.content()->microphoneButton();
        QTest::mouseClick(button, Qt::LeftButton);
        // Gives anything the click may have queued a chance to run, so an unwanted extra action
        // would show up in the log.
        QCoreApplication::processEvents();
        EXPECT_EQ(calls.log, row.expected);
    }
}

TEST(HeaderViewTest, WithoutHotkeyServiceStartStillProceeds)
{
    VLSystemAppearance desktop;
    test::FakeClock clock;
    test::StandaloneViewModel modelDictation;
    RecordingViewModel& model = modelDictation.viewModel;
    Calls calls;
    auto actions = recordingActions(calls);
    // An empty function would throw if called, so the view has to test for it and go straight on
    // to the start.
    actions.captureExternalRecordingTarget = nullptr;
    HeaderView header(model, std::nullopt, false, desktop, actions, clock);
    header.show();
    QTest::mouseClick(header.content()->microphoneButton(), Qt::LeftButton);
    EXPECT_EQ(calls.log, QStringList { "start" });
}

TEST(HeaderViewTest, AsksForTheLanguageAtEachRefresh)
{
    VLSystemAppearance desktop;
    test::FakeClock clock;
    test::StandaloneViewModel modelDictation;
    RecordingViewModel& model = modelDictation.viewModel;
    Calls calls;
    AppLanguage language = AppLanguage::en;
    auto actions = recordingActions(calls);
    // Captures the local by reference, so assigning to it changes the answer without telling the
    // header anything.
    actions.language = [&language] { return language; };
    HeaderView header(model, std::nullopt, false, desktop, actions, clock);
    auto* button = header.content()->microphoneButton();
    EXPECT_EQ(button->toolTip(), QStringLiteral("Start recording"));

    language = AppLanguage::zhCN;
    // The old text stays because the assignment alone triggers no derivation; the language is read
    // again when the header next refreshes.
    EXPECT_EQ(button->toolTip(), QStringLiteral("Start recording")) << "kept until the next refresh";
    // The model publishes this change and the header refreshes by itself, taking up the new
    // language along with the cancel title.
    modelDictation.state.markSessionAwaitingCaptureReady();
    EXPECT_EQ(button->toolTip(), QStringLiteral("取消"));

    language = AppLanguage::zhTW;
    modelDictation.state.markSessionCaptureReady();
    // Refreshes by hand, the way a language change with no model change would have to be picked
    // up.
    header.refresh();
    EXPECT_EQ(button->toolTip(), QString::fromUtf8("開始錄音"));
}

TEST(HeaderViewTest, ContentFollowsPublishedChanges)
{
    VLSystemAppearance desktop;
    test::FakeClock clock;
    test::StandaloneViewModel modelDictation;
    RecordingViewModel& model = modelDictation.viewModel;
    Calls calls;
    // Starts with an idle track mode and the hairline on, so that the later changes to both can be
    // seen.
    HeaderView header(model, ShortPanelTrackMode::idle(QStringLiteral("Click to start")), true, desktop,
        recordingActions(calls), clock);
    auto* content = header.content();
    auto* button = content->microphoneButton();
    EXPECT_EQ(button->objectName(), QStringLiteral("short-session-microphone"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Start recording"));
    EXPECT_EQ(content->trackModeHolder()->accessibleName(), QStringLiteral("Click to start"));
    EXPECT_TRUE(content->state().showsBottomHairline);

    // Preparing takes the place of the idle mode that the header still holds. The tooltip and the
    // accessible name have to change together, or a screen reader would announce another action
    // than the one shown.
    modelDictation.state.markSessionAwaitingCaptureReady();
    EXPECT_EQ(button->toolTip(), QStringLiteral("Cancel"));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Cancel"));
    EXPECT_EQ(content->trackModeHolder()->accessibleName(), QStringLiteral("Starting microphone"));
    EXPECT_DOUBLE_EQ(content->waveformOpacity(), 0.0);

    modelDictation.state.markSessionCaptureReady();
    // The header keeps the mode it was given, so without this the idle prompt would come back when
    // arming ends and cover the waveform.
    header.setTrackMode(std::nullopt);
    modelDictation.state.setRecordingState(SessionStatus::active);
    modelDictation.state.setElapsedTime(3725);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Stop recording"));
    EXPECT_TRUE(content->waveformView()->configuration().isActive);
    EXPECT_EQ(content->waveformView()->configuration().barCount, 40);
    EXPECT_FALSE(content->waveformView()->configuration().distributesLevelsAcrossTrack);
    // The clock never moves and the header is never shown in this test, yet the opacity is already
    // at its end value. The gradual fade is checked further down, on a content row that is shown.
    EXPECT_DOUBLE_EQ(content->waveformOpacity(), 1.0);
    EXPECT_EQ(content->trackModeView(), nullptr);
    EXPECT_EQ(content->state().elapsed, QStringLiteral("62:05"));
    // The character count comes from the model and is not set here, so the check stops before it.
    EXPECT_TRUE(content->sessionMetrics()->accessibleName().startsWith(QStringLiteral("Recording 62:05, ")));
    EXPECT_TRUE(content->state().recordingPulseActive);

    // The device went away: still the stop button with its ring, but the
    // waveform is drawn inactive.
    modelDictation.state.setRecordingState(SessionStatus::waitingForDevice);
    EXPECT_FALSE(content->waveformView()->configuration().isActive);
    EXPECT_TRUE(content->state().showsStopChrome);
    EXPECT_TRUE(content->state().recordingPulseActive);

    header.setShowsBottomHairline(false);
    EXPECT_FALSE(content->state().showsBottomHairline);
}

// ---- the content row on its own

TEST(RecordingHeaderContentTest, PulseRingGrowsAndFadesEachPeriod)
{
    struct Row {
        double t;
        double scale;
        double opacity;
    };
    // The ring runs in periods of 1.2 seconds, in which the scale goes evenly from 1 to 1.58 and
    // the opacity from 0.28 to 0. Half way, at 0.6, that gives 1.29 and 0.14. The third row is a
    // quarter into a later period, which gives 1.145 and 0.21 and shows that whole periods drop
    // out. The last row sits just before the wrap, since 1.2 itself would start again at 1.
    const Row rows[] = { { 0, 1, 0.28 }, { 0.6, 1.29, 0.14 }, { 1.2 * 50 + 0.3, 1.145, 0.21 }, { 1.2 - 1e-9, 1.58, 0 } };
    for (const Row& row : rows) {
        const auto frame = Button::pulse(row.t);
        EXPECT_NEAR(frame.scale, row.scale, 1e-6) << row.t;
        EXPECT_NEAR(frame.opacity, row.opacity, 1e-6) << row.t;
    }
}

// Filled by hand so that the content tests do not depend on HeaderView's derivation. The flags are
// set to agree with each other, as the content takes them as given: stop chrome and pulse go
// together.
RecordingHeaderContent::State recordingState()
{
    RecordingHeaderContent::State s;
    s.isRecording = true;
    s.showsStopChrome = true;
    s.recordingPulseActive = true;
    s.elapsed = QStringLiteral("00:12");
    s.detail = QStringLiteral("5 ch");
    s.microphoneActionTitle = QStringLiteral("Stop recording");
    s.microphoneIdentifier = QStringLiteral("long-session-microphone");
    return s;
}

// The ring and its ticker are checked as a pair, because a ticker left running without a ring
// would keep waking the program for nothing.
TEST(RecordingHeaderContentTest, PulseRingOnlyWhileStopChromeAndMotionAllowed)
{
    VLSystemAppearance desktop;
    test::FakeClock clock;
    RecordingHeaderContent content(RecordingHeaderPresentation::compact, {}, desktop, clock, english);
    content.show();
    EXPECT_FALSE(content.showsPulseRing());
    EXPECT_FALSE(content.pulseTicker().isRunning());

    content.setState(recordingState());
    EXPECT_TRUE(content.showsPulseRing());
    EXPECT_TRUE(content.pulseTicker().isRunning());

    // Takes effect without another setState, so the content has to listen to the appearance source
    // itself.
    desktop.setReduceMotion(true);
    EXPECT_FALSE(content.showsPulseRing());
    EXPECT_FALSE(content.pulseTicker().isRunning());
    // Everything else stays as it was.
    EXPECT_EQ(Button::discOf(content.microphoneButton()->look()), Button::Disc::danger);
    // Motion is allowed again before the next step, so the ticker's stop there can come from the
    // new state and not from this setting.
    desktop.setReduceMotion(false);

    content.setState(RecordingHeaderContent::State {});
    EXPECT_FALSE(content.pulseTicker().isRunning());
}

TEST(RecordingHeaderContentTest, SwitchToTrackModeFadesWaveformOnTheClock)
{
    VLSystemAppearance desktop;
    test::FakeClock clock;
    RecordingHeaderContent content(RecordingHeaderPresentation::compact, {}, desktop, clock, english);
    // Sized and shown first, so the switch is a visible change that fades instead of jumping to
    // its end.
    content.resize(300, 32);
    content.show();
    auto s = recordingState();
    content.setState(s);
    EXPECT_DOUBLE_EQ(content.waveformOpacity(), 1.0);

    // Just the mode changes while the recording flags stay set, so the mode alone is what hides
    // the waveform.
    s.trackMode = ShortPanelTrackMode::finalizing(QStringLiteral("Refining"));
    content.setState(s);
    EXPECT_NE(content.trackModeView(), nullptr);
    // The fade's exact length and curve are left open: it must be under way after 100 ms and
    // finished 400 ms after the switch. A longer fade would fail here.
    clock.advance(100ms);
    const double midway = content.waveformOpacity();
    EXPECT_GT(midway, 0.0);
    EXPECT_LT(midway, 1.0);
    clock.advance(300ms);
    EXPECT_DOUBLE_EQ(content.waveformOpacity(), 0.0);
    EXPECT_EQ(content.trackModeHolder()->accessibleName(), QStringLiteral("Refining"));

    // Back to the waveform: the mode's view stays for the fade, then goes.
    s.trackMode.reset();
    content.setState(s);
    // The accessor reports the current mode, so it is null at once, while the old widget may
    // remain in the holder until the fade has ended. The empty holder at the end shows that it was
    // removed and not merely hidden.
    EXPECT_EQ(content.trackModeView(), nullptr);
    clock.advance(400ms);
    EXPECT_DOUBLE_EQ(content.waveformOpacity(), 1.0);
    EXPECT_TRUE(content.trackModeHolder()->findChildren<QWidget*>().isEmpty());
}

TEST(RecordingHeaderContentTest, ModeViewMatchesKindAndPresentation)
{
    VLSystemAppearance desktop;
    test::FakeClock clock;
    for (auto presentation : { RecordingHeaderPresentation::compact, RecordingHeaderPresentation::titlebar }) {
        RecordingHeaderContent content(presentation, {}, desktop, clock, english);
        auto s = RecordingHeaderContent::State {};
        // Runs in step with kinds below, so both lists need the same order. The null for preparing
        // means that its view must exist but its class is not checked.
        const char* expected[] = { "velmora::ShortPanelIdleTrack", nullptr, "velmora::ShortPanelProcessingOrbit",
            "velmora::ShortPanelFinalizingTrack" };
        const Kind kinds[] = { Kind::idle, Kind::preparing, Kind::processing, Kind::finalizing };
        for (int i = 0; i < 4; ++i) {
            s.trackMode = ShortPanelTrackMode { kinds[i], QStringLiteral("x") };
            content.setState(s);
            // Stops the test on null, as the class name is read through this pointer next.
            ASSERT_NE(content.trackModeView(), nullptr);
            if (expected[i]) {
                EXPECT_STREQ(content.trackModeView()->metaObject()->className(), expected[i]);
            }
        }
        // Here s still holds the finalizing mode from the last turn of the loop. The configuration
        // is computed from the state and the presentation alone, without the widget.
        const auto wave = RecordingHeaderContent::waveformConfiguration(s, presentation);
        if (presentation == RecordingHeaderPresentation::titlebar) {
            EXPECT_EQ(wave.barCount, 1024);
            EXPECT_TRUE(wave.distributesLevelsAcrossTrack);
            ASSERT_TRUE(wave.barColor.has_value());
            // An 8-bit colour channel has steps of about 0.004, so 0.82 may not come back exactly;
            // the tolerance is just wider than one step.
            EXPECT_NEAR(wave.barColor->alphaF(), 0.82, 0.005);
            // A lower bound and not a fixed width, so longer metrics may take more room.
            EXPECT_GE(content.sessionMetrics()->width(), 112);
            EXPECT_EQ(content.microphoneButton()->width(), 32);
        } else {
            EXPECT_EQ(wave.barCount, 40);
            EXPECT_FALSE(wave.distributesLevelsAcrossTrack);
            EXPECT_FALSE(wave.barColor.has_value());
            EXPECT_EQ(content.microphoneButton()->width(), 28);
        }
        EXPECT_FALSE(wave.barIdleColor.has_value());
    }
}

TEST(RecordingHeaderContentTest, DisabledButtonIgnoresClicksAndWrapperIsShown)
{
    VLSystemAppearance desktop;
    test::FakeClock clock;
    int toggles = 0;
    QWidget* wrapper = nullptr;
    RecordingHeaderContent content(
        RecordingHeaderPresentation::titlebar, [&toggles] { ++toggles; }, desktop, clock, english,
        [&wrapper](QWidget* button) {
            // The wrapper is created without a parent and takes the button as its child. The
            // content then adopts the wrapper, as the parent checks below show, so it is deleted
            // with the content.
            wrapper = new QWidget;
            button->setParent(wrapper);
            return wrapper;
        });
    content.show();
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->parentWidget(), &content);
    EXPECT_EQ(content.microphoneButton()->parentWidget(), wrapper);

    auto s = recordingState();
    // The same button is clicked twice with this flag as the one difference, so the toggle count
    // of 0 and then 1 can be put down to it.
    s.isMicrophoneDisabled = true;
    content.setState(s);
    QTest::mouseClick(content.microphoneButton(), Qt::LeftButton);
    EXPECT_EQ(toggles, 0);
    s.isMicrophoneDisabled = false;
    content.setState(s);
    QTest::mouseClick(content.microphoneButton(), Qt::LeftButton);
    EXPECT_EQ(toggles, 1);
    // The object name follows the identifier in the state, which is how other code and tests can
    // find the button of one kind of session.
    EXPECT_EQ(content.microphoneButton()->objectName(), QStringLiteral("long-session-microphone"));
}

} // namespace
} // namespace velmora
