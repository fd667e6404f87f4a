/*
 * Turns the status and call results of a login-item service into published state: enabled, waiting
 * for approval, and the last failure kind. After a register or unregister call the status is read
 * again and passed through applyStatus, so the published values follow the service, not the
 * requested value. A flag in the user defaults limits automatic registration to one attempt, and
 * setEnabled sets it too, so bootstrap cannot undo an earlier choice by the user. A controller
 * that may not manage the login item never asks for the status and only keeps the switch value.
 */
#include "VelmoraTrovik/app/LaunchAtLoginController.h"

#include "VelmoraTrovik/app/XdgAutostartLaunchAtLoginService.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace velmora {

namespace {

// Codes of the platform's login-item errors that the decisions below
// recognise, whatever their domain.
constexpr qint64 kCodeUnknownJob = 6;
// Counts as waiting for approval in setEnabled, unless the status read afterwards is enabled.
constexpr qint64 kCodeLaunchDenied = 11;
// Keeps the first registration from logging an error when the item is already there; the status
// read that follows still decides what is shown.
constexpr qint64 kCodeAlreadyRegistered = 12;

} // namespace

LaunchAtLoginController::LaunchAtLoginController(std::unique_ptr<LaunchAtLoginServicing> service,
    UserDefaults& defaults, bool canManageSystemLoginItem, QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_defaults(defaults)
    , m_canManageSystemLoginItem(canManageSystemLoginItem)
{
    // Assigned directly instead of through applyStatus, because nothing can be connected to the
    // signals yet. The status comes from m_service, as the `service` parameter was already moved
    // from.
    if (m_canManageSystemLoginItem) {
        const LaunchAtLoginServiceStatus status = m_service->status();
        m_isEnabled = status == LaunchAtLoginServiceStatus::enabled;
        m_requiresSystemApproval = status == LaunchAtLoginServiceStatus::requiresApproval;
    }
}

LaunchAtLoginController::~LaunchAtLoginController() = default;

std::unique_ptr<LaunchAtLoginController> LaunchAtLoginController::forThisExecutable(UserDefaults& defaults)
{
    // A process without a usable executable path cannot be started by an
    // autostart entry.
    const QString executable = QCoreApplication::applicationFilePath();
    const bool canManage = !executable.isEmpty() && QFileInfo(executable).isExecutable();
    // Both branches fill this pointer, since the controller calls through m_service without a null
    // check.
    std::unique_ptr<LaunchAtLoginServicing> service;
    if (canManage) {
        service = std::make_unique<XdgAutostartLaunchAtLoginService>(
            XdgAutostartLaunchAtLoginService::defaultEntryPath(), executable);
    } else {
        service = std::make_unique<NoOpLaunchAtLoginService>(LaunchAtLoginServiceStatus::notRegistered);
    }
    return std::make_unique<LaunchAtLoginController>(std::move(service), defaults, canManage);
}

void LaunchAtLoginController::markBootstrapped()
{
    m_defaults.set(didBootstrapDefaultsKey, true);
}

// The first run with the flag unset may register the item; later runs only read the status and
// publish it.
void LaunchAtLoginController::bootstrapDefaultRegistrationIfNeeded()
{
    if (!m_canManageSystemLoginItem)
        return;
    if (!m_defaults.boolValue(didBootstrapDefaultsKey)) {
        // Set before the attempt, so a failed first registration is not tried again on the next
        // launch.
        markBootstrapped();
        const LaunchAtLoginServiceStatus status = m_service->status();
        if (status == LaunchAtLoginServiceStatus::enabled) {
            applyStatus(status);
            TROVLOG_INFO(Trovlog::general(), "LaunchAtLogin: already enabled on first bootstrap");
            return;
        }
        if (status == LaunchAtLoginServiceStatus::requiresApproval) {
            applyStatus(status);
            TROVLOG_INFO(Trovlog::general(), "LaunchAtLogin: system requires approval on first bootstrap");
            return;
        }
        // A failed first registration is only logged: the user never asked.
        const auto registered = m_service->registerLoginItem();
        if (registered) {
            TROVLOG_INFO(Trovlog::general(), "LaunchAtLogin: auto-enabled on first launch");
        } else if (registered.error().code != kCodeAlreadyRegistered) {
            TROVLOG_ERROR(Trovlog::general(),
                "LaunchAtLogin: first-launch registration incomplete domain=%{public}s code=%{public}ld",
                registered.error().domain, static_cast<long>(registered.error().code));
        }
    }
    // Reached on later launches and after a first registration attempt, whether it succeeded or
    // not. The early returns above have already applied their status.
    const LaunchAtLoginServiceStatus status = m_service->status();
    applyStatus(status);
    // Only an enabled status clears the failure; with another status the last failure of a user
    // action stays visible.
    if (status == LaunchAtLoginServiceStatus::enabled)
        setUserFailureKind(std::nullopt);
}

// Reads and publishes the status but never registers, so an item removed outside the application
// stays removed.
void LaunchAtLoginController::refreshStatus()
{
    if (!m_canManageSystemLoginItem)
        return;
    const LaunchAtLoginServiceStatus status = m_service->status();
    applyStatus(status);
    if (status == LaunchAtLoginServiceStatus::enabled)
        setUserFailureKind(std::nullopt);
}

// notRegistered and notFound both give false for both values. Each value is stored before its own
// signal, but isEnabledChanged goes out first: on a change from requiresApproval to enabled, its
// slots still read requiresSystemApproval as true.
void LaunchAtLoginController::applyStatus(LaunchAtLoginServiceStatus status)
{
    const bool enabled = status == LaunchAtLoginServiceStatus::enabled;
    const bool requiresApproval = status == LaunchAtLoginServiceStatus::requiresApproval;
    if (m_isEnabled != enabled) {
        m_isEnabled = enabled;
        Q_EMIT isEnabledChanged(enabled);
    }
    if (m_requiresSystemApproval != requiresApproval) {
        m_requiresSystemApproval = requiresApproval;
        Q_EMIT requiresSystemApprovalChanged(requiresApproval);
    }
}

// An unchanged kind emits nothing. Since setEnabled clears the kind first, the same failure twice
// in a row still notifies twice more: once for the clearing, once for the new failure.
void LaunchAtLoginController::setUserFailureKind(std::optional<FailureKind> kind)
{
    if (m_userFailureKind == kind)
        return;
    m_userFailureKind = kind;
    Q_EMIT userFailureKindChanged();
}

void LaunchAtLoginController::setEnabled(bool enabled)
{
    // Without management the switch cannot fail, so neither the bootstrap flag nor the failure
    // kind is touched.
    if (!m_canManageSystemLoginItem) {
        if (m_isEnabled != enabled) {
            m_isEnabled = enabled;
            Q_EMIT isEnabledChanged(enabled);
        }
        return;
    }
    markBootstrapped();
    setUserFailureKind(std::nullopt);

    // The status read after the call decides, not the call's error.
    if (enabled) {
        const auto registered = m_service->registerLoginItem();
        const LaunchAtLoginServiceStatus status = m_service->status();
        applyStatus(status);
        // With code 11 and status notRegistered, the failure becomes requiresApproval although
        // applyStatus left requiresSystemApproval false. With code 11 and status enabled, the call
        // counts as a success.
        const bool denied = !registered && registered.error().code == kCodeLaunchDenied;
        if (status == LaunchAtLoginServiceStatus::requiresApproval
            || (status != LaunchAtLoginServiceStatus::enabled && denied)) {
            setUserFailureKind(FailureKind::requiresApproval);
            TROVLOG_ERROR(Trovlog::general(), "LaunchAtLogin: requires approval");
        } else if (status == LaunchAtLoginServiceStatus::enabled) {
            setUserFailureKind(std::nullopt);
            TROVLOG_INFO(Trovlog::general(), "LaunchAtLogin: enabled");
        } else if (!registered) {
            setUserFailureKind(FailureKind::registrationFailed);
            TROVLOG_ERROR(Trovlog::general(), "LaunchAtLogin: register failed domain=%{public}s code=%{public}ld",
                registered.error().domain, static_cast<long>(registered.error().code));
        } else {
            // The call reported success but the status disagrees; the user sees the same failure
            // as for an error, and only the log differs.
            setUserFailureKind(FailureKind::registrationFailed);
            TROVLOG_ERROR(Trovlog::general(), "LaunchAtLogin: register completed without enabled status");
        }
        return;
    }

    const auto unregistered = m_service->unregisterLoginItem();
    const LaunchAtLoginServiceStatus status = m_service->status();
    applyStatus(status);
    // Still enabled means the switch-off failed, even when the call itself reported no error.
    if (status == LaunchAtLoginServiceStatus::enabled) {
        setUserFailureKind(FailureKind::unregistrationFailed);
        if (!unregistered) {
            TROVLOG_ERROR(Trovlog::general(), "LaunchAtLogin: unregister failed domain=%{public}s code=%{public}ld",
                unregistered.error().domain, static_cast<long>(unregistered.error().code));
        }
    } else if (!unregistered && unregistered.error().code != kCodeUnknownJob) {
        TROVLOG_ERROR(Trovlog::general(), "LaunchAtLogin: unregister non-fatal domain=%{public}s code=%{public}ld",
            unregistered.error().domain, static_cast<long>(unregistered.error().code));
        setUserFailureKind(std::nullopt);
    } else {
        TROVLOG_INFO(Trovlog::general(), "LaunchAtLogin: disabled");
        setUserFailureKind(std::nullopt);
    }
}

// Goes through setEnabled, so a failure is published as if the user had used the switch.
void LaunchAtLoginController::resetToProductDefault()
{
    if (m_canManageSystemLoginItem)
        setEnabled(true);
}

void LaunchAtLoginController::openSystemSettingsLoginItems()
{
    m_service->openSystemSettingsLoginItems();
}

bool LaunchAtLoginController::hasExplicitLoginLaunchFlag(
    const QStringList& arguments, const QProcessEnvironment& environment)
{
    // Both matches are exact: the value "true" does not count, nor does an argument such as
    // "--launched-at-login=1".
    return environment.value(loginLaunchEnvironmentVariable) == QStringLiteral("1")
        || arguments.contains(loginLaunchArgument);
}

} // namespace velmora
