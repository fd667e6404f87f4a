/*
 * Works out the proxy variables for a child process from its arguments alone, keeping no state
 * between calls. With proxies switched off, apply wipes the variables and returns early. Otherwise
 * it lays inherited values over the given map, fills gaps from the system settings through
 * proxyURL and buildNoProxy, and strips SOCKS addresses last. The order matters, since each step
 * looks at what the earlier ones left in the map.
 */
#include "VelmoraTrovik/app/SystemProxyEnvironment.h"

#include <QStringList>

#include <array>

namespace velmora {

namespace {

// apply picks pairs by index: 0 and 1 for HTTP, 2 and 3 for HTTPS, 4 and 5 for the catch-all.
// Reordering would put addresses under the wrong names.
const std::array<QString, 6> kProxyVariables {QStringLiteral("HTTP_PROXY"), QStringLiteral("http_proxy"),
    QStringLiteral("HTTPS_PROXY"), QStringLiteral("https_proxy"), QStringLiteral("ALL_PROXY"),
    QStringLiteral("all_proxy")};
const QString kNoProxyUpper = QStringLiteral("NO_PROXY");
const QString kNoProxyLower = QStringLiteral("no_proxy");

std::array<QString, 8> allVariables()
{
    return {kProxyVariables[0], kProxyVariables[1], kProxyVariables[2], kProxyVariables[3], kProxyVariables[4],
        kProxyVariables[5], kNoProxyUpper, kNoProxyLower};
}

// Present and not only blanks.
bool isSet(const SystemProxyEnvironment::Environment& environment, const QString& name)
{
    const auto it = environment.constFind(name);
    return it != environment.cend() && !it->trimmed().isEmpty();
}

bool anyProxySet(const SystemProxyEnvironment::Environment& environment)
{
    for (const QString& name : kProxyVariables) {
        if (isSet(environment, name))
            return true;
    }
    return false;
}

// A bool counts, so an enable flag may be true or 1, but the text "1" does not. An absent setting
// is an invalid QVariant and gives false.
bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

void fillPair(SystemProxyEnvironment::Environment& environment, const QString& upper, const QString& lower,
    const std::optional<QString>& url)
{
    if (!url)
        return;
    environment.insert(upper, *url);
    environment.insert(lower, *url);
}

} // namespace

SystemProxyEnvironment::Environment SystemProxyEnvironment::apply(Environment environment,
    const Environment& inherited, const std::optional<QVariantMap>& systemProxy, bool includeProxy, bool allowSOCKS)
{
    if (!includeProxy) {
        for (const QString& name : allVariables())
            environment.remove(name);
        environment.insert(kNoProxyUpper, QStringLiteral("*"));
        environment.insert(kNoProxyLower, QStringLiteral("*"));
        return environment;
    }

    for (const QString& name : allVariables()) {
        if (isSet(inherited, name))
            environment.insert(name, inherited.value(name).trimmed());
    }

    if (systemProxy) {
        const QVariantMap& settings = *systemProxy;
        const auto value = [&](const char* key) { return settings.value(QString::fromLatin1(key)); };
        // A value under either spelling blocks the fill, so a lone http_proxy is not joined by an
        // HTTP_PROXY with another address.
        if (!isSet(environment, kProxyVariables[0]) && !isSet(environment, kProxyVariables[1])) {
            fillPair(environment, kProxyVariables[0], kProxyVariables[1],
                proxyURL(value("HTTPEnable"), value("HTTPProxy"), value("HTTPPort"), QStringLiteral("http")));
        }
        if (!isSet(environment, kProxyVariables[2]) && !isSet(environment, kProxyVariables[3])) {
            // HTTPS proxies are reached with plain HTTP CONNECT.
            fillPair(environment, kProxyVariables[2], kProxyVariables[3],
                proxyURL(value("HTTPSEnable"), value("HTTPSProxy"), value("HTTPSPort"), QStringLiteral("http")));
        }
        // SOCKS is a fallback: any proxy already set, inherited or just filled in, keeps the
        // system's SOCKS group out.
        if (allowSOCKS && !anyProxySet(environment)) {
            fillPair(environment, kProxyVariables[4], kProxyVariables[5],
                proxyURL(value("SOCKSEnable"), value("SOCKSProxy"), value("SOCKSPort"), QStringLiteral("socks5h")));
        }
        if (anyProxySet(environment) && !isSet(environment, kNoProxyUpper) && !isSet(environment, kNoProxyLower)) {
            const QString bypass = buildNoProxy(value("ExceptionsList"));
            environment.insert(kNoProxyUpper, bypass);
            environment.insert(kNoProxyLower, bypass);
        }
    }

    // Runs after all filling, so inherited SOCKS addresses go too. Lower-casing makes a value
    // starting with SOCKS5 match as well.
    if (!allowSOCKS) {
        for (const QString& name : kProxyVariables) {
            const auto it = environment.constFind(name);
            if (it != environment.cend() && it->trimmed().toLower().startsWith(QStringLiteral("socks")))
                environment.remove(name);
        }
    }
    return environment;
}

std::optional<QString> SystemProxyEnvironment::proxyURL(
    const QVariant& enabled, const QVariant& host, const QVariant& port, const QString& scheme)
{
    if (!isNumber(enabled) || enabled.toDouble() == 0)
        return std::nullopt;
    if (host.typeId() != QMetaType::QString)
        return std::nullopt;
    QString hostText = host.toString().trimmed();
    if (hostText.isEmpty())
        return std::nullopt;
    if (!isNumber(port) || port.typeId() == QMetaType::Bool)
        return std::nullopt;
    const double portNumber = port.toDouble();
    // The negated range also refuses NaN. A fraction passes and is cut off below, so 8080.9
    // becomes 8080.
    if (!(portNumber >= 1 && portNumber <= 65535))
        return std::nullopt;
    const qsizetype schemeEnd = hostText.indexOf(QStringLiteral("://"));
    // The caller's scheme wins over one stored with the host, so everything up to and including
    // :// is cut.
    if (schemeEnd >= 0) {
        hostText = hostText.mid(schemeEnd + 3);
        if (hostText.isEmpty())
            return std::nullopt;
    }
    // A host with a colon is taken as an IPv6 literal, whose brackets keep its colons apart from
    // the port: ::1 with 8080 gives [::1]:8080.
    if (hostText.contains(QLatin1Char(':')) && !hostText.startsWith(QLatin1Char('[')))
        hostText = QLatin1Char('[') + hostText + QLatin1Char(']');
    return scheme + QStringLiteral("://") + hostText + QLatin1Char(':')
        + QString::number(static_cast<int>(portNumber));
}

QString SystemProxyEnvironment::buildNoProxy(const QVariant& exceptions)
{
    QStringList list {QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
    // One entry that is not text rejects the whole list, leaving just the three local names;
    // toStringList would otherwise convert a number to text.
    const bool isTextList = exceptions.typeId() == QMetaType::QStringList
        || (exceptions.typeId() == QMetaType::QVariantList && [&] {
               for (const QVariant& entry : exceptions.toList()) {
                   if (entry.typeId() != QMetaType::QString)
                       return false;
               }
               return true;
           }());
    if (isTextList) {
        for (const QString& raw : exceptions.toStringList()) {
            QString entry = raw.trimmed();
            if (entry.isEmpty())
                continue;
            // Drops the star but keeps the dot, so *.example.org becomes .example.org. Doing this
            // before the duplicate check lets both spellings end up as one entry.
            if (entry.startsWith(QStringLiteral("*.")))
                entry.remove(0, 1);
            // A bare star would bypass the proxy for every host, as apply does when proxies are
            // off.
            if (entry == QStringLiteral("*") || list.contains(entry))
                continue;
            list.append(entry);
        }
    }
    return list.join(QLatin1Char(','));
}

} // namespace velmora
