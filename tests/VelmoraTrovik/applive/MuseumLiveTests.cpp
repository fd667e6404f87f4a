#include "VelmoraTrovik/applive/MuseumLiveSupport.h"


#include <csignal>

// The idea museum in the built application: opened from a record folder's
// page over records whose text names the keywords of the rules, searched,
// its keyword library opened and closed, and left with Ctrl+[.

namespace velmora {
namespace {

using test::PrivateX11Desktop;
using test::RunningApplication;
using test::waitUntil;
using test::xdotool;

class VelmoraMuseum : public test::MuseumLiveHome { };

TEST_F(VelmoraMuseum, AFolderPageOpensTheMuseumWhoseSearchAndLibraryAnswerTheKeyboardAndCtrlBracketLeavesIt)
{
    writeRules({ QStringLiteral("alpha"), QStringLiteral("beta") });
    writeFolder(QStringLiteral("Zeta"));
    writeNotes(QStringLiteral("Zeta"),
        { { QStringLiteral("Cache planning"), QStringLiteral("alpha and beta meet here.") },
            { QStringLiteral("Tenant review"), QStringLiteral("beta decides how alpha is cached.") } });

    RunningApplication app;
    ASSERT_NO_FATAL_FAILURE(openMuseum(app));

    // Ctrl+F and a keyword: the search panel lists its node.
    ASSERT_TRUE(key(QStringLiteral("ctrl+f")));
    ASSERT_TRUE(xdotool({ QStringLiteral("type"), QStringLiteral("alpha") }));
    EXPECT_TRUE(waitUntil([&] { return listedCount(app.output()).value_or(0) > 0; })) << app.output().toStdString();
    test::runEventsFor(800);
    saveScreenshot(QStringLiteral("museum-live-search.png"));
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    test::runEventsFor(500);
    saveScreenshot(QStringLiteral("museum-live-search-escaped.png"));

    // Ctrl+Shift+K opens the keyword library and, pressed again, closes it.
    ASSERT_TRUE(key(QStringLiteral("ctrl+shift+k")));
    EXPECT_TRUE(app.waitFor(QStringLiteral("DiziRedizoView: keyword library shown"))) << app.output().toStdString();
    test::runEventsFor(800);
    saveScreenshot(QStringLiteral("museum-live-library.png"));
    ASSERT_TRUE(key(QStringLiteral("ctrl+shift+k")));
    EXPECT_TRUE(app.waitFor(QStringLiteral("DiziRedizoView: keyword library hidden"))) << app.output().toStdString();
    test::runEventsFor(500);

    // Ctrl+[ goes back to the folder page.
    ASSERT_TRUE(key(QStringLiteral("ctrl+bracketleft")));
    EXPECT_TRUE(app.waitFor(QStringLiteral("DiziRedizoView: page closed"))) << app.output().toStdString();
    test::runEventsFor(1000);
    saveScreenshot(QStringLiteral("museum-live-back.png"));

    ::kill(pid_t(app.process().processId()), SIGTERM);
    ASSERT_TRUE(app.process().waitForFinished(15000));
    EXPECT_EQ(app.process().exitCode(), 0) << app.output().right(3000).toStdString();
}

TEST(VelmoraMuseumRun, OpensAndLeavesTheMuseumOnAPrivateX11Desktop)
{
    for (const char* tool : { "trayer", "xdotool" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("VelmoraMuseum.*"), 1);
}

} // namespace
} // namespace velmora
