// The usage guide in the built application on a private X11 desktop, used
// as a person would who has not been through it: the card over the home
// page, the model page with the short model already there, a practice
// dictation through the recording shortcut while someone speaks into the
// virtual microphone, and "Open Velmora". A restart leaves the guide
// closed, and the home page's usage help brings it back.
//
// The pointer finds what it clicks through the application's accessibility
// tree, as a screen reader would see it.

#include "VelmoraTrovik/applive/ApplicationLiveSupport.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/panel/PanelTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeTexts.h"

#include "support/FakeExecutable.h"
#include "support/PrivateX11Desktop.h"

#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>

namespace velmora::test {
namespace {

// What the stand-in whisper.cpp programs hear in any recording.
const QString kHeard = QStringLiteral("Meeting tomorrow at three");

class UsageGuideOnTheDesktop : public HomeOnTheDesktop {
protected:
    void SetUp() override
    {
        HomeOnTheDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Both whisper.cpp programs hear the same words: the command-line
        // tool writes them where it is told, the server answers them.
        const QString bin = QDir::home().filePath(QStringLiteral(".local/bin"));
        ASSERT_FALSE(FakeExecutable::write(bin, QStringLiteral("whisper-cli"),
            QStringLiteral("out=\nwhile [ $# -gt 0 ]; do [ \"$1\" = -of ] && out=\"$2\"; shift; done\n"
                           "printf '%s' '%1' > \"$out.txt\"\n"
                           "printf '{}' > \"$out.json\"\n")
                .arg(kHeard))
                         .isEmpty());
        ASSERT_NO_FATAL_FAILURE(installModel(answer(kHeard.toUtf8().constData())));

        // The guide is still ahead of this user; the shortcut is one the
        // desktop can press, and the practice takes the words as heard.
        UserDefaults defaults(
            QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("Velmora/defaults.json")),
            Clock::system());
        ASSERT_TRUE(defaults.set(LongSessionCoachmarks::usageGuideIntroSeenKey(), false));
        ASSERT_TRUE(defaults.set(QStringLiteral("recordingShortcut"), QStringLiteral("ctrl+opt+k")));
        ASSERT_TRUE(defaults.set(QStringLiteral("recordingTriggerMode"), QStringLiteral("toggle")));
        ASSERT_TRUE(defaults.set(QStringLiteral("postDictationAction"), QStringLiteral("pasteRaw")));
    }

    // A start by hand opens the workbench, where the guide lies over the
    // home page and keeps it from the accessibility bus.
    void startByHand()
    {
        ASSERT_TRUE(app.start({ modelIdentityArgument }, standInModelsApplicationPath()));
        ASSERT_TRUE(waitUntil([&] { return visibleWorkbench(pid()).has_value(); })) << app.output().toStdString();
    }

    void quit()
    {
        ::kill(pid_t(app.process().processId()), SIGTERM);
        ASSERT_TRUE(app.process().waitForFinished(15000)) << "the application ends on SIGTERM";
    }

