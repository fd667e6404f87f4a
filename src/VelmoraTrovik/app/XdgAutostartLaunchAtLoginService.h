#pragma once

#include "VelmoraTrovik/app/LaunchAtLoginServicing.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmora {

// Launch at login as an XDG autostart entry. The entry starts the executable
// with "--launched-at-login"; a missing entry, or one the desktop marks
// hidden or disabled, is not registered. Desktops show no approval step.
class XdgAutostartLaunchAtLoginService final : public LaunchAtLoginServicing {
public:
    static constexpr qint64 kEntryUnwritable = 1;
    static constexpr qint64 kEntryNotRemovable = 2;
    static constexpr qint64 kExecutableUnusable = 3;

    XdgAutostartLaunchAtLoginService(QString entryPath, QString executablePath);

    // "<XDG config home>/autostart/velmora.desktop".
    static QString defaultEntryPath();
    // The Exec value that starts `executablePath` at login, quoted and
    // escaped for a desktop entry; none for a path no Exec line can carry
    // (control characters) or a relative one.
    static std::optional<QString> execLine(const QString& executablePath);
    static std::optional<QByteArray> desktopEntry(const QString& executablePath);

    LaunchAtLoginServiceStatus status() const override;
    std::expected<void, LaunchAtLoginServiceError> registerLoginItem() override;
    std::expected<void, LaunchAtLoginServiceError> unregisterLoginItem() override;
    // There is no login-items page to open: the switch acts directly.
    void openSystemSettingsLoginItems() override { }

private:
    QString m_entryPath;
    QString m_executablePath;
};

} // namespace velmora
