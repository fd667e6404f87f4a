/*
 * Checks the path a desktop setting takes from a D-Bus style change report to the appearance the
 * widgets read. The first tests feed DesktopSettingsPortal raw values and watch which signals come
 * out; the next sets VLSystemAppearance directly and counts its notifications. The last joins both
 * through followDesktopSettingsPortal and emits the portal's signals by hand. The checks follow
 * each call directly, without running an event loop in between.
 */
#include "VelmoraPlatform/appearance/DesktopSettingsPortal.h"
#include "VelmoraTrovik/adapters/designkit/DesktopAppearanceFeed.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"

#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(DesktopSettingsPortal, ReportsGnomeAnimationSwitchOnly)
{
    DesktopSettingsPortal portal;
    QSignalSpy animations(&portal, &DesktopSettingsPortal::animationsEnabledChanged);
    QSignalSpy contrast(&portal, &DesktopSettingsPortal::contrastChanged);
    // Calls the slot by name through the meta-object, as a settings report would arrive. The
    // direct connection runs it before invokeMethod returns, so the spies can be read straight
    // afterwards.
    const auto change = [&portal](const char* nameSpace, const char* key, const QVariant& value) {
        ASSERT_TRUE(QMetaObject::invokeMethod(&portal, "onSettingChanged", Qt::DirectConnection,
            Q_ARG(QString, QString::fromLatin1(nameSpace)), Q_ARG(QString, QString::fromLatin1(key)),
            Q_ARG(QDBusVariant, QDBusVariant(value))));
    };
    change("org.gnome.desktop.interface", "enable-animations", QVariant(false));
    // The same switch wrapped in a second QDBusVariant must be unwrapped and still count as a
    // boolean.
    change("org.gnome.desktop.interface", "enable-animations", QVariant::fromValue(QDBusVariant(true)));
    // Another key of the namespace, a value of the wrong type, and the key in
    // another namespace are not the animation switch.
    change("org.gnome.desktop.interface", "color-scheme", QVariant(false));
    change("org.gnome.desktop.interface", "enable-animations", QVariant(uint(0)));
    change("org.freedesktop.appearance", "enable-animations", QVariant(false));
    // Contrast has its own signal, so this report must add nothing to the animation spy.
    change("org.freedesktop.appearance", "contrast", QVariant(uint(1)));

    // Asserted rather than expected, because the lines below index into the recorded signals.
    ASSERT_EQ(animations.size(), 2);
    EXPECT_FALSE(animations.at(0).at(0).toBool());
    EXPECT_TRUE(animations.at(1).at(0).toBool());
    ASSERT_EQ(contrast.size(), 1);
    EXPECT_EQ(contrast.at(0).at(0).toUInt(), 1u);
}

TEST(DesktopSettingsPortal, UnwrapsBooleansAtAnyVariantDepth)
{
    EXPECT_EQ(DesktopSettingsPortal::unwrapBool(QVariant(true)), true);
    EXPECT_EQ(DesktopSettingsPortal::unwrapBool(QVariant::fromValue(QDBusVariant(false))), false);
    EXPECT_EQ(DesktopSettingsPortal::unwrapBool(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(true))))),
        true);
    // Numbers and strings are not converted, although QVariant itself could turn both into a bool.
    EXPECT_EQ(DesktopSettingsPortal::unwrapBool(QVariant(uint(1))), std::nullopt);
    EXPECT_EQ(DesktopSettingsPortal::unwrapBool(QVariant(QStringLiteral("true"))), std::nullopt);
}

TEST(VLSystemAppearance, ReduceMotionIsReportedOncePerChange)
{
    VLSystemAppearance appearance;
    QSignalSpy changed(&appearance, &VLSystemAppearance::accessibilityChanged);
    EXPECT_FALSE(appearance.accessibility().reduceMotion);
    appearance.setReduceMotion(true);
    // Repeating the value must stay silent: off to on and on to off make the two signals counted
    // below.
    appearance.setReduceMotion(true);
    EXPECT_TRUE(appearance.accessibility().reduceMotion);
    appearance.setReduceMotion(false);
    EXPECT_EQ(changed.size(), 2);
}

// What the portal reports reaches the appearance: the scheme (an unknown
// value counts as no preference), higher contrast, and the animation switch
// as its opposite, reduced motion.
TEST(DesktopAppearanceFeed, PortalReportsMoveTheAppearance)
{
    VLSystemAppearance appearance;
    followDesktopSettingsPortal(appearance);
    // The feed leaves its portal in the appearance's object tree, which is how the test reaches it
    // and what ends its life with the appearance.
    auto* portal = appearance.findChild<DesktopSettingsPortal*>();
    ASSERT_NE(portal, nullptr);

    Q_EMIT portal->colorSchemeChanged(1);
    EXPECT_EQ(appearance.appearance(), VLAppearance::dark);
    Q_EMIT portal->colorSchemeChanged(2);
    EXPECT_EQ(appearance.appearance(), VLAppearance::light);
    // Set dark again first, so that 7 has an explicit scheme to clear. The expected value is
    // computed from the current palette, since that differs between machines.
    Q_EMIT portal->colorSchemeChanged(1);
    Q_EMIT portal->colorSchemeChanged(7);
    EXPECT_EQ(appearance.appearance(), VLSystemAppearance::appearanceFromPalette(QGuiApplication::palette()));

    Q_EMIT portal->contrastChanged(1);
    EXPECT_TRUE(appearance.accessibility().increaseContrast);
    Q_EMIT portal->contrastChanged(0);
    EXPECT_FALSE(appearance.accessibility().increaseContrast);
    Q_EMIT portal->animationsEnabledChanged(false);
    EXPECT_TRUE(appearance.accessibility().reduceMotion);
    Q_EMIT portal->animationsEnabledChanged(true);
    EXPECT_FALSE(appearance.accessibility().reduceMotion);
}

} // namespace
} // namespace velmora
