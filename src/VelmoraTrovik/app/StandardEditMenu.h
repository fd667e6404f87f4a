#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

class QMainWindow;
class QMenu;
class QMenuBar;

namespace velmora {

// The Edit menu with Undo, Redo, Cut, Copy, Paste and Select All. Each
// command goes to whichever widget has the keyboard focus (text fields
// and text views have these slots); the menu keeps no target of its own.
// Installing again only retitles and re-keys the items, so it is safe on
// every activation and after a language change.
//
// Main thread only.
class StandardEditMenu {
public:
    // The dynamic property that marks a menu item as one of the commands;
    // its value is the focus widget's slot name ("undo", "copy", ...).
    static constexpr const char* kCommandProperty = "velmoraEditCommand";

    // Uses the window's menu bar, giving it one (named "Main") when it has
    // none, in the current interface language.
    static QMenu* installStandardEditMenuIfNeeded(QMainWindow* window);
    // Finds the bar's Edit menu (the first menu holding one of the
    // commands) or appends one, and brings the six commands up to date.
    static QMenu* installStandardEditMenu(QMenuBar* menuBar, AppLanguage language);

    // Calls `slot` ("copy", ...) on the focus widget; false when there is no
    // focus widget or it has no such slot.
    static bool sendToFocusWidget(const QString& slot);
};

} // namespace velmora
