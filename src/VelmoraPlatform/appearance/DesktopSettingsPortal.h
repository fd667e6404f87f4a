#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

class QDBusVariant;

namespace velmora {

// Reads the desktop's appearance settings from the freedesktop settings
// portal (org.freedesktop.portal.Settings, namespace
// "org.freedesktop.appearance", and GNOME's animation switch in
// "org.gnome.desktop.interface") and reports them, then every later change.
// Without a session bus or a portal nothing is reported. Main thread only.
class DesktopSettingsPortal final : public QObject {
    Q_OBJECT

public:
    explicit DesktopSettingsPortal(QObject* parent = nullptr);
    ~DesktopSettingsPortal() override;

    // Asks for the current values (asynchronously) and subscribes to changes.
    void start();

    // The unsigned value inside a portal reply, which arrives wrapped in one
    // or two variant layers depending on the portal's version.
    static std::optional<uint> unwrapUnsigned(const QVariant& value);
    static std::optional<bool> unwrapBool(const QVariant& value);

Q_SIGNALS:
    // 0 no preference, 1 prefer dark, 2 prefer light.
    void colorSchemeChanged(uint value);
    // 0 no preference, 1 higher contrast.
    void contrastChanged(uint value);
    // false when the desktop asks applications not to animate.
    void animationsEnabledChanged(bool enabled);

private Q_SLOTS:
    void onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void readKey(const QString& nameSpace, const QString& key);
    void deliver(const QString& nameSpace, const QString& key, const QVariant& value);
};

} // namespace velmora
