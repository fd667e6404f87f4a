/*
 * Tests what the permission manager reports and which settings locations it tries to open. Most
 * tests build a manager on FakeDesktop, which answers from its fields and records each offered
 * location, then trigger an action and compare the record. The checks of openWithDesktop and
 * desktopCanOpen call the static functions themselves, with names that are refused or with PATH
 * pointed at a temporary folder.
 */
#include "VelmoraTrovik/app/PermissionManager.h"

#include "support/FakeExecutable.h"
#include "support/LogCapture.h"

#include <QScopeGuard>
#include <QTemporaryDir>

#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

using namespace velmora;
using Mic = PermissionManager::MicrophoneAuthorizationState;

namespace {

struct FakeDesktop {
    bool audio = true;
    bool accessibility = false;
    bool inputMonitoring = true;
    QStringList opened; // every location offered, in order
    QStringList accepting; // locations that open

    // The operations are filled by position, and the first three have the same signature, so a
    // swapped pair would still compile. The lambdas hold this: the manager must not outlive the
    // fake, and a field changed later also affects a manager made earlier.
    PermissionManager manager()
    {
        return PermissionManager({[this] { return audio; }, [this] { return accessibility; },
            [this] { return inputMonitoring; },
            [this](const QUrl& url) {
                // Recorded before the answer is given, so locations that are refused show up too.
                opened.append(url.toString());
                return accepting.contains(url.toString());
            },
            [](const QUrl&) { return true; }});
    }
};

} // namespace

TEST(PermissionManagerTest, MicrophoneFollowsTheAudioServerAndSpeechIsNeverAvailable)
{
    for (const bool reachable : {true, false}) {
        FakeDesktop desktop;
        desktop.audio = reachable;
        const PermissionManager manager = desktop.manager();
        EXPECT_EQ(manager.microphoneAuthorizationState(), reachable ? Mic::authorized : Mic::denied);
        // Speech recognition is neither granted nor undetermined, whatever the audio server's
        // state.
        EXPECT_FALSE(manager.hasSpeechRecognitionPermission());
        EXPECT_FALSE(manager.isSpeechRecognitionNotDetermined());
    }
}

TEST(PermissionManagerTest, StatusLineNamesBothStatesAndNeverOpensAnything)
{
    // The prompt flag must make no difference: with either value one status line is written and no
    // location is offered.
    for (const bool prompt : {false, true}) {
        FakeDesktop desktop;
        test::LogCapture log;
        desktop.manager().logCurrentPermissionStatus(prompt);
        ASSERT_EQ(log.count(QStringLiteral("PermissionManager: accessibility=")), 1);
        // The count asserted above ensures that the filtered list is not empty, which first()
        // requires.
        const QString line = log.messages().filter(QStringLiteral("PermissionManager:")).first();
        // The two values differ in the fixture, so their order shows.
        EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral("accessibility=(false|NO|0) xinput2=(true|YES|1)"))))
            << line.toStdString();
        EXPECT_TRUE(desktop.opened.isEmpty());
    }
}

TEST(PermissionManagerTest, CandidateWalkStopsAtTheFirstLocationThatOpens)
{
    struct Case {
        const char* name;
        QStringList candidates;
        QStringList accepting;
        // Holds what reached the open operation, whether it opened or not. In the first case "not
        // a url" never gets that far; in the second the walk ends after one entry although another
        // candidate is left.
        QStringList expectedOffered;
    };
    const Case cases[] = {
        {"first is not a URL", {"not a url", "gnome-control-center:sound"}, {"gnome-control-center:sound"},
            {"gnome-control-center:sound"}},
        {"first opens", {"gnome-control-center:sound", "gnome-control-center:"}, {"gnome-control-center:sound"},
            {"gnome-control-center:sound"}},
        {"nothing opens", {"gnome-control-center:sound", "https://example.org/help"}, {},
            {"gnome-control-center:sound", "https://example.org/help"}},
        {"empty list", {}, {}, {}},
    };
    for (const Case& c : cases) {
        FakeDesktop desktop;
        desktop.accepting = c.accepting;
        desktop.manager().openSettingsURLCandidates(c.candidates);
        EXPECT_EQ(desktop.opened, c.expectedOffered) << c.name;
    }
}

