#include "VelmoraPlatform/appearance/DesktopSettingsPortal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace velmora {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");
const QString kContrastKey = QStringLiteral("contrast");

} // namespace

DesktopSettingsPortal::DesktopSettingsPortal(QObject* parent) : QObject(parent) { }

DesktopSettingsPortal::~DesktopSettingsPortal() = default;

std::optional<uint> DesktopSettingsPortal::unwrapUnsigned(const QVariant& value)
{
    QVariant current = value;
    // Read() wraps the value twice (v of v); ReadOne() and the change signal once.
    for (int depth = 0; depth < 4; ++depth) {
        if (current.userType() == qMetaTypeId<QDBusVariant>()) {
            current = current.value<QDBusVariant>().variant();
            continue;
        }
        if (current.userType() == qMetaTypeId<QDBusArgument>()) {
            const auto argument = current.value<QDBusArgument>();
            if (argument.currentType() != QDBusArgument::VariantType)
                return std::nullopt;
            QDBusVariant inner;
            argument >> inner;
            current = inner.variant();
            continue;
        }
        break;
    }
    switch (current.userType()) {
    case QMetaType::UInt:
        return current.toUInt();
    case QMetaType::Int:
        return current.toInt() >= 0 ? std::optional<uint>(uint(current.toInt())) : std::nullopt;
    default:
        return std::nullopt;
    }
}

void DesktopSettingsPortal::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
        SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    readKey(kColorSchemeKey);
    readKey(kContrastKey);
}

void DesktopSettingsPortal::readKey(const QString& key)
{
    QDBusMessage message
        = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    message << kAppearanceNamespace << key;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, key] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        // No portal, or a key this portal does not know: stay with the defaults.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        deliver(key, reply.arguments().constFirst());
    });
}

void DesktopSettingsPortal::onSettingChanged(
    const QString& nameSpace, const QString& key, const QDBusVariant& value)
{
    if (nameSpace != kAppearanceNamespace)
        return;
    deliver(key, value.variant());
}

void DesktopSettingsPortal::deliver(const QString& key, const QVariant& value)
{
    const auto number = unwrapUnsigned(value);
    if (!number)
        return;
    if (key == kColorSchemeKey)
        Q_EMIT colorSchemeChanged(*number);
    else if (key == kContrastKey)
        Q_EMIT contrastChanged(*number);
}

} // namespace velmora
