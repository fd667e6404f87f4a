// The home page of the built application on a private X11 desktop, used as a
// person would: a second start shows the workbench's home, the pointer
// clicks the record card, picks a folder and the microphone, Return starts,
// someone speaks into the virtual microphone, the lines of a whisper-server
// stand-in show live and the stop button ends the session with its Markdown
// record in the folder. The import road chooses a spoken WAV in the file
// dialog, drags one in from another window and refuses a playlist.
//
// The pointer finds what it clicks through the application's accessibility
// tree, as a screen reader would see it.

#include "VelmoraTrovik/applive/ApplicationLiveSupport.h"

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraPlatform/delivery/AtspiAccessibility.h"
#include "VelmoraPlatform/delivery/AtspiElement.h"
#include "VelmoraTrovik/records/bridge/DesktopRecordsEntry.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"
#include "VelmoraTrovik/workbench/kit/LongSessionFrameTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionHomeTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionImportTexts.h"

#include "support/FakeExecutable.h"
#include "support/FileDragSource.h"
#include "support/Gallery.h"
#include "support/PrivateX11Desktop.h"
#include "support/audio/HeadlessPulseAudio.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>

#include <atspi/atspi.h>
#include <gtest/gtest.h>

#include <csignal>

namespace velmora::test {
namespace {

// The value of an element with the value interface (a progress bar's).
std::optional<double> currentValue(const AtspiElement& element)
{
    AtspiValue* value = atspi_accessible_get_value_iface(element.handle());
    if (!value)
        return std::nullopt;
    GError* error = nullptr;
    const double current = atspi_value_get_current_value(value, &error);
    g_object_unref(value);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    return current;
}

void saveScreenshot(const QString& name)
{
    saveQuietScreenshot(name);
}

TEST_F(HomeOnTheDesktop, ARecordingStartedFromTheHomePageShowsItsLinesAndLeavesItsRecordInTheFolder)
{
    ASSERT_NO_FATAL_FAILURE(installModel(answer("Velmora keeps the minutes of the planning meeting.")
        + answer("The second sentence closes the meeting.")));
    ASSERT_NO_FATAL_FAILURE(openHome());
    saveScreenshot(QStringLiteral("home-live-1-home.png"));

    ASSERT_NO_FATAL_FAILURE(click(LongSessionHomeTexts::recordCardTitle(kEnglish), kButton));
    const qsizetype windows = visibleWindowCount(pid());
    ASSERT_NO_FATAL_FAILURE(click(LongSessionHomeTexts::saveTo(kEnglish), kButton));
    // The folder menu lists the default folder, a divider, then "📁 Team".
    ASSERT_TRUE(waitUntil([&] { return visibleWindowCount(pid()) > windows; })) << "the folder menu opens";
    waitForQuietScreen();
    ASSERT_TRUE(key(QStringLiteral("Down")));
    ASSERT_TRUE(key(QStringLiteral("Down")));
    saveScreenshot(QStringLiteral("home-live-2-folders.png"));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    // The audio source's list, then its first row: the microphone alone.
    ASSERT_TRUE(waitUntil([&] { return visibleWindowCount(pid()) == windows; })) << "the folder menu closes";
    ASSERT_NO_FATAL_FAILURE(click({}, QStringLiteral("combo box")));
    ASSERT_TRUE(waitUntil([&] { return visibleWindowCount(pid()) > windows; })) << "the source list opens";
    waitForQuietScreen();
    ASSERT_TRUE(key(QStringLiteral("Home")));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return visibleWindowCount(pid()) == windows; })) << "the source list closes";
    saveScreenshot(QStringLiteral("home-live-3-dialog.png"));
    ASSERT_TRUE(key(QStringLiteral("Return")));

    // The record page with its stop button: the recording runs.
    ASSERT_TRUE(waitUntil([&] { return element(QStringLiteral("Stop recording")) != nullptr; }, 30000))
        << app.output().toStdString();
    ASSERT_NO_FATAL_FAILURE(speak(QStringLiteral("first.wav"), QStringLiteral("Velmora keeps the minutes of the planning meeting.")));
    // The second sentence once the first has been heard as a line of its own.
    ASSERT_TRUE(waitUntil([&] { return showingTextWith(pid(), QStringLiteral("planning meeting")) != nullptr; },
        60000))
        << "the stand-in's line shows live\n" << app.output().toStdString();
    ASSERT_NO_FATAL_FAILURE(
        speak(QStringLiteral("second.wav"), QStringLiteral("The second sentence closes the meeting.")));
    saveScreenshot(QStringLiteral("home-live-4-recording.png"));

    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("Stop recording"), kButton));
    QStringList records;
    ASSERT_TRUE(waitUntil([&] {
        records = markdownRecordsWith(recordsRoot, QStringLiteral("planning meeting"));
        return !records.isEmpty();
    }, 60000)) << app.output().toStdString();
    saveQuietScreenshot(QStringLiteral("home-live-5-stopped.png"));
    ASSERT_EQ(records.size(), 1) << records.join(u'\n').toStdString();
    // In the chosen folder, below its viewpoint type's own folder.
    EXPECT_EQ(QDir(recordsRoot).relativeFilePath(QFileInfo(records.first()).path()), QStringLiteral("Team/Meeting"))
        << records.first().toStdString();
    const QString markdown = readAll(records.first());
    const qsizetype second = markdown.indexOf(QStringLiteral("The second sentence"));
    if (second >= 0) {
        EXPECT_LT(markdown.indexOf(QStringLiteral("planning meeting")), second) << markdown.toStdString();
    }
}

