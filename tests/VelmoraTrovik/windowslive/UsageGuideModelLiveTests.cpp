// The usage guide's model page on the private X desktop: the pointer clicks
// "Download", the model comes from the loopback model server and the row
// ends selected.

#include "VelmoraTrovik/onboarding/UsageGuideModelFixture.h"

#include "support/Gallery.h"
#include "support/PrivateX11Desktop.h"
#include "support/WaitUntil.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::PrivateX11Desktop;
using test::waitUntil;

// True only for a normal exit with code 0 within 10 seconds. The wait blocks this thread without
// running its event loop, so the guide handles the input only when events are processed
// afterwards.
bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

void shoot(const QString& name)
{
    // Pending paints are delivered first, so the picture shows the current state. Window 0 means
    // the whole screen.
    QCoreApplication::processEvents();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(test::galleryFolder(QStringLiteral("onboarding")) + u'/' + name);
}

class UsageGuideModelLive : public test::ModelPageFixture {
protected:
    void SetUp() override
    {
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that UsageGuideModelLiveRun starts";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
};

TEST_F(UsageGuideModelLive, TheDownloadButtonRunsTheBarToTheSelectedTag)
{
    // The slow reply keeps the download running long enough for the progress bar to be seen below.
    server.script({ test::Fault::slow });
    makeGuide();
    host.setWindowTitle(QStringLiteral("Velmora usage guide"));
    host.move(40, 40);
    ASSERT_TRUE(waitUntil([&] { return host.isVisible() && rowButton(test::kGuideLongModelKey); }));
    ASSERT_TRUE(
        xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(host.winId()) }));
    ASSERT_TRUE(waitUntil([&] { return host.isActiveWindow(); }));

    QPushButton* button = rowButton(test::kGuideLongModelKey);
    ASSERT_EQ(button->text(), QStringLiteral("Download"));
    // xdotool works in screen pixels, which match Qt's global coordinates as long as the desktop
    // is not scaled.
    const QPoint point = button->mapToGlobal(button->rect().center());
    ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
        QStringLiteral("click"), QStringLiteral("1") }));

    ASSERT_TRUE(waitUntil([&] {
        // The row is looked up again on each poll, so the check holds no old pointer and copes
        // with a row that is absent for a while.
        QWidget* r = row(test::kGuideLongModelKey);
        return r && r->findChild<QProgressBar*>(QStringLiteral("usageGuide.progress"));
    }));
    shoot(QStringLiteral("desktop-usage-guide-downloading.png"));
    ASSERT_TRUE(waitUntil([&] {
        return rowLabel(test::kGuideLongModelKey, QStringLiteral("usageGuide.selectedTag"))
            == QStringLiteral("Downloaded · Selected");
    }));
    EXPECT_EQ(settings.longSessionWhisperModelTierStorage(), toString(WhisperModelTier::largeV3Turbo));
    // The comparison is with the whole list, so a second report of the same engine would fail as
    // well.
    EXPECT_EQ(readyEngines, std::vector<LongSessionEngine> { LongSessionEngine::whisper });
    EXPECT_EQ(errorText(), QString());
    shoot(QStringLiteral("desktop-usage-guide-downloaded.png"));
}

TEST(UsageGuideModelLiveRun, TheModelPageOnAPrivateX11Desktop)
{
    // The dot after the suite name keeps this launching test out of its own filter. The 1 matches
    // the one TEST_F above and has to change with it.
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("UsageGuideModelLive.*"), 1);
}

} // namespace
} // namespace velmora
