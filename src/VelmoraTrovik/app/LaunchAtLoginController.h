#pragma once

#include "VelmoraTrovik/app/LaunchAtLoginServicing.h"
#include "VelmoraTrovik/values/LaunchAtLoginFailureKind.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>

#include <memory>
#include <optional>

namespace velmora {

class UserDefaults;

// Launch at login as the settings show it: enabled, waiting for approval,
// and the last failure of a user action. On by default: the first launch
// registers the login item unless the system already has it.
//
// Main thread only; the service calls are synchronous.
class LaunchAtLoginController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool requiresSystemApproval READ requiresSystemApproval NOTIFY requiresSystemApprovalChanged)

public:
    using FailureKind = LaunchAtLoginFailureKind;

    static inline const QString didBootstrapDefaultsKey = QStringLiteral("didBootstrapLaunchAtLoginV1");
    static inline const QString loginLaunchArgument = QStringLiteral("--launched-at-login");
    static inline const QString loginLaunchEnvironmentVariable = QStringLiteral("VELMORA_LAUNCHED_AT_LOGIN");

    // With `canManageSystemLoginItem` false the controller never registers,
    // unregisters or reads the status; the switch is only mirrored.
    LaunchAtLoginController(std::unique_ptr<LaunchAtLoginServicing> service, UserDefaults& defaults,
        bool canManageSystemLoginItem, QObject* parent = nullptr);
    ~LaunchAtLoginController() override;

    // A controller over the XDG autostart entry of this executable and
    // `defaults`; one that manages nothing when the executable cannot be
    // started by an autostart entry.
    static std::unique_ptr<LaunchAtLoginController> forThisExecutable(UserDefaults& defaults);

    bool isEnabled() const { return m_isEnabled; }
    bool requiresSystemApproval() const { return m_requiresSystemApproval; }
    std::optional<FailureKind> userFailureKind() const { return m_userFailureKind; }
    bool canManageSystemLoginItem() const { return m_canManageSystemLoginItem; }

    // Once per launch, whatever kind of launch it is.
    void bootstrapDefaultRegistrationIfNeeded();
    // When the application becomes active and when the settings are shown.
    void refreshStatus();
    // Publishes only what changes.
    void applyStatus(LaunchAtLoginServiceStatus status);
    // The user's switch.
    void setEnabled(bool enabled);
    void resetToProductDefault();
    void openSystemSettingsLoginItems();

    // The argument "--launched-at-login" or VELMORA_LAUNCHED_AT_LOGIN=1.
    static bool hasExplicitLoginLaunchFlag(const QStringList& arguments, const QProcessEnvironment& environment);
    // On Linux the autostart entry's flag is the only sign of a login launch.
    static bool isLoginItemLaunch(const QStringList& arguments, const QProcessEnvironment& environment)
    {
        return hasExplicitLoginLaunchFlag(arguments, environment);
    }

Q_SIGNALS:
    void isEnabledChanged(bool enabled);
    void requiresSystemApprovalChanged(bool requiresApproval);
    void userFailureKindChanged();

private:
    void setUserFailureKind(std::optional<FailureKind> kind);
    void markBootstrapped();

    bool m_isEnabled = false;
    bool m_requiresSystemApproval = false;
    std::optional<FailureKind> m_userFailureKind;
    std::unique_ptr<LaunchAtLoginServicing> m_service;
    UserDefaults& m_defaults;
    bool m_canManageSystemLoginItem;
};

} // namespace velmora
