// The import page and the running recorder as a person uses them on the
// private X desktop: xdotool clicks, types into the file dialog, drags a
// file from a small window of the test, and stops a recording.

#include "VelmoraTrovik/workbench/HomeImportTestSupport.h"

#include "support/FileDragSource.h"
#include "support/Gallery.h"
#include "support/PrivateX11Desktop.h"

#include "VelmoraTrovik/app/LongSessionBindings.h"
#include "VelmoraTrovik/panel/RecordingHeaderMicrophoneButton.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeActiveRecorder.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeCreationCards.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomePage.h"
#include "VelmoraTrovik/workbench/home/LongSessionImportDropZone.h"
#include "VelmoraTrovik/workbench/home/LongSessionImportFilePage.h"
#include "VelmoraTrovik/workbench/kit/LongSessionAudioDropCatcher.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>


namespace velmora::test {
namespace {

// True only if the tool started, ended within ten seconds and returned 0. The test's event loop
// stands still meanwhile, so the input just sent takes effect in a later settle or waitUntil, not
// on return.
bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

bool moveTo(QWidget* widget, QPoint local)
{
    // xdotool counts screen pixels while Qt maps in logical units; the two agree at a scale factor
    // of 1.
    const QPoint point = widget->mapToGlobal(local);
    return xdotool({ QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()) });
}

bool clickOn(QWidget* widget, QPoint local)
{
    // If the move fails there is no click, which would otherwise land wherever the pointer was
    // last.
    return moveTo(widget, local) && xdotool({ QStringLiteral("click"), QStringLiteral("1") });
}

// Shows the workbench in a real window and drives it with input from outside the process. Each
// test ends with a picture of its last state, taken in TearDown.
class HomeImportLive : public HomeImportTest {
protected:
    void SetUp() override
    {
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that HomeImportLiveRun starts";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        showView(AppLanguage::en, { 1000, 700 });
        // A fixed corner leaves the space to the right of the 1000 pixel wide view free for the
        // drag test's own window.
        view->move(0, 0);
        // Typed keys go to the active window, so the view must be active before any test starts.
        ASSERT_TRUE(xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"),
            QString::number(view->window()->winId()) }));
        settle();
    }
    void TearDown() override { shot(QStringLiteral("end")); }

    void shot(const QString& step)
    {
        // TearDown also runs after a skipped SetUp, when no view was ever made.
        if (!view)
            return;
        settle();
        // The running test's name is part of the file name, so equal step names such as "end" do
        // not overwrite each other.
        const QString name = QStringLiteral("home-import-live-%1-%2.png")
                                 .arg(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()), step);
        view->grab().save(galleryFolder(QStringLiteral("workbench")) + u'/' + name);
    }
    LongSessionImportDropZone& zone() const { return *view->importFilePage()->dropZone(); }
};

TEST_F(HomeImportLive, TheImportCardTheZoneTheFileDialogAndReturnStartTheImport)
{
    const QString wav = writeWav(QStringLiteral("spoken.wav"));
    // Connects the page to the application's own chooser so that a real dialog opens. The view is
    // passed as parent, which lets the search below find the dialog among its children, and the
    // label given here is what the name filter is later checked against.
    realChooser = [this](const QString& message, std::function<void(std::optional<QString>)> chosen) {
        LongSessionBindings::chooseAudioFile(
            view.get(), message, QStringLiteral("WAV, MP3, M4A audio"), std::move(chosen));
    };
    QWidget* card = view->homePage()->dashboardCards()->importCard();
    ASSERT_TRUE(clickOn(card, card->rect().center()));
    // Waits for the page and for the zone, because the next click is computed from the zone's
    // position and height.
    ASSERT_TRUE(waitUntil([&] { return navigation.page() == WorkbenchPage::importFile && zone().isVisible(); }));
    shot(QStringLiteral("1-page"));

    ASSERT_TRUE(clickOn(&zone(), QPoint(90, zone().height() / 2)));
    QFileDialog* dialog = nullptr;
    // The dialog appears some time after the click, so each poll searches again; once this holds,
    // the pointer is set and visible.
    ASSERT_TRUE(waitUntil([&] {
        dialog = view->findChild<QFileDialog*>();
        return dialog && dialog->isVisible();
    }));
    // Without this the path would be typed into whichever window was active before.
    ASSERT_TRUE(xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"),
        QString::number(dialog->window()->winId()) }));
    // It opens on every importable type at once.
    EXPECT_TRUE(dialog->selectedNameFilter().startsWith(QStringLiteral("WAV, MP3, M4A audio (")));
    dialog->window()->grab().save(galleryFolder(QStringLiteral("workbench")) + QStringLiteral("/import-dialog.png"));
    ASSERT_TRUE(xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), wav }));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Return") }));
    // Choosing a file only stages it; the import begins with the separate Return below.
    ASSERT_TRUE(waitUntil([&] { return viewModel.pendingImportURL() == wav; }));
    shot(QStringLiteral("2-staged"));

    // Activation returns to the main window after the dialog, and focus goes to the page itself so
    // that Return reaches it and not some other widget.
    ASSERT_TRUE(xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"),
        QString::number(view->window()->winId()) }));
    view->importFilePage()->setFocus();
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Return") }));
    ASSERT_TRUE(waitUntil([&] { return navigation.page() == WorkbenchPage::workspace; }));
    // Starting the import uses up the staged file, so a second Return has nothing left to start.
    EXPECT_EQ(viewModel.pendingImportURL(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return viewModel.selectedFileName() == QStringLiteral("spoken.wav"); }));
    shot(QStringLiteral("3-started"));
    // Ends the transcription just started, so that it does not run on into the teardown.
    coordinator->cancelFileTranscription();
}

