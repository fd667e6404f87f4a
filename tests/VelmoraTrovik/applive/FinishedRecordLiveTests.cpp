// The built application on a private X11 desktop: a recording whose window
// is closed with the keyboard while someone speaks still gets its Markdown
// record, with no window left to hand the session over; shown again, the
// application then quits as asked without a crash.

#include "VelmoraTrovik/applive/ApplicationLiveSupport.h"

#include "VelmoraTrovik/workbench/kit/LongSessionHomeTexts.h"

#include "support/PrivateX11Desktop.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>

namespace velmora::test {
namespace {

class FinishedRecordOnTheDesktop : public HomeOnTheDesktop {
protected:
    // The X window of the workbench: the application's only one at least
    // 600 by 400.
    std::optional<QString> workbenchWindow()
    {
        const QStringList windows = xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--pid"), QString::number(pid()) })
                                        .value_or(QString())
                                        .split(u'\n', Qt::SkipEmptyParts);
        for (const QString& window : windows) {
            const QString geometry = xdotool(
                { QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window.trimmed() })
                                         .value_or(QString());
            int width = 0;
            int height = 0;
            for (const QString& line : geometry.split(u'\n', Qt::SkipEmptyParts)) {
                if (line.startsWith(QStringLiteral("WIDTH=")))
                    width = line.mid(6).toInt();
                else if (line.startsWith(QStringLiteral("HEIGHT=")))
                    height = line.mid(7).toInt();
            }
            if (width >= 600 && height >= 400)
                return window.trimmed();
        }
        return std::nullopt;
    }
};

TEST_F(FinishedRecordOnTheDesktop, AWindowClosedMidRecordingLeavesItsRecordAndTheApplicationQuitsCleanly)
{
    ASSERT_NO_FATAL_FAILURE(installModel(answer("The window closes while this line is still being said.")));
    ASSERT_NO_FATAL_FAILURE(openHome());
    ASSERT_NO_FATAL_FAILURE(click(LongSessionHomeTexts::recordCardTitle(kEnglish), kButton));
    ASSERT_TRUE(waitUntil([&] { return element(LongSessionHomeTexts::dialogTitle(kEnglish)) != nullptr; }));
    ASSERT_TRUE(app.waitForState(states::recordStartAnswered)) << app.story();
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return element(QStringLiteral("Stop recording")) != nullptr; }, 30000))
        << app.output().toStdString();
    ASSERT_NO_FATAL_FAILURE(speak(QStringLiteral("closing.wav"),
        QStringLiteral("The window closes while this line is still being said.")));
    ASSERT_TRUE(waitUntil(
        [&] { return showingTextWith(pid(), QStringLiteral("still being said")) != nullptr; }, 60000))
        << "the stand-in's line shows live\n"
        << app.output().toStdString();
    ASSERT_TRUE(markdownRecordsWith(recordsRoot, QStringLiteral("still being said")).isEmpty());
    saveDesktopScreenshot(QStringLiteral("finished-record-live-1-recording.png"));

    // Closed with the keyboard, as a person would, while it records.
    // The window manager takes the keys of the window in front.
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<QString> window = workbenchWindow();
        return window
            && xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), *window }).has_value();
    })) << "the workbench comes to the front";
    ASSERT_TRUE(key(QStringLiteral("alt+F4")));
    ASSERT_TRUE(waitUntil([&] { return !visibleWorkbench(pid()).has_value(); }))
        << app.output().toStdString();
    QStringList records;
    ASSERT_TRUE(waitUntil(
        [&] {
            records = markdownRecordsWith(recordsRoot, QStringLiteral("still being said"));
            return !records.isEmpty();
        },
        60000))
        << "no record after the window closed\n"
        << app.output().toStdString();
    ASSERT_EQ(records.size(), 1) << records.join(u'\n').toStdString();
    const QString markdown = readAll(records.first());
    EXPECT_TRUE(markdown.contains(QStringLiteral("\n## Transcript\n"))) << markdown.toStdString();
    EXPECT_TRUE(markdown.contains(QStringLiteral("<!-- velmora-session:"))) << markdown.toStdString();

    // Shown again by a second start, then asked to quit: the window and
    // the controls it shows in its strip go down in order.
    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(standInModelsApplicationPath(), {});
    ASSERT_TRUE(second.waitForFinished(15000));
    ASSERT_TRUE(waitUntil([&] { return visibleWorkbench(pid()).has_value(); })) << app.output().toStdString();
    // A second start that comes while the session is still stopping shows
    // the home page, where the record's card carries its words as a label's
    // name; one that comes after shows the record itself.
    ASSERT_TRUE(waitUntil([&] {
        return findShowing(application(pid()), [](const AtspiElement& element) {
            const QString words = QStringLiteral("still being said");
            return element.text().value_or(QString()).contains(words)
                || element.name().value_or(QString()).contains(words);
        }) != nullptr;
    })) << "the record is shown again\n"
        << app.story();
    saveQuietScreenshot(QStringLiteral("finished-record-live-2-shown-again.png"));
    ::kill(pid_t(pid()), SIGTERM);
    ASSERT_TRUE(app.process().waitForFinished(15000)) << "the application did not end on SIGTERM";
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit) << app.output().toStdString();
    EXPECT_EQ(app.process().exitCode(), 0) << app.output().toStdString();
}

TEST(FinishedRecordOnTheDesktopRun, AWindowClosedMidRecordingInTheApplicationOnAPrivateX11Desktop)
{
    for (const char* tool : { "trayer", "pulseaudio", "pactl", "paplay", "parec", "espeak-ng", "xdotool" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("FinishedRecordOnTheDesktop.*"), 1, 180000);
}

} // namespace
} // namespace velmora::test
