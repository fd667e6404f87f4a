/*
 * Resolves the interface to light or dark and holds three accessibility switches beside it. The
 * stated desktop scheme, the application palette and the constructor all lead to recompute(),
 * which signals only when the result differs from the stored one. The accessibility setters stay
 * apart from that path and announce their own changes.
 */
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace velmora {

VLSystemAppearance::VLSystemAppearance(QObject* parent) : QObject(parent)
{
    if (qApp)
        qApp->installEventFilter(this);
    // No slot can be connected to this object yet, so a dark start is learnt from appearance(),
    // not from the signal.
    recompute();
}

VLSystemAppearance::~VLSystemAppearance()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

VLAppearance VLSystemAppearance::appearanceFromPalette(const QPalette& palette)
{
    const int window = palette.color(QPalette::Window).lightness();
    const int text = palette.color(QPalette::WindowText).lightness();
    // A tie counts as light: window 30 against text 220 gives dark, 128 against 128 gives light.
    return window < text ? VLAppearance::dark : VLAppearance::light;
}

void VLSystemAppearance::setDesktopColorScheme(DesktopColorScheme scheme)
{
    m_desktopScheme = scheme;
    recompute();
}

void VLSystemAppearance::setIncreaseContrast(bool on)
{
    if (m_accessibility.increaseContrast == on)
        return;
    m_accessibility.increaseContrast = on;
    Q_EMIT accessibilityChanged();
}

void VLSystemAppearance::setReduceTransparency(bool on)
{
    if (m_accessibility.reduceTransparency == on)
        return;
    m_accessibility.reduceTransparency = on;
    Q_EMIT accessibilityChanged();
}

void VLSystemAppearance::setReduceMotion(bool on)
{
    if (m_accessibility.reduceMotion == on)
        return;
    m_accessibility.reduceMotion = on;
    Q_EMIT accessibilityChanged();
}

bool VLSystemAppearance::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application object sees the events of other objects too, hence the test of
    // the receiver.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        recompute();
    return QObject::eventFilter(watched, event);
}

void VLSystemAppearance::recompute()
{
    VLAppearance next = VLAppearance::light;
    switch (m_desktopScheme) {
    case DesktopColorScheme::preferDark:
        next = VLAppearance::dark;
        break;
    case DesktopColorScheme::preferLight:
        next = VLAppearance::light;
        break;
    case DesktopColorScheme::noPreference:
        next = qGuiApp ? appearanceFromPalette(QGuiApplication::palette()) : VLAppearance::light;
        break;
    }
    if (next == m_appearance)
        return;
    // Stored before the signal, so that a slot calling appearance() gets the new value.
    m_appearance = next;
    Q_EMIT appearanceChanged(next);
}

} // namespace velmora