TEST_F(HomeImportLive, AFileDraggedFromAnotherWindowIsStagedAndAPlaylistIsRefused)
{
    openImportPage();
    ASSERT_TRUE(waitUntil([&] { return zone().isVisible(); }));
    const QString wav = writeWav(QStringLiteral("dragged.wav"));
    const QString playlist = writeText(QStringLiteral("list.m3u"), "#EXTM3U\nhttp://127.0.0.1:1/a.mp3\n");
    // The order matters: the accepted file is staged first, so that the playlist's turn can show
    // it survives a refusal.
    for (const QString& path : { wav, playlist }) {
        SCOPED_TRACE(path.toStdString());
        FileDragSource source(path);
        // Twenty pixels to the right of the view, so the source window does not cover the zone it
        // is dragged to.
        source.move(view->width() + 20, 40);
        source.show();
        ASSERT_TRUE(waitUntil([&] { return source.isVisible(); }));
        ASSERT_TRUE(dragWithThePointer(
            source.mapToGlobal(QPoint(40, 40)), zone().mapToGlobal(QPoint(120, zone().height() / 2))));
        if (path == wav) {
            ASSERT_TRUE(waitUntil([&] { return viewModel.pendingImportURL() == wav; }));
            shot(QStringLiteral("1-dragged"));
        } else {
            ASSERT_TRUE(waitUntil([&] { return viewModel.errorMessage().has_value(); }));
            // The refused playlist sets an error but leaves the file staged before it in place.
            EXPECT_EQ(viewModel.pendingImportURL(), wav);
            shot(QStringLiteral("2-playlist"));
        }
        // Both endings of a drag, accepted and refused, must clear the targeted state.
        EXPECT_FALSE(targeted());
    }
}

TEST_F(HomeImportLive, TheRunningRecorderShowsOnTheHomeAndItsStopButtonEndsTheSession)
{
    startRecording();
    // Leaves the page on which recording began; the session has to go on and appear on the home
    // page.
    navigation.setPage(WorkbenchPage::home);
    settle();
    auto* recorder
        = qobject_cast<LongSessionHomeActiveRecorder*>(view->homePage()->dashboardCards()->activeRecorder());
    // The cast gives null both when there is no recorder and when the widget is of another type,
    // and the lines below use the pointer.
    ASSERT_NE(recorder, nullptr);
    ASSERT_TRUE(waitUntil([&] { return recorder->isVisible(); }));
    speakFor(2);
    shot(QStringLiteral("1-recording"));
    QWidget* stop = recorder->microphoneButton();
    ASSERT_TRUE(clickOn(stop, stop->rect().center()));
    // Time comes from the test's clock, so each poll moves it on by 50 ms; steps of the stop that
    // wait for time to pass would otherwise not come due.
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(std::chrono::milliseconds(50));
        return !viewModel.isLiveCaptureActive();
    }));
    settle();
    // The recorder is gone from the cards once the session has ended, so the pointer taken above
    // must not be used from here on.
    EXPECT_EQ(view->homePage()->dashboardCards()->activeRecorder(), nullptr);
}

TEST(HomeImportLiveRun, TheImportPageOnAPrivateX11Desktop)
{
    // Three is the number of tests in the fixture and has to change along with them.
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("HomeImportLive.*"), 3);
}

} // namespace
} // namespace velmora::test