TEST_F(HomeOnTheDesktop, AFileChosenOrDroppedOnTheImportPageBecomesARecordAndAPlaylistIsRefused)
{
    // The answer comes after a moment, so the page shows the import running.
    // Three minutes are one slice of the file, answered in three sentences.
    ASSERT_NO_FATAL_FAILURE(installModel(QByteArrayLiteral("answer_delay_ms=2500\n")
        + answer("The imported lecture opens with a greeting. Then it turns to the first maps. It closes with the "
                 "questions.")));
    const QString chosen = QDir(workDir).filePath(QStringLiteral("spoken lecture.wav"));
    const QString dragged = QDir(workDir).filePath(QStringLiteral("dragged lecture.wav"));
    ASSERT_TRUE(runTool(QStringLiteral("espeak-ng"),
        { QStringLiteral("-w"), chosen, QStringLiteral("Good morning. Today we look at the history of maps.") }));
    // Three minutes of speech: the same words, looped.
    ASSERT_TRUE(runTool(QStringLiteral("ffmpeg"),
        { QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
            QStringLiteral("-stream_loop"), QStringLiteral("-1"), QStringLiteral("-i"), chosen, QStringLiteral("-t"),
            QStringLiteral("180"), QStringLiteral("-ar"), QStringLiteral("16000"), QStringLiteral("-ac"),
            QStringLiteral("1"), dragged }));
    const QString playlist = QDir(workDir).filePath(QStringLiteral("lectures.m3u"));
    {
        QFile file(playlist);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#EXTM3U\n" + QFile::encodeName(chosen) + "\n");
    }
    ASSERT_NO_FATAL_FAILURE(openHome());

    // The import card, then the dashed zone opens the file chooser.
    ASSERT_NO_FATAL_FAILURE(click(LongSessionHomeTexts::importCardTitle(kEnglish), kButton));
    ASSERT_NO_FATAL_FAILURE(click(LongSessionImportTexts::zoneTitleEmpty(kEnglish)));
    ASSERT_TRUE(waitUntil([&] { return element({}, QStringLiteral("file chooser")) || element({}, QStringLiteral("dialog")); }))
        << app.output().toStdString();
    waitForQuietScreen();
    ASSERT_TRUE(xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), chosen }));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return element(QFileInfo(chosen).fileName()) != nullptr; }))
        << "the chosen file is staged\n" << app.output().toStdString();
    saveScreenshot(QStringLiteral("home-import-live-1-chosen.png"));

    // Dragged in from another window: a playlist is refused and the staged
    // file stays; an audio file takes its place.
    for (const QString& path : { playlist, dragged }) {
        SCOPED_TRACE(path.toStdString());
        FileDragSource source(path);
        source.move(0, 620);
        source.show();
        ASSERT_TRUE(waitUntil([&] { return source.isVisible(); }));
        waitForQuietScreen();
        // The zone, named after the file it holds.
        const AtspiElementRef staged = element(QFileInfo(chosen).fileName());
        ASSERT_TRUE(staged);
        const std::optional<QRect> target = staged->screenExtents();
        ASSERT_TRUE(target);
        ASSERT_TRUE(dragWithThePointer(source.mapToGlobal(QPoint(40, 40)), target->center()));
        if (path == playlist) {
            ASSERT_TRUE(waitUntil([&] {
                return findShowing(application(pid()), [](const AtspiElement& e) {
                    return e.name().value_or(QString()).startsWith(QStringLiteral("Unsupported file type."));
                }) != nullptr;
            })) << "the refusal shows";
            EXPECT_NE(element(QFileInfo(chosen).fileName()), nullptr) << "the chosen file stays staged";
            saveScreenshot(QStringLiteral("home-import-live-2-playlist.png"));
        } else {
            ASSERT_TRUE(waitUntil([&] { return element(QFileInfo(dragged).fileName()) != nullptr; }))
                << "the dragged file is staged";
            saveScreenshot(QStringLiteral("home-import-live-3-dragged.png"));
        }
    }

    // Return on the page starts the import of the staged file.
    ASSERT_TRUE(xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"),
        xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
            QString::number(pid()) })
            .value_or(QString())
            .split(u'\n', Qt::SkipEmptyParts)
            .value(0) }));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    // The record page shows the import's progress; the bar never goes back.
    QList<double> progress;
    bool shot = false;
    ASSERT_TRUE(waitUntil([&] {
        const AtspiElementRef bar = element({}, QStringLiteral("progress bar"));
        if (!bar)
            return !progress.isEmpty() && showingTextWith(pid(), QStringLiteral("closes with the questions"));
        if (!shot) {
            saveScreenshot(QStringLiteral("home-import-live-4-progress.png"));
            shot = true;
        }
        if (const std::optional<double> value = currentValue(*bar); value && (progress.isEmpty() || *value != progress.last()))
            progress.append(*value);
        return false;
    }, 120000)) << "bar values seen: " << progress.size() << "\n" << app.output().toStdString();
    ASSERT_FALSE(progress.isEmpty()) << "the bar tells how far the import is";
    for (qsizetype i = 1; i < progress.size(); ++i)
        EXPECT_GT(progress[i], progress[i - 1]) << "the bar only moves on";
    QStringList records;
    ASSERT_TRUE(waitUntil([&] {
        records = markdownRecordsWith(recordsRoot, QStringLiteral("closes with the questions"));
        return !records.isEmpty();
    }, 60000)) << app.output().toStdString();
    saveQuietScreenshot(QStringLiteral("home-import-live-5-record.png"));
    ASSERT_EQ(records.size(), 1) << records.join(u'\n').toStdString();
    const QString markdown = readAll(records.first());
    const qsizetype first = markdown.indexOf(QStringLiteral("opens with a greeting"));
    const qsizetype second = markdown.indexOf(QStringLiteral("turns to the first maps"));
    const qsizetype third = markdown.indexOf(QStringLiteral("closes with the questions"));
    EXPECT_GE(first, 0) << markdown.toStdString();
    EXPECT_LT(first, second) << markdown.toStdString();
    EXPECT_LT(second, third) << markdown.toStdString();
}