    // Waits for the first shown element that `matches` and clicks it.
    void clickWhere(const QString& what, const std::function<bool(const AtspiElement&)>& matches)
    {
        AtspiElementRef found;
        if (!waitUntil([&] { return (found = findShowing(application(pid()), matches)) != nullptr; })) {
            QString tree;
            describeShowing(application(pid()), tree);
            saveDesktopScreenshot(QStringLiteral("usage-guide-live-missing.png"));
            FAIL() << what.toStdString() << " is not shown; the showing elements:\n" << tree.toStdString();
        }
        ASSERT_TRUE(clickOn(found)) << what.toStdString();
    }
    // The step's primary button, by whichever of its two titles shows.
    void clickEither(const QString& first, const QString& second)
    {
        clickWhere(first + QStringLiteral(" or ") + second, [&](const AtspiElement& e) {
            return (e.name() == first || e.name() == second) && e.roleName() == kButton;
        });
    }
};

TEST_F(UsageGuideOnTheDesktop, APracticeThroughTheShortcutFinishesTheGuideAndTheUsageHelpBringsItBack)
{
    ASSERT_NO_FATAL_FAILURE(startByHand());
    ASSERT_TRUE(app.waitForState(states::usageGuideAt(0))) << app.story();
    ASSERT_TRUE(waitUntil([&] { return element(QStringLiteral("Get started"), kButton) != nullptr; }))
        << "the card is on the accessibility bus";
    saveDesktopScreenshot(QStringLiteral("usage-guide-live-1-product.png"));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("Get started"), kButton));
    ASSERT_TRUE(app.waitForState(states::usageGuideAt(1))) << app.story();

    // The short model is already there: its row carries the tag, no button.
    ASSERT_TRUE(waitUntil([&] { return element(QStringLiteral("Short default · Downloaded")) != nullptr; }))
        << "the short row shows its model ready";
    EXPECT_EQ(element(QStringLiteral("Use for short"), kButton), nullptr);
    saveDesktopScreenshot(QStringLiteral("usage-guide-live-2-model.png"));
    ASSERT_NO_FATAL_FAILURE(clickEither(QStringLiteral("Next"), QStringLiteral("Download later and continue")));
    ASSERT_TRUE(app.waitForState(states::usageGuideAt(2))) << app.story();
    ASSERT_NO_FATAL_FAILURE(clickEither(QStringLiteral("Try speaking"), QStringLiteral("Enable later and continue")));
    ASSERT_TRUE(app.waitForState(states::usageGuideAt(3))) << app.story();

    // The practice: the shortcut starts a dictation, someone speaks, the
    // shortcut again stops it, and the words show in the practice field.
    ASSERT_TRUE(waitUntil([&] { return element(QStringLiteral("Practice result")) != nullptr; }));
    ASSERT_TRUE(app.waitForState(states::shortcutRegistered)) << app.story();
    ASSERT_TRUE(key(QStringLiteral("ctrl+alt+k")));
    ASSERT_TRUE(app.waitForState(states::dictationCaptures, 30000)) << app.story();
    ASSERT_TRUE(waitUntil([&] { return element(QStringLiteral("Stop practice"), kButton) != nullptr; }))
        << "the practice button offers to stop the dictation the shortcut started";
    ASSERT_NO_FATAL_FAILURE(speak(QStringLiteral("practice.wav"), QStringLiteral("Meeting tomorrow at three.")));
    saveDesktopScreenshot(QStringLiteral("usage-guide-live-3-listening.png"));
    ASSERT_TRUE(key(QStringLiteral("ctrl+alt+k")));
    AtspiElementRef field;
    ASSERT_TRUE(waitUntil([&] {
        field = element(QStringLiteral("Practice result"));
        return field && field->text().value_or(QString()).contains(kHeard);
    }, 60000)) << "the practice field shows the words\n" << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return element(QStringLiteral("Continue"), kButton) != nullptr; }))
        << "a practice with text continues";
    saveDesktopScreenshot(QStringLiteral("usage-guide-live-4-practised.png"));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("Continue"), kButton));
    ASSERT_TRUE(app.waitForState(states::usageGuideAt(4))) << app.story();
    ASSERT_TRUE(waitUntil([&] { return element(QStringLiteral("Open Velmora"), kButton) != nullptr; }));
    saveDesktopScreenshot(QStringLiteral("usage-guide-live-5-finished.png"));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("Open Velmora"), kButton));
    ASSERT_TRUE(app.waitForState(states::usageGuideClosed)) << app.story();
    ASSERT_TRUE(waitUntil([&] { return element(QStringLiteral("Open Velmora"), kButton) == nullptr; }))
        << "the card leaves";
    saveDesktopScreenshot(QStringLiteral("usage-guide-live-6-home.png"));
    ASSERT_NO_FATAL_FAILURE(quit());

    // Started again, the guide stays closed and the home page is on the
    // bus; the usage help's button shows the guide again from its first
    // step. The output of both runs is kept.
    const QString shown = QStringLiteral("UsageGuide: shown");
    const qsizetype shownBefore = app.output().count(shown);
    ASSERT_NO_FATAL_FAILURE(startByHand());
    ASSERT_TRUE(waitUntil([&] { return element(LongSessionHomeTexts::recordCardTitle(kEnglish)) != nullptr; }))
        << "the home page's record card is on the accessibility bus";
    const QString helpName = PanelTexts::usageHelpAccessibility(kEnglish, QString());
    const qsizetype windows = visibleWindowCount(pid());
    ASSERT_NO_FATAL_FAILURE(clickWhere(QStringLiteral("the usage help entry"),
        [&](const AtspiElement& e) { return e.name().value_or(QString()).startsWith(helpName); }));
    ASSERT_TRUE(waitUntil([&] { return visibleWindowCount(pid()) > windows; })) << "the usage help opens";
    saveDesktopScreenshot(QStringLiteral("usage-guide-live-7-usage-help.png"));
    // The popover's one button, from the keyboard: the popover holds the
    // keyboard while it is open.
    ASSERT_TRUE(key(QStringLiteral("Tab")));
    ASSERT_TRUE(key(QStringLiteral("space")));
    ASSERT_TRUE(waitUntil([&] { return app.output().count(QStringLiteral("UsageGuide: shown step=0")) > 1; }))
        << app.output().toStdString();
    // Only the help's button showed it again.
    EXPECT_EQ(app.output().count(shown), shownBefore + 1) << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return element(QStringLiteral("Get started"), kButton) != nullptr; }));
    saveDesktopScreenshot(QStringLiteral("usage-guide-live-8-shown-again.png"));
}

TEST(UsageGuideOnTheDesktopRun, TheUsageGuideOfTheApplicationOnAPrivateX11Desktop)
{
    for (const char* tool : { "trayer", "pulseaudio", "pactl", "paplay", "parec", "espeak-ng", "xdotool" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("UsageGuideOnTheDesktop.*"), 1, 300000);
}

} // namespace
} // namespace velmora::test
