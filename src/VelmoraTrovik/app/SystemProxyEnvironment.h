#pragma once

#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace velmora {

// Writes the proxy part of a child process's environment: proxy variables
// inherited from our own environment first, gaps filled from the system proxy
// settings, SOCKS optionally forbidden, and a default bypass list. Pure: the
// caller passes every input (see SystemProxySettings for the system side).
//
// The system settings use the keys "HTTPEnable"/"HTTPProxy"/"HTTPPort", the
// same for "HTTPS" and "SOCKS", and "ExceptionsList" (a list of texts).
class SystemProxyEnvironment {
public:
    using Environment = QMap<QString, QString>;

    // With `includeProxy` false every proxy variable is removed and the
    // bypass list becomes "*", so the child goes direct.
    static Environment apply(Environment environment, const Environment& inherited,
        const std::optional<QVariantMap>& systemProxy, bool includeProxy, bool allowSOCKS);

    // "<scheme>://<host>:<port>" when the group is enabled (a non-zero
    // number), the host is not blank and the port lies in 1...65535.
    static std::optional<QString> proxyURL(
        const QVariant& enabled, const QVariant& host, const QVariant& port, const QString& scheme);
    // "localhost,127.0.0.1,::1" followed by the usable exceptions.
    static QString buildNoProxy(const QVariant& exceptions);
};

} // namespace velmora