TEST(PermissionManagerTest, PublicLinkOpensOnlyWhenItIsAURL)
{
    FakeDesktop desktop;
    const PermissionManager manager = desktop.manager();
    manager.openSettingsURLPublic(QStringLiteral("no url here"));
    // Text that is no URL is dropped before the open operation is asked, so the record stays
    // empty.
    EXPECT_TRUE(desktop.opened.isEmpty());
    manager.openSettingsURLPublic(QStringLiteral("https://example.org/a"));
    EXPECT_EQ(desktop.opened, QStringList {QStringLiteral("https://example.org/a")});
}

TEST(PermissionManagerTest, AccessibilitySettingsOpenWhetherOrNotTheBusIsOn)
{
    for (const bool enabled : {false, true}) {
        FakeDesktop desktop;
        desktop.accessibility = enabled;
        desktop.manager().openAccessibilitySettings();
        // The fake accepts nothing here, so the walk runs to the end and the record equals the
        // whole candidate list in order.
        EXPECT_EQ(desktop.opened, PermissionManager::accessibilitySettingsCandidates());
    }
}

TEST(PermissionManagerTest, ControlCenterPanelMustBeAPlainName)
{
    // Refused before any program is looked up.
    EXPECT_FALSE(PermissionManager::openWithDesktop(QUrl(QStringLiteral("gnome-control-center:--help"))));
    // The encoded blank counts as well: "a%20b" stands for "a b", which is not a plain name.
    EXPECT_FALSE(PermissionManager::openWithDesktop(QUrl(QStringLiteral("gnome-control-center:a%20b"))));
}

// A settings location counts as openable only when the program that would
// open it is on the PATH, and only for a location that program takes.
TEST(PermissionManagerTest, ALocationIsOpenableOnlyWithItsProgramInstalled)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QByteArray savedPath = qgetenv("PATH");
    // PATH belongs to the whole process, so the guard restores it on each way out, including the
    // early return of a failed ASSERT.
    const auto restore = qScopeGuard([&] { qputenv("PATH", savedPath); });
    // The empty folder replaces PATH instead of being put in front of it, so programs installed on
    // the machine cannot be found.
    qputenv("PATH", bin.path().toUtf8());

    const QUrl sound(QStringLiteral("gnome-control-center:sound"));
    const QUrl web(QStringLiteral("settings://privacy"));
    EXPECT_FALSE(PermissionManager::desktopCanOpen(sound));
    EXPECT_FALSE(PermissionManager::desktopCanOpen(web));
    EXPECT_FALSE(PermissionManager::openWithDesktop(sound)) << "nothing to start";

    // Only this program is added, so the first location becomes openable while the second still
    // lacks its own.
    ASSERT_FALSE(velmora::test::FakeExecutable::write(bin.path(), QStringLiteral("gnome-control-center"),
        QStringLiteral("exit 0"))
                     .isEmpty());
    EXPECT_TRUE(PermissionManager::desktopCanOpen(sound));
    // The program is now installed, so only the panel name can be the reason for this refusal.
    EXPECT_FALSE(PermissionManager::desktopCanOpen(QUrl(QStringLiteral("gnome-control-center:--help"))));
    EXPECT_FALSE(PermissionManager::desktopCanOpen(web)) << "xdg-open is still missing";

    // The manager asks its operations the same question for each candidate.
    PermissionManager::Operations operations;
    operations.canOpenURL = &PermissionManager::desktopCanOpen;
    const PermissionManager manager(operations);
    // One openable entry is enough, and the text before it that is no URL is passed over.
    EXPECT_TRUE(manager.canOpenAnyOf({ QStringLiteral("not a url"), sound.toString() }));
    EXPECT_FALSE(manager.canOpenAnyOf({ web.toString() }));
    EXPECT_FALSE(PermissionManager(PermissionManager::Operations {}).canOpenAnyOf({ sound.toString() }))
        << "no operation: nothing opens";
}
