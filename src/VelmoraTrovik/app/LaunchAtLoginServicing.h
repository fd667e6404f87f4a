#pragma once

#include <QString>

#include <expected>

namespace velmora {

enum class LaunchAtLoginServiceStatus { notRegistered, enabled, requiresApproval, notFound };

// A failed change of the login item, with the numbers the log shows.
struct LaunchAtLoginServiceError {
    QString domain;
    qint64 code = 0;

    bool operator==(const LaunchAtLoginServiceError&) const = default;
};

// The system side of launch at login.
class LaunchAtLoginServicing {
public:
    virtual ~LaunchAtLoginServicing() = default;

    virtual LaunchAtLoginServiceStatus status() const = 0;
    virtual std::expected<void, LaunchAtLoginServiceError> registerLoginItem() = 0;
    virtual std::expected<void, LaunchAtLoginServiceError> unregisterLoginItem() = 0;
    virtual void openSystemSettingsLoginItems() = 0;
};

// Stands in when the process cannot manage a login item: it only remembers
// the last switch.
class NoOpLaunchAtLoginService final : public LaunchAtLoginServicing {
public:
    explicit NoOpLaunchAtLoginService(LaunchAtLoginServiceStatus initialStatus) : m_currentStatus(initialStatus) { }

    LaunchAtLoginServiceStatus status() const override { return m_currentStatus; }
    std::expected<void, LaunchAtLoginServiceError> registerLoginItem() override
    {
        m_currentStatus = LaunchAtLoginServiceStatus::enabled;
        return {};
    }
    std::expected<void, LaunchAtLoginServiceError> unregisterLoginItem() override
    {
        m_currentStatus = LaunchAtLoginServiceStatus::notRegistered;
        return {};
    }
    void openSystemSettingsLoginItems() override { }

private:
    LaunchAtLoginServiceStatus m_currentStatus;
};

} // namespace velmora
