/*
 * Gives settings tests a SettingsView wired to recording services, with defaults and the autostart
 * entry kept in a temporary home. A test may change settings or the public result fields first,
 * then calls makeView and show, and reads what the view asked for from calls, suspensions,
 * whisperLookups and verifiedTiers. The services point back into the fixture, so the view must go
 * before the rest does.
 */
#pragma once

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/notifications/NotificationCenter.h"
#include "VelmoraTrovik/app/LaunchAtLoginController.h"
#include "VelmoraTrovik/app/XdgAutostartLaunchAtLoginService.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settingsui/SettingsView.h"

#include "support/FakeClock.h"
#include "support/ScopedTestHome.h"
#include "support/WaitUntil.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace velmora::test {

// A settings view over real defaults and the real autostart entry in a
// throwaway home; every other service is a recording fake.
class SettingsViewFixture : public ::testing::Test {
public:
    SettingsViewFixture()
    {
        // The defaults come first because the settings and the login controller are both built on
        // them. The home is a member, so it is already in place when this body asks for paths.
        defaults = std::make_unique<UserDefaults>(
            home.configHome() + QStringLiteral("/velmora-defaults.json"), clock);
        settings = std::make_unique<AppSettings>(*defaults);
        // Fixes the language, so tests can compare English texts.
        settings->setAppLanguageRaw(QStringLiteral("en"));
        launchAtLogin = std::make_unique<LaunchAtLoginController>(
            std::make_unique<XdgAutostartLaunchAtLoginService>(
                XdgAutostartLaunchAtLoginService::defaultEntryPath(), QStringLiteral("/usr/bin/velmora")),
            *defaults, true);
    }

    ~SettingsViewFixture() override
    {
        // Members declared after the view, such as calls, would be destroyed before it, while its
        // services still write to them. Dropping the view here keeps them alive for it, and settle
        // then runs the deletions it queued.
        view.reset();
        settle();
    }

    // Builds a new set on each call, so a caller can alter its copy before making a view. The set
    // holds raw pointers and captures the fixture, and must not outlive it.
    SettingsViewServices services()
    {
        SettingsViewServices s;
        s.notifications = &notifications;
        s.defaults = defaults.get();
        s.clock = &clock;
        LaunchAtLoginController* login = launchAtLogin.get();
        s.launchAtLogin.isEnabled = [login] { return login->isEnabled(); };
        s.launchAtLogin.canManageSystemLoginItem = [login] { return login->canManageSystemLoginItem(); };
        s.launchAtLogin.failure = [login] { return login->userFailureKind(); };
        s.launchAtLogin.setEnabled = [login](bool on) { login->setEnabled(on); };
        // Logs the call and also passes it on, so the real controller still reads its state.
        s.launchAtLogin.refreshStatus = [this, login] {
            calls.push_back(QStringLiteral("loginItem"));
            login->refreshStatus();
        };
        // Either signal triggers onChange. The connection returned is the one for
        // isEnabledChanged; the one for failures lasts until the context or the controller is
        // destroyed.
        s.launchAtLogin.observe = [login](QObject* context, std::function<void()> onChange) {
            QObject::connect(login, &LaunchAtLoginController::userFailureKindChanged, context, onChange);
            return QObject::connect(login, &LaunchAtLoginController::isEnabledChanged, context, onChange);
        };
        s.readPermissions = [this] {
            calls.push_back(QStringLiteral("permissions"));
            return SettingsPermissionStates { true, false, true, false };
        };
        s.setHotKeysSuspended = [this](bool suspended) { suspensions.push_back(suspended); };
        s.refreshCloudLibraryPromptIfNeeded = [this] { calls.push_back(QStringLiteral("syncPrompt")); };
        s.qwenAsrIsReady = [this] {
            calls.push_back(QStringLiteral("qwenReady"));
            return true;
        };
        // Counted in an atomic and not in calls, since a plain vector must not be written from two
        // threads at once. whisperBinaryFound is an ordinary bool, so set it before a lookup can
        // run.
        s.resolveWhisperBinary = [this] {
            whisperLookups.fetch_add(1);
            return whisperBinaryFound;
        };
        // Keeps the tiers of the latest call only; calls shows how often it was asked.
        s.verifyInstalledWhisperModels = [this](const QList<WhisperModelTier>& tiers) {
            calls.push_back(QStringLiteral("verifyModels"));
            verifiedTiers = tiers;
        };
        s.refreshOllamaCatalog
            = [this](const QString& url) { calls.push_back(QStringLiteral("ollama:") + url); };
        s.refreshUpdatesIfNeeded = [this] { calls.push_back(QStringLiteral("updates")); };
        s.hasAvailableRelease = [] { return false; };
        s.installedDisplayVersion = [] { return QStringLiteral("1.4.2"); };
        return s;
    }

    // From overrides only resolveWhisperBinary is used; the other services come from services(). A
    // second call replaces the view, which ends references to the earlier one. The view is
    // returned hidden, until show().
    SettingsView& makeView(std::optional<SettingsNavigationDestination> destination = std::nullopt,
        bool preview = false, SettingsViewServices overrides = {})
    {
        SettingsViewServices s = services();
        if (overrides.resolveWhisperBinary)
            s.resolveWhisperBinary = overrides.resolveWhisperBinary;
        view = std::make_unique<SettingsView>(*settings, std::move(s), true, destination, preview);
        view->resize(900, 700);
        return *view;
    }

    void show()
    {
        view->show();
        settle();
    }

    // Runs the queued rebuilds and deletions.
    static void settle() { velmora::test::drainEvents(); }

    // Searches the whole tree below the view and gives null when no child has that name and type.
    // Needs makeView first, and a rebuild may delete what it returned.
    template <class T> T* find(const QString& name) const { return view->findChild<T*>(name); }

    // Declared first and so destroyed last, after the defaults and the controller that use files
    // in it.
    ScopedTestHome home;
    FakeClock clock;
    NotificationCenter notifications;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<LaunchAtLoginController> launchAtLogin;
    std::unique_ptr<SettingsView> view;
    // One log shared by several services, in the order they were called, so a test can check the
    // sequence as well as the presence of a call.
    std::vector<QString> calls;
    std::vector<bool> suspensions;
    std::atomic<int> whisperLookups { 0 };
    bool whisperBinaryFound = true;
    QList<WhisperModelTier> verifiedTiers;
};

} // namespace velmora::test
