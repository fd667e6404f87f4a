/*
 * Offers the split defaults as a checkable popup and applies the chosen one. rebuild reads the
 * stored text and the language afresh, so the menu keeps no copy of either. A choice goes first to
 * the settings, then as a pair of shares to the workbench state, and a last rebuild moves the
 * tick.
 */
#include "VelmoraTrovik/workbench/LongSessionWorkspaceSplitMenu.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceSplit.h"
#include "VelmoraTrovik/workbench/kit/LongSessionFrameTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QIcon>
#include <QMenu>

namespace velmora {

namespace Split = LongSessionWorkspaceSplit;

LongSessionWorkspaceSplitMenu::LongSessionWorkspaceSplitMenu(
    AppSettings& settings, LongSessionWorkbenchState& state, LanguageProvider language, QWidget* parent)
    : QToolButton(parent), m_settings(settings), m_state(state), m_language(std::move(language))
{
    setObjectName(QStringLiteral("workbench.splitMenu"));
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setFixedSize(24, 24);
    m_menu = new QMenu(this);
    setMenu(m_menu);
    // Refilling just before the popup opens picks up a default or language changed since; the
    // direct call below gives the button its icon, tooltip and name before any opening.
    connect(m_menu, &QMenu::aboutToShow, this, &LongSessionWorkspaceSplitMenu::rebuild);
    rebuild();
}

LongSessionWorkspaceSplitMenu::~LongSessionWorkspaceSplitMenu() = default;

void LongSessionWorkspaceSplitMenu::rebuild()
{
    const AppLanguage language = m_language();
    const QString help = LongSessionFrameTexts::insightPaneWidth(language);
    setToolTip(help.toHtmlEscaped());
    setAccessibleName(help);
    // The ink is resolved here, so a new appearance reaches the icon at the next rebuild.
    const QColor ink = VLColor::vlTextSecondary().resolve(VLAppKitTheme::effectiveAppearance(this));
    setIcon(QIcon(VLSymbols::pixmap(QStringLiteral("rectangle.split.2x1"), ink, 11, devicePixelRatioF())));
    setIconSize(QSize(11, 11));
    // Without this each rebuild would append the entries again.
    m_menu->clear();
    const LongSessionSplitDefault current = Split::storedDefault(m_settings.workspaceSplitDefaultStorage());
    for (const LongSessionSplitDefault value : kAllLongSessionSplitDefaults) {
        QAction* action = m_menu->addAction(Split::displayName(value, language));
        action->setCheckable(true);
        // The tick follows the stored default, not the width the divider has now.
        action->setChecked(value == current);
        connect(action, &QAction::triggered, this, [this, value] {
            m_settings.setWorkspaceSplitDefaultStorage(toString(value));
            // The collapsed share depends on the last measured width: 36 / 1000 = 0.036 at 1000,
            // while totals below 286 count as 286.
            const Split::Shares shares = Split::shares(value, m_state.fields().workspaceLastTotalWidth);
            m_state.update([&](LongSessionWorkbenchState::Fields& f) {
                f.workspaceSplitLeft = shares.left;
                f.workspaceSplitRestoredLeft = shares.restored;
            });
            rebuild();
        });
    }
}

} // namespace velmora
