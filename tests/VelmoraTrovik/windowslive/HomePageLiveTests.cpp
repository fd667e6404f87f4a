// The home page on a private X11 desktop, used as a person would: the
// pointer clicks the record card, picks a folder and the microphone, and
// Return starts a live session over the scripted microphone.

#include "VelmoraTrovik/workbench/HomePageFixture.h"

#include "VelmoraTrovik/workbench/home/LongSessionHomeActions.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeCreationCards.h"

#include "support/Gallery.h"
#include "support/PrivateX11Desktop.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QToolButton>

namespace velmora::test {
namespace {

// Succeeds only on a normal exit with code 0; a tool that cannot start, crashes or runs past ten
// seconds gives false. The wait does not turn Qt's event loop, so the page has not yet handled the
// input when this returns, and the test follows each input with waitUntil.
bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

bool clickAt(QPoint global)
{
    return xdotool({ QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
        QStringLiteral("click"), QStringLiteral("1") });
}

bool click(QWidget* widget)
{
    return clickAt(widget->mapToGlobal(widget->rect().center()));
}

void saveScreenshot(const QString& name)
{
    quietScreen().save(galleryFolder(QStringLiteral("workbench")) + u'/' + name);
}

class HomePageLive : public HomePageFixture {
protected:
    void SetUp() override
    {
        // A skip in SetUp returns at once and keeps the test body from running, so outside the
        // private desktop no view is shown.
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that HomePageLiveRun starts";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        showView();
    }
};

TEST_F(HomePageLive, TheRecordCardTheFolderTheMicrophoneAndReturnStartALiveSession)
{
    using namespace std::chrono_literals;
    folders = { QStringLiteral("Team"), QStringLiteral("Lectures") };
    monitor = true;
    ASSERT_TRUE(click(page().dashboardCards()->recordCard()));
    ASSERT_TRUE(waitUntil([&] { return navigation.page() == WorkbenchPage::recordingConfirmation; }));
    // The page change alone is not enough: the clicks below map widget centres to desktop
    // positions, so the dialog and its picker must be on screen first.
    ASSERT_TRUE(waitUntil([&] { return dialog().isVisible() && dialog().audioSourcePicker()->isVisible(); }));
    (void)quietScreen();

    // The folder menu, then "Team".
    ASSERT_TRUE(click(dialog().folderPicker()));
    ASSERT_TRUE(waitUntil([&] { return dialog().folderMenu()->isVisible(); }));
    QAction* team = nullptr;
    // A menu entry is an action, not a widget, so click() cannot aim at it. It is found by its
    // text, and its rectangle comes from the menu.
    for (QAction* action : dialog().folderMenu()->actions()) {
        if (action->text() == QStringLiteral("📁 Team"))
            team = action;
    }
    ASSERT_NE(team, nullptr);
    ASSERT_TRUE(
        clickAt(dialog().folderMenu()->mapToGlobal(dialog().folderMenu()->actionGeometry(team).center())));
    ASSERT_TRUE(waitUntil([&] { return longSession().recordFolderNameStorage() == QStringLiteral("Team"); }));

    // The audio source menu, then "Microphone".
    QComboBox* source = dialog().audioSourcePicker();
    // Moves the choice away from the microphone first; otherwise the wait for the microphone could
    // pass without the menu having changed anything.
    source->setCurrentIndex(1);
    view->homeActions()->setRecordingAudioSource(LongSessionAudioSource::microphoneAndSystem);
    ASSERT_TRUE(click(source));
    ASSERT_TRUE(waitUntil([&] { return source->view()->isVisible(); }));
    // Home goes to the first row of the open list and Return takes it.
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Home"), QStringLiteral("Return") }));
    ASSERT_TRUE(waitUntil(
        [&] { return view->state().fields().recordingAudioSource == LongSessionAudioSource::microphone; }));
    EXPECT_EQ(source->currentText(), QStringLiteral("Microphone"));
    saveScreenshot(QStringLiteral("home-live-dialog.png"));

    // Return starts.
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Return") }));
    ASSERT_TRUE(waitUntil([&] { return navigation.page() == WorkbenchPage::workspace; }));
    ASSERT_TRUE(waitUntil([&] { return microphone.isRunning(); }));
    // Speech comes only once the microphone runs. Each poll then moves the test's clock on by 20
    // ms, so ten polls make 200 ms, until the phase turns to recording.
    microphone.speak(10);
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(20ms);
        return viewModel.phase() == LongSessionPhase::recording;
    }));
    EXPECT_EQ(viewModel.errorMessage(), std::nullopt);
    // The recording phase does not show that the start task has ended, so the task is waited for
    // before more speech and the stop.
    ASSERT_TRUE(waitUntil([&] { return view->homeActions()->startTask()->isFinished(); }));
    speakFor(2);
    QCoro::waitFor(coordinator->stopLive());
    EXPECT_NE(viewModel.phase(), LongSessionPhase::recording);
}

TEST(HomePageLiveRun, TheHomePageOnAPrivateX11Desktop)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "no xdotool is installed";
    // The dot is literal in a gtest filter, so this pattern takes in the fixture's one test but
    // not HomePageLiveRun itself.
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("HomePageLive.*"), 1);
}

} // namespace
} // namespace velmora::test
