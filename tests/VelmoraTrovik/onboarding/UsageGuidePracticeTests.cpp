/*
 * Drives the usage guide's practice step end to end: a press of its button or a dictation begun
 * elsewhere moves the recording state, and the guide turns what comes back into field text, a
 * result or a feedback line. The fixture owns the stored step, the settings and the host window,
 * and hands them to the guide through closures, so a test changes a member and the guide sees it
 * at its next call. Since state changes reach the guide through the event loop, the tests wait or
 * process events before they check.
 */
#include "VelmoraTrovik/onboarding/UsageGuideOverlay.h"

#include "VelmoraTrovik/dictation/RecordingViewModelFixture.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "support/Gallery.h"
#include "support/ScopedTestHome.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The practice page over the real recording view model, whose coordinator
// reaches capture-ready on a start and stops on a stop.
struct PracticeFixture : ::testing::Test {
    PracticeFixture()
    {
        harness.useCoordinator(&harness.coordinator());
        harness.coordinator().onStart = [this] {
            // Counted before the capture branch, so a start is recorded even when
            // startReachesCapture keeps it from becoming ready.
            ++starts;
            if (startReachesCapture)
                harness.captureReady();
            return Result<void> {};
        };
        harness.coordinator().onStop = [this] { harness.state().setRecordingState(SessionStatus::stopped); };
        // The guide reads its step through a closure over the same defaults, so 3, the practice
        // step, has to be stored before makeGuide runs.
        UsageGuideStorage(defaults).setStep(3);
        host.resize(900, 700);
    }

    UsageGuideOverlay* makeGuide(AppLanguage language = AppLanguage::en)
    {
        UsageGuideOverlay::Dependencies dependencies;
        dependencies.language = language;
        dependencies.step = [this] { return UsageGuideStorage(defaults).step(); };
        dependencies.setStep = [this](qint64 step) { UsageGuideStorage(defaults).setStep(step); };
        dependencies.settings = &settings;
        dependencies.onLater = [this] { ++laterCount; };
        dependencies.recording = &harness.vm();
        dependencies.permissions.microphoneGranted = [this] { return microphone; };
        dependencies.prepareExternalStart = [this] { ++externalStarts; };
        // The host is the parent and deletes the guide. It is declared after harness, defaults and
        // settings, so it is destroyed before them and the guide never outlives what it borrows.
        auto* guide = new UsageGuideOverlay(std::move(dependencies), &host);
        guide->show();
        host.show();
        QApplication::processEvents();
        return guide;
    }

    // More than one button can carry this object name, so the search keeps the last one visible
    // within the guide and gives null when none is. Look it up again after a state change, because
    // a different button may then be the shown one.
    QPushButton* practiceButton(UsageGuideOverlay* guide)
    {
        QPushButton* shown = nullptr;
        for (QPushButton* b : guide->findChildren<QPushButton*>(QStringLiteral("usageGuide.practiceButton")))
            shown = b->isVisibleTo(guide) ? b : shown;
        return shown;
    }

    test::ScopedTestHome home;
    test::ViewModelHarness harness;
    // Takes the path from home and the clock from harness, so both must stay declared above it.
    // The file lives in the scoped home, which keeps the tests off the user's own settings.
    UserDefaults defaults { home.configHome() + QStringLiteral("/velmora-defaults.json"), harness.clock };
    AppSettings settings { defaults };
    QWidget host;
    bool microphone = true;
    bool startReachesCapture = true;
    int starts = 0;
    int externalStarts = 0;
    int laterCount = 0;
};