TEST_F(HomeOnTheDesktop, TheHomePageShowsTheRunningRecorderAndItsStopButtonEndsTheSession)
{
    ASSERT_NO_FATAL_FAILURE(installModel(answer("The recorder on the home page hears this.")));
    ASSERT_NO_FATAL_FAILURE(openHome());
    ASSERT_NO_FATAL_FAILURE(click(LongSessionHomeTexts::recordCardTitle(kEnglish), kButton));
    ASSERT_TRUE(waitUntil([&] { return element(LongSessionHomeTexts::dialogTitle(kEnglish)) != nullptr; }));
    ASSERT_TRUE(app.waitForState(states::recordStartAnswered)) << app.story();
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_NO_FATAL_FAILURE(speak(QStringLiteral("home.wav"), QStringLiteral("The recorder on the home page hears this.")));
    ASSERT_TRUE(waitUntil([&] { return showingTextWith(pid(), QStringLiteral("home page hears")) != nullptr; }, 60000))
        << app.output().toStdString();

    // Back home, the first slot holds the running recorder instead of the
    // record card.
    ASSERT_NO_FATAL_FAILURE(click(LongSessionFrameTexts::backToHome(kEnglish), kButton));
    ASSERT_TRUE(waitUntil([&] {
        return element(LongSessionHomeTexts::recordCardTitle(kEnglish), kButton) == nullptr
            && element(QStringLiteral("Stop recording"), kButton) != nullptr;
    })) << app.output().toStdString();
    saveQuietScreenshot(QStringLiteral("home-recorder-live-1-recording.png"));

    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("Stop recording"), kButton));
    ASSERT_TRUE(waitUntil([&] { return element(LongSessionHomeTexts::recordCardTitle(kEnglish), kButton) != nullptr; },
        60000))
        << "the record card is back once the session ended\n" << app.output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !markdownRecordsWith(recordsRoot, QStringLiteral("home page hears")).isEmpty(); },
        60000))
        << app.output().toStdString();
    saveQuietScreenshot(QStringLiteral("home-recorder-live-2-stopped.png"));
}

TEST(HomeOnTheDesktopRun, TheHomePageOfTheApplicationOnAPrivateX11Desktop)
{
    for (const char* tool : { "trayer", "pulseaudio", "pactl", "paplay", "parec", "espeak-ng", "ffmpeg", "xdotool" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("HomeOnTheDesktop.*"), 3, 300000);
}

} // namespace
} // namespace velmora::test
