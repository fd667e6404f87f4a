#include "VelmoraTrovik/app/PermissionManager.h"

#include "support/LogCapture.h"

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

    PermissionManager manager()
    {
        return PermissionManager({[this] { return audio; }, [this] { return accessibility; },
            [this] { return inputMonitoring; },
            [this](const QUrl& url) {
                opened.append(url.toString());
                return accepting.contains(url.toString());
            }});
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
        EXPECT_FALSE(manager.hasSpeechRecognitionPermission());
        EXPECT_FALSE(manager.isSpeechRecognitionNotDetermined());
    }
}

TEST(PermissionManagerTest, StatusLineNamesBothStatesAndNeverOpensAnything)
{
    for (const bool prompt : {false, true}) {
        FakeDesktop desktop;
        test::LogCapture log;
        desktop.manager().logCurrentPermissionStatus(prompt);
        ASSERT_EQ(log.count(QStringLiteral("PermissionManager: accessibility=")), 1);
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
        EXPECT_EQ(desktop.opened, PermissionManager::accessibilitySettingsCandidates());
    }
}

TEST(PermissionManagerTest, ControlCenterPanelMustBeAPlainName)
{
    // Refused before any program is looked up.
    EXPECT_FALSE(PermissionManager::openWithDesktop(QUrl(QStringLiteral("gnome-control-center:--help"))));
    EXPECT_FALSE(PermissionManager::openWithDesktop(QUrl(QStringLiteral("gnome-control-center:a%20b"))));
}
