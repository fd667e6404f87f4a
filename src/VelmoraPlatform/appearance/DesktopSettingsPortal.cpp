/*
 * Asks the desktop's settings portal over the session bus for three settings and turns both the
 * answers and later changes into Qt signals. start() subscribes to changes and then sends one
 * asynchronous Read per key; answers and change signals meet in deliver(), which picks the signal
 * by namespace and key. Variant layers are peeled off on the way, so both sources give plain
 * values. No value is remembered, so one equal to the last is emitted again.
 */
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
const QString kInterfaceNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString kAnimationsKey = QStringLiteral("enable-animations");

// Read() wraps the value twice (v of v); ReadOne() and the change signal once.
std::optional<QVariant> unwrapVariant(const QVariant& value)
{
    QVariant current = value;
    // Four rounds bound the peeling. A number wrapped twice takes two rounds and leaves through
    // the break on the third; a value nested deeper than four comes back still wrapped and fails
    // the callers' type checks.
    for (int depth = 0; depth < 4; ++depth) {
        if (current.userType() == qMetaTypeId<QDBusVariant>()) {
            current = current.value<QDBusVariant>().variant();
            continue;
        }
        // A nested variant can arrive still marshalled. It is read on only when the argument
        // stands at a variant; any other marshalled type, such as a structure, gives none.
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
    return current;
}

} // namespace

DesktopSettingsPortal::DesktopSettingsPortal(QObject* parent) : QObject(parent) { }

DesktopSettingsPortal::~DesktopSettingsPortal() = default;

std::optional<uint> DesktopSettingsPortal::unwrapUnsigned(const QVariant& value)
{
    const std::optional<QVariant> unwrapped = unwrapVariant(value);
    if (!unwrapped)
        return std::nullopt;
    const QVariant& current = *unwrapped;
    switch (current.userType()) {
    case QMetaType::UInt:
        return current.toUInt();
    case QMetaType::Int:
        // A signed number passes only when it is not negative: 1 gives 1, while -1 gives none
        // instead of wrapping to a huge unsigned value.
        return current.toInt() >= 0 ? std::optional<uint>(uint(current.toInt())) : std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<bool> DesktopSettingsPortal::unwrapBool(const QVariant& value)
{
    const std::optional<QVariant> unwrapped = unwrapVariant(value);
    if (!unwrapped || unwrapped->userType() != QMetaType::Bool)
        return std::nullopt;
    return unwrapped->toBool();
}

void DesktopSettingsPortal::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribed before the reads go out, so a change just after a read's answer is not missed.
    // The slot is found by its signature text: changing its parameter types without this string
    // breaks the connection at run time only.
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
        SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    readKey(kAppearanceNamespace, kColorSchemeKey);
    readKey(kAppearanceNamespace, kContrastKey);
    readKey(kInterfaceNamespace, kAnimationsKey);
}

void DesktopSettingsPortal::readKey(const QString& nameSpace, const QString& key)
{
    QDBusMessage message
        = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    message << nameSpace << key;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, nameSpace, key] {
        // The watcher is the sender of the signal being handled, so its deletion waits for the
        // event loop.
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        // No portal, or a key this portal does not know: stay with the defaults.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        deliver(nameSpace, key, reply.arguments().constFirst());
    });
}

void DesktopSettingsPortal::onSettingChanged(
    const QString& nameSpace, const QString& key, const QDBusVariant& value)
{
    deliver(nameSpace, key, value.variant());
}

void DesktopSettingsPortal::deliver(const QString& nameSpace, const QString& key, const QVariant& value)
{
    // The namespace is settled before unwrapping because the animation switch is a bool and the
    // appearance values are numbers. Change signals can name settings not handled here; those are
    // dropped.
    if (nameSpace == kInterfaceNamespace) {
        if (key != kAnimationsKey)
            return;
        if (const auto enabled = unwrapBool(value))
            Q_EMIT animationsEnabledChanged(*enabled);
        return;
    }
    if (nameSpace != kAppearanceNamespace)
        return;
    const auto number = unwrapUnsigned(value);
    if (!number)
        return;
    if (key == kColorSchemeKey)
        Q_EMIT colorSchemeChanged(*number);
    else if (key == kContrastKey)
        Q_EMIT contrastChanged(*number);
}

} // namespace velmora
