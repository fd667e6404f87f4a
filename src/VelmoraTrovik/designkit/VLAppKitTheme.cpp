/*
 * Decides which of the two appearances a widget is drawn in and builds the colours and palette
 * that go with it. The answer comes from a dynamic property on the widget or an ancestor up to its
 * window, else from the installed VLSystemAppearance, else from the application palette. A desktop
 * change arrives through a single signal connection and gives a new palette to the marked windows
 * that have no appearance of their own. The installed appearance and that connection are state
 * shared by the whole file.
 */
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace velmora {

namespace {

// Dynamic properties on a top-level widget: the explicit appearance (absent
// to follow the desktop) and a mark that the kit manages the window's palette.
constexpr char kAppearanceProperty[] = "velmoraAppearance";
// Set by setWindowAppearance and read by refreshWindowsFollowingDesktop, which leaves unmarked
// top-level widgets alone.
constexpr char kManagedProperty[] = "velmoraThemedWindow";

// The application's appearance and its link to the windows that follow it.
// The pointer clears itself if the instance goes first.
QPointer<VLSystemAppearance> g_applicationAppearance;
QMetaObject::Connection g_followDesktop;

} // namespace

// Installing an appearance touches no window by itself: palettes change at the next
// appearanceChanged or setWindowAppearance call.
void VLAppKitTheme::setApplicationAppearance(VLSystemAppearance* appearance)
{
    // Without this a replaced appearance that is still alive would go on refreshing the windows.
    // On the first call the handle is empty and disconnecting it does nothing.
    QObject::disconnect(g_followDesktop);
    g_applicationAppearance = appearance;
    // The appearance is also the connection's context object, so the link ends when it is
    // destroyed.
    if (appearance)
        g_followDesktop = QObject::connect(appearance, &VLSystemAppearance::appearanceChanged, appearance,
            [] { refreshWindowsFollowingDesktop(); });
}

VLAppearance VLAppKitTheme::applicationAppearance()
{
    if (g_applicationAppearance)
        return g_applicationAppearance->appearance();
    // Before an application object exists there is no palette to judge, so the answer is light.
    return qGuiApp ? VLSystemAppearance::appearanceFromPalette(QGuiApplication::palette())
                   : VLAppearance::light;
}

QColor VLAppKitTheme::documentTint(VLAppearance appearance)
{
    return isDark(appearance) ? VLAdaptiveColor::rgb(0x1B1C20, 0.68) : VLAdaptiveColor::rgb(0xF0F3F8, 0.42);
}

QColor VLAppKitTheme::documentFrost(VLAppearance appearance)
{
    return isDark(appearance) ? VLAdaptiveColor::rgb(0x1A1B1F, 0.66) : VLAdaptiveColor::rgb(0xF2F5F9, 0.55);
}

const VLColor& VLAppKitTheme::documentPageFill()
{
    static const VLColor color = VLAdaptiveColor::make(0xFFFFFF, 0x000000);
    return color;
}

const VLColor& VLAppKitTheme::hudTint()
{
    static const VLColor color
        = VLAdaptiveColor::make(VLAdaptiveColor::rgb(0xFFFFFF, 0.08), VLAdaptiveColor::rgb(0x17181B, 0.16));
    return color;
}

std::optional<VLAppearance> VLAppKitTheme::explicitAppearance(const QWidget* widget)
{
    // A null widget skips the loop and gets nothing, so effectiveAppearance falls back to the
    // application's answer.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        // Validity is tested rather than the value, because light is stored as 0 and still counts
        // as set.
        const QVariant value = w->property(kAppearanceProperty);
        if (value.isValid())
            return value.toInt() == 1 ? VLAppearance::dark : VLAppearance::light;
        // The window's own property has been read by now. Stopping here keeps a dialog from
        // inheriting the appearance of the window that is its parent.
        if (w->isWindow())
            break;
    }
    return std::nullopt;
}

VLAppearance VLAppKitTheme::effectiveAppearance(const QWidget* widget)
{
    if (const auto appearance = explicitAppearance(widget))
        return *appearance;
    return applicationAppearance();
}

