#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include <QToolButton>

#include <functional>

class QMenu;

namespace velmora {

class AppSettings;
class LongSessionWorkbenchState;

// The insight pane's width menu: Half, Expanded, Collapsed, the stored
// default checked (an unknown stored text counts as Half). Choosing one
// stores it and applies its shares at once. Main thread only; the settings
// and the state outlive the menu.
class LongSessionWorkspaceSplitMenu final : public QToolButton {
    Q_OBJECT

public:
    LongSessionWorkspaceSplitMenu(AppSettings& settings, LongSessionWorkbenchState& state,
        LanguageProvider language, QWidget* parent = nullptr);
    ~LongSessionWorkspaceSplitMenu() override;

    // Fills the menu from the stored default and the language.
    void rebuild();

private:
    AppSettings& m_settings;
    LongSessionWorkbenchState& m_state;
    LanguageProvider m_language;
    QMenu* m_menu = nullptr;
};

} // namespace velmora
