#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include <QToolButton>

#include <functional>

class QMenu;

namespace velmora {

class VelmoraFormattedTextBridge;

// The drop-down form of the format toolbar: one "textformat" button whose
// menu holds the same commands in submenus, Bold and Italic as checkable
// items that show the selection's traits, and, when asked, Undo and Redo.
// The menu is built again each time it opens. Main thread only; the bridge
// outlives the menu.
class VelmoraMarkdownFormatMenu final : public QToolButton {
    Q_OBJECT

public:
    VelmoraMarkdownFormatMenu(VelmoraFormattedTextBridge& bridge, LanguageProvider language,
        bool includesEditHistory = false, bool prominent = false, QWidget* parent = nullptr);
    ~VelmoraMarkdownFormatMenu() override;

    bool isProminent() const { return m_prominent; }
    // Fills the menu from the bridge's current state and language.
    void rebuild();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VelmoraFormattedTextBridge& m_bridge;
    LanguageProvider m_language;
    bool m_includesEditHistory = false;
    bool m_prominent = false;
    QMenu* m_menu = nullptr;
};

} // namespace velmora
