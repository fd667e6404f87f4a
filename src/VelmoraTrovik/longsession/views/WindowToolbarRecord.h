#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace velmora {

// How a window draws its toolbar.
enum class WindowToolbarStyle { automatic, expanded, unified };

// The toolbar operations of a window. A toolbar is named by a number, 0 for
// none. Linux windows have no toolbar of this kind: none() does nothing and
// reports none; tests record what is asked.
struct WindowToolbarRecord {
    // The toolbar the window carries and its style.
    std::function<quint64(QWidget* window)> toolbar;
    std::function<WindowToolbarStyle(QWidget* window)> style;
    // Gives the window a new toolbar `identifier` (no customisation, no
    // separator) in the unified style; returns it.
    std::function<quint64(QWidget* window, const QString& identifier)> installToolbar;
    // Gives the window `toolbar` back and, when given, `style`.
    std::function<void(QWidget* window, quint64 toolbar, std::optional<WindowToolbarStyle> style)>
        restoreToolbar;

    static WindowToolbarRecord none()
    {
        return {
            [](QWidget*) { return quint64(0); },
            [](QWidget*) { return WindowToolbarStyle::automatic; },
            [](QWidget*, const QString&) { return quint64(0); },
            [](QWidget*, quint64, std::optional<WindowToolbarStyle>) {},
        };
    }
};

} // namespace velmora
