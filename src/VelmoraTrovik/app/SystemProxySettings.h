#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace velmora {

// The desktop's proxy settings in the form SystemProxyEnvironment reads
// ("HTTPEnable", "HTTPProxy", "HTTPPort", the same for "HTTPS" and "SOCKS",
// "ExceptionsList"). On Linux they come from GNOME's settings schema
// "org.gnome.system.proxy"; without it there are no system settings.
//
// Proxy user names and passwords stored there are never read into the
// result, and nothing here logs a value.
class SystemProxySettings {
public:
    // The text of `gsettings list-recursively org.gnome.system.proxy`, or
    // none when the program or the schema is missing.
    using GSettingsReader = std::function<std::optional<QString>()>;

    // Runs gsettings (bounded to a short wait) and converts its listing.
    static std::optional<QVariantMap> current(const GSettingsReader& reader = readGSettings);
    // Only the "manual" mode gives enabled groups; "none" and "auto" (a PAC
    // script, which children cannot evaluate) give settings with every
    // group disabled. A listing without the mode key gives none.
    static std::optional<QVariantMap> fromGSettingsListing(const QString& listing);
    static std::optional<QString> readGSettings();
};

} // namespace velmora
