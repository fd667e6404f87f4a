/*
 * Checks the services behind the permission page's buttons against a fake desktop that records
 * what it is offered. A table gives, for each case, whether the permission has a page, which
 * locations open and which must be offered. The opening lambdas read local variables by reference,
 * so each case changes the desktop without building the services again.
 */
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/notifications/NotificationCenter.h"
#include "VelmoraTrovik/app/LaunchAtLoginController.h"
#include "VelmoraTrovik/app/SettingsWindowBinding.h"

#include "support/FakeClock.h"
#include "support/ScopedTestHome.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using P = SettingsPermission;

// The permissions page's buttons open what PermissionManager lists for the
// desktop, in its order, and stop at the first location that opens.
TEST(SettingsPermissionPagesTest, PagesAreThePermissionManagersCandidates)
{
    test::ScopedTestHome home;
    test::FakeClock clock;
    UserDefaults defaults(home.configHome() + QStringLiteral("/defaults.json"), clock);
    NotificationCenter notifications;
    LaunchAtLoginController launchAtLogin(
        std::make_unique<NoOpLaunchAtLoginService>(LaunchAtLoginServiceStatus::notRegistered), defaults,
        false);

    QStringList offered;
    QStringList accepting;
    PermissionManager::Operations desktop;
    // All three states are off, yet the table expects pages for microphone and accessibility: a
    // page does not depend on the permission being granted.
    desktop.audioServerReachable = [] { return false; };
    desktop.accessibilityBusEnabled = [] { return false; };
    desktop.inputMonitoringAvailable = [] { return false; };
    desktop.openURL = [&](const QUrl& url) {
        offered.append(url.toString());
        return accepting.contains(url.toString());
    };
    bool settingsProgramInstalled = true;
    // The answer ignores the URL. Changing the flag later reaches the services already built,
    // because it is captured by reference.
    desktop.canOpenURL = [&](const QUrl&) { return settingsProgramInstalled; };
    const SettingsViewServices services
        = SettingsWindowBinding::services(launchAtLogin, desktop, nullptr, defaults, notifications, clock);

    struct Case {
        P permission;
        bool exists;
        QStringList acceptingLocations;
        QStringList offered;
    };
    const QString sound = QStringLiteral("gnome-control-center:sound");
    const QString access = QStringLiteral("gnome-control-center:universal-access");
    const QString overview = QStringLiteral("gnome-control-center:");
    // With only the overview accepted, microphone offers sound, is refused, then offers the
    // overview and stops. With nothing accepted the record is the same, because the list ends
    // there.
    const std::vector<Case> cases {
        { P::microphone, true, { sound }, { sound } },
        { P::microphone, true, { overview }, { sound, overview } },
        { P::microphone, true, {}, { sound, overview } },
        { P::accessibility, true, { access }, { access } },
        { P::accessibility, true, { overview }, { access, overview } },
        // Nothing on the desktop could change these two.
        { P::speechRecognition, false, { sound, access, overview }, {} },
        { P::inputMonitoring, false, { sound, access, overview }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offered.join(u',').toStdString());
        // The record is shared by all cases, so it is emptied before each one.
        offered.clear();
        accepting = c.acceptingLocations;
        EXPECT_EQ(services.permissionPages.exists(c.permission), c.exists);
        // Called even where no page exists: those two permissions must offer nothing although all
        // three locations would be accepted.
        services.permissionPages.open(c.permission);
        EXPECT_EQ(offered, c.offered);
    }

    // Without a settings program no page is offered, so no button shows
    // that would do nothing.
    settingsProgramInstalled = false;
    // The same services reported pages for microphone and accessibility before, so the answer must
    // be worked out on each call and not remembered.
    for (P permission : { P::microphone, P::accessibility, P::speechRecognition, P::inputMonitoring })
        EXPECT_FALSE(services.permissionPages.exists(permission));
}

} // namespace
} // namespace velmora