void VLAppKitTheme::setViewAppearance(QWidget* view, std::optional<VLAppearance> appearance)
{
    if (!view)
        return;
    // Setting an invalid QVariant removes a dynamic property, which is how an appearance is
    // cleared.
    const QVariant value = appearance ? QVariant(*appearance == VLAppearance::dark ? 1 : 0) : QVariant();
    if (view->property(kAppearanceProperty) == value)
        return;
    view->setProperty(kAppearanceProperty, value);
    view->update();
}

void VLAppKitTheme::setWindowAppearance(QWidget* window, std::optional<VLAppearance> appearance)
{
    if (!window)
        return;
    // A widget inside the window may be passed too; mark, appearance and palette go on its
    // top-level window.
    window = window->window();
    // The mark is set even when the appearance is cleared: that is what lets such a window follow
    // the desktop later.
    window->setProperty(kManagedProperty, true);
    // Must come before the palette is built, since effectiveAppearance reads this property back.
    window->setProperty(
        kAppearanceProperty, appearance ? QVariant(*appearance == VLAppearance::dark ? 1 : 0) : QVariant());
    // Views inside repaint with the palette change below.
    window->setPalette(palette(effectiveAppearance(window)));
    window->update();
}

void VLAppKitTheme::refreshWindowsFollowingDesktop()
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        // A window set to dark keeps its dark palette when the desktop turns light.
        if (!window->property(kManagedProperty).toBool() || explicitAppearance(window))
            continue;
        window->setPalette(palette(effectiveAppearance(window)));
        window->update();
    }
}

VLAccessibilitySettings VLAppKitTheme::accessibility(const QWidget*)
{
    return g_applicationAppearance ? g_applicationAppearance->accessibility() : VLAccessibilitySettings {};
}

QPalette VLAppKitTheme::palette(VLAppearance appearance)
{
    // Colours are resolved to plain QColors here, so a palette does not adapt afterwards and has
    // to be built again for the other appearance.
    const auto c = [appearance](const VLColor& color) { return color.resolve(appearance); };
    const bool dark = isDark(appearance);
    QPalette p;
    p.setColor(QPalette::Window, c(VLColor::vlBgSurface()));
    p.setColor(QPalette::WindowText, c(VLColor::vlTextPrimary()));
    p.setColor(QPalette::Base, c(VLColor::vlBgSurface()));
    p.setColor(QPalette::AlternateBase, c(VLColor::vlBgMuted()));
    p.setColor(QPalette::Text, c(VLColor::vlTextPrimary()));
    p.setColor(QPalette::Button, c(VLColor::vlBgMuted()));
    p.setColor(QPalette::ButtonText, c(VLColor::vlTextPrimary()));
    p.setColor(QPalette::BrightText, c(VLColor::vlDanger()));
    p.setColor(QPalette::PlaceholderText, c(VLColor::vlTextMuted()));
    p.setColor(QPalette::ToolTipBase, c(VLColor::vlBgMuted()));
    p.setColor(QPalette::ToolTipText, c(VLColor::vlTextPrimary()));
    p.setColor(QPalette::Highlight, c(VLColor::vlPrimary()));
    p.setColor(QPalette::HighlightedText, c(VLColor::vlTextOnAccent()));
    p.setColor(QPalette::Link, c(VLColor::vlPrimaryText()));
    p.setColor(QPalette::LinkVisited, c(VLColor::vlPrimaryText()));
    p.setColor(QPalette::Light, dark ? QColor(0x3A, 0x3C, 0x44) : QColor(0xFF, 0xFF, 0xFF));
    p.setColor(QPalette::Midlight, c(VLColor::vlCardStroke()));
    p.setColor(QPalette::Mid, c(VLColor::vlBorder()));
    p.setColor(QPalette::Dark, c(VLColor::vlNotebookSpine()));
    p.setColor(QPalette::Shadow, dark ? QColor(0, 0, 0) : QColor(0x6E, 0x6E, 0x73));
    // The calls above name no colour group and so fill the disabled group too; the muted text has
    // to be set after them or it would be overwritten.
    const QColor disabledText = c(VLColor::vlTextMuted());
    for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

} // namespace velmora
