#pragma once

#include "VelmoraTrovik/designkit/VLAppearance.h"

#include <QColor>
#include <QPalette>

#include <optional>

class QWidget;

namespace velmora {

class VLColor;
class VLSystemAppearance;

// The dark-appearance test, the window colours of document windows and of the
// dictation panel, and where a widget's appearance comes from.
//
// A widget is drawn in the appearance set on it or its nearest ancestor
// (VelmoraThemedRoot sets it from the user's choice on its content and its
// window), else the application's: that of the desktop, as the
// VLSystemAppearance the application object installs reports it. Main thread
// only, except the colour functions, which are pure.
class VLAppKitTheme {
public:
    static bool isDark(VLAppearance appearance) { return appearance == VLAppearance::dark; }
    static bool isDark(const QWidget* widget) { return isDark(effectiveAppearance(widget)); }

    // Built anew at each call; callers ask again when the appearance changes.
    static QColor documentTint(VLAppearance appearance);
    static QColor documentFrost(VLAppearance appearance);
    // Shared adaptive colours.
    static const VLColor& documentPageFill();
    static const VLColor& hudTint();

    // Makes `appearance` the application's (null clears it): the fallback of
    // every widget without an appearance of its own and the source of the
    // accessibility preferences. Windows that follow the desktop take the
    // palette of each new appearance it reports. Installed once by the
    // application object, before any window; tests install their own.
    static void setApplicationAppearance(VLSystemAppearance* appearance);
    // The installed appearance's answer; without one, the lightness of the
    // application palette.
    static VLAppearance applicationAppearance();

    // The appearance `widget` is drawn in: the nearest one set on it or an
    // ancestor (up to its window), else the application's.
    static VLAppearance effectiveAppearance(const QWidget* widget);
    // The nearest appearance explicitly set on `widget` or an ancestor.
    static std::optional<VLAppearance> explicitAppearance(const QWidget* widget);
    // Sets (or clears) the appearance of one view subtree; its palette is
    // left alone.
    static void setViewAppearance(QWidget* view, std::optional<VLAppearance> appearance);
    // Sets (or, with nothing, clears) the appearance of `window` and gives it
    // the matching palette, so standard widgets inside follow as well. A
    // window without an explicit appearance keeps following the desktop.
    static void setWindowAppearance(QWidget* window, std::optional<VLAppearance> appearance);

    // Gives every window that follows the desktop the palette of the desktop's
    // current appearance; run when that appearance changes.
    static void refreshWindowsFollowingDesktop();

    // The accessibility preferences that apply to `widget`: the installed
    // application appearance's, else none.
    static VLAccessibilitySettings accessibility(const QWidget* widget);

    // A palette for standard widgets built from the kit's colours.
    static QPalette palette(VLAppearance appearance);
};

} // namespace velmora