// The page's button starts a practice; while it captures everything but
// its stop is locked; the delivered text fills the field untrimmed and
// counts trimmed.
TEST_F(PracticeFixture, AButtonPracticeFillsTheFieldAndLocksNavigationMeanwhile)
{
    harness.coordinator().deliverable = QStringLiteral("  Meeting tomorrow at three  ");
    UsageGuideOverlay* guide = makeGuide();
    ASSERT_NE(practiceButton(guide), nullptr);
    EXPECT_EQ(practiceButton(guide)->text(), QStringLiteral("Start practice"));
    practiceButton(guide)->click();
    // The button is fetched anew on each poll and checked for null, since it may be missing for a
    // moment while the page changes over.
    ASSERT_TRUE(test::waitUntil([&] { return guide->isCapturing() && practiceButton(guide)
                                          && practiceButton(guide)->text() == QStringLiteral("Stop practice"); }));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(externalStarts, 1);
    EXPECT_TRUE(guide->trialBlocksNavigation());
    // Escape could postpone the guide and Return could move it on; the two checks below show that
    // neither happened, with no later call and the step still 3.
    QTest::keyClick(guide, Qt::Key_Escape);
    QTest::keyClick(guide, Qt::Key_Return);
    EXPECT_EQ(laterCount, 0);
    EXPECT_EQ(UsageGuideStorage(defaults).step(), 3);

    // The same button now stops: onStop sets the state to stopped, and the deliverable set at the
    // top arrives as the result.
    practiceButton(guide)->click();
    ASSERT_TRUE(test::waitUntil([&] { return !guide->trialBusy() && !guide->trialResult().isEmpty(); }));
    EXPECT_EQ(guide->trialResult(), QStringLiteral("Meeting tomorrow at three"));
    EXPECT_EQ(guide->practiceText(), QStringLiteral("  Meeting tomorrow at three  "));
    EXPECT_EQ(guide->primaryTitle(), QStringLiteral("Continue"));
    ASSERT_TRUE(test::waitUntil([&] {
        auto* field = guide->findChild<QPlainTextEdit*>(QStringLiteral("usageGuide.practiceField"));
        return field && field->isVisibleTo(guide) && field->toPlainText() == guide->practiceText();
    }));
    ASSERT_TRUE(host.grab().save(test::galleryFolder(QStringLiteral("onboarding"))
        + QStringLiteral("/usage-guide-practice-with-text-en.png")));
}

// A dictation the shortcut started is adopted as the practice; a blank
// result keeps the typed text and says nothing was recognised.
TEST_F(PracticeFixture, AShortcutDictationIsAdoptedAndABlankResultKeepsTypedText)
{
    harness.coordinator().deliverable = QStringLiteral("   ");
    UsageGuideOverlay* guide = makeGuide();
    auto* field = guide->findChild<QPlainTextEdit*>(QStringLiteral("usageGuide.practiceField"));
    ASSERT_NE(field, nullptr);
    field->setPlainText(QStringLiteral("typed"));
    // No button was pressed, so the guide sees a capture it did not start itself and has to take
    // it over.
    harness.captureReady();
    QApplication::processEvents();
    EXPECT_TRUE(guide->trialBusy());
    // Sets the state directly instead of going through the coordinator's stop, as the dictation
    // was not begun from the page.
    harness.state().setRecordingState(SessionStatus::stopped);
    ASSERT_TRUE(test::waitUntil([&] { return !guide->trialBusy(); }));
    EXPECT_TRUE(guide->trialResult().isEmpty());
    EXPECT_EQ(guide->practiceText(), QStringLiteral("typed"));
    EXPECT_EQ(guide->trialFeedback(), QStringLiteral("No text was recognized. You can try again."));
    EXPECT_EQ(guide->primaryTitle(), QStringLiteral("Skip practice"));
}

// Without the microphone the button is off and the hint sends the user
// back; an error with no practice held changes nothing, with one it says
// the attempt did not finish.
TEST_F(PracticeFixture, MicrophoneDeniedAndErrors)
{
    // Set before makeGuide so that the page is already built with the permission denied.
    microphone = false;
    UsageGuideOverlay* guide = makeGuide();
    EXPECT_FALSE(practiceButton(guide)->isEnabled());
    harness.state().setRecordingState(SessionStatus::error);
    QApplication::processEvents();
    EXPECT_EQ(guide->trialFeedback(), std::nullopt);
    // The same error is sent twice; what differs is that a capture now comes first, which gives
    // the guide a practice that can fail.
    harness.captureReady();
    harness.state().setRecordingState(SessionStatus::error);
    QApplication::processEvents();
    EXPECT_EQ(guide->trialFeedback(), QStringLiteral("This attempt did not finish. Try again."));
}

// A recording outside the practice step leaves the practice alone.
TEST_F(PracticeFixture, RecordingOutsideThePracticeStepIsIgnored)
{
    // Replaces the 3 stored by the fixture's constructor, again before the guide is made.
    UsageGuideStorage(defaults).setStep(2);
    UsageGuideOverlay* guide = makeGuide();
    harness.captureReady();
    harness.state().setRecordingState(SessionStatus::error);
    QApplication::processEvents();
    EXPECT_EQ(guide->trialFeedback(), std::nullopt);
    EXPECT_FALSE(guide->trialBlocksNavigation());
}

} // namespace
} // namespace velmora
