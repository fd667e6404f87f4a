/*
 * Offers the formatting commands as a drop-down menu on a button that paints its own glyph. The
 * menu's content is disposable: rebuild() discards it and fills it again from the bridge's state
 * and the current language. This happens on construction, whenever the bridge reports a change and
 * just before the menu opens. The items hold no text view; a chosen command is run through the
 * bridge, which keeps them independent of the view attached to it.
 */
#include "VelmoraTrovik/markdown/VelmoraMarkdownFormatMenu.h"

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextBridge.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownEditorTexts.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownFormatToolbar.h"

#include <QMenu>
#include <QPainter>

namespace velmora {

using Texts = VelmoraMarkdownEditorTexts;
using Item = Texts::Item;
using Block = VelmoraMarkdownBlockStyle;

VelmoraMarkdownFormatMenu::VelmoraMarkdownFormatMenu(VelmoraFormattedTextBridge& bridge,
    LanguageProvider language, bool includesEditHistory, bool prominent, QWidget* parent)
    : QToolButton(parent)
    , m_bridge(bridge)
    , m_language(std::move(language))
    , m_includesEditHistory(includesEditHistory)
    , m_prominent(prominent)
{
    setObjectName(QStringLiteral("markdown.format.menu"));
    // Clicking the button leaves keyboard focus where it was, so the text being formatted doesn't
    // lose it.
    setFocusPolicy(Qt::NoFocus);
    setPopupMode(QToolButton::InstantPopup);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Reads m_prominent, which the initializer list has already set; the size doesn't follow any
    // later change.
    setFixedSize(sizeHint());
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("markdown.format.menu.items"));
    setMenu(m_menu);
    connect(m_menu, &QMenu::aboutToShow, this, &VelmoraMarkdownFormatMenu::rebuild);
    connect(&m_bridge, &VelmoraFormattedTextBridge::changed, this, &VelmoraMarkdownFormatMenu::rebuild);
    // Sets the tooltip and accessible name before the menu has ever been opened.
    rebuild();
}

VelmoraMarkdownFormatMenu::~VelmoraMarkdownFormatMenu() = default;

QSize VelmoraMarkdownFormatMenu::sizeHint() const
{
    return m_prominent ? QSize(36, 36) : QSize(36, 28);
}

void VelmoraMarkdownFormatMenu::rebuild()
{
    const AppLanguage language = m_language();
    const QString help = Texts::text(Item::formatting, language);
    // Tooltips may be read as rich text, so markup characters are escaped; the accessible name is
    // plain and isn't.
    setToolTip(help.toHtmlEscaped());
    setAccessibleName(help);
    // The submenus are the menu's children, not its actions: clearing the
    // menu leaves them, and each rebuild would keep three more.
    for (QMenu* submenu : m_menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
        submenu->hide();
        // Deletion waits for the event loop, so a submenu whose action is still being handled
        // isn't destroyed under it. Hiding takes it off the screen meanwhile.
        submenu->deleteLater();
    }
    // Destroys the actions the menu owns, so no pointer to an action may be kept from one rebuild
    // to the next.
    m_menu->clear();
    // Adds one item and connects it to its command. The action is returned so that the caller can
    // make it checkable or disable it.
    const auto command = [this](QMenu* menu, Item item, std::function<void(VelmoraFormattedTextEdit&)> run) {
        QAction* action = menu->addAction(Texts::text(item, m_language()));
        connect(action, &QAction::triggered, this,
            [this, run = std::move(run)] { VelmoraMarkdownFormatActions::run(m_bridge, run); });
        return action;
    };
    QMenu* paragraph = m_menu->addMenu(Texts::text(Item::paragraphStyle, language));
    command(paragraph, Item::body, [](auto& view) { view.applyMarkdownBlock(Block::body()); });
    command(paragraph, Item::heading1, [](auto& view) { view.applyMarkdownBlock(Block::heading(1)); });
    command(paragraph, Item::heading2, [](auto& view) { view.applyMarkdownBlock(Block::heading(2)); });
    command(paragraph, Item::heading3, [](auto& view) { view.applyMarkdownBlock(Block::heading(3)); });
    QAction* bold = command(m_menu, Item::bold, [](auto& view) { view.toggleTrait(boldTrait); });
    bold->setCheckable(true);
    // A click flips the check mark by itself; the next rebuild sets it again from the selection's
    // real state.
    bold->setChecked(m_bridge.selectionIsBold());
    QAction* italic = command(m_menu, Item::italic, [](auto& view) { view.toggleTrait(italicTrait); });
    italic->setCheckable(true);
    italic->setChecked(m_bridge.selectionIsItalic());
    m_menu->addSeparator();
    QMenu* lists = m_menu->addMenu(Texts::text(Item::lists, language));
    command(lists, Item::taskList, [](auto& view) { view.applyMarkdownBlock(Block::task()); });
    command(lists, Item::bulletedList, [](auto& view) { view.applyMarkdownBlock(Block::bullet()); });
    command(lists, Item::numberedList, [](auto& view) { view.applyMarkdownBlock(Block::numbered()); });
    command(m_menu, Item::blockQuote, [](auto& view) { view.applyMarkdownBlock(Block::quote()); });
    m_menu->addSeparator();
    QMenu* more = m_menu->addMenu(Texts::text(Item::moreFormatting, language));
    command(more, Item::strikethrough, [](auto& view) {
        view.toggleMarkdownInlineStyle(
            VelmoraMarkdownInlineStyle::strikethrough, Texts::strikethroughPlaceholder());
    });
    command(more, Item::inlineCode, [](auto& view) {
        view.toggleMarkdownInlineStyle(
            VelmoraMarkdownInlineStyle::inlineCode, Texts::inlineCodePlaceholder());
    });
    command(more, Item::link, [](auto& view) { view.insertMarkdownLink(); });
    // Undo and redo stay last because of this return: an item added below it would appear only in
    // menus that include the history.
    if (!m_includesEditHistory)
        return;
    m_menu->addSeparator();
    QAction* undo = command(m_menu, Item::undo, [](auto& view) { view.undo(); });
    // The enabled state is a snapshot, kept current by the rebuild on each change of the bridge.
    undo->setEnabled(m_bridge.canUndo());
    QAction* redo = command(m_menu, Item::redo, [](auto& view) { view.redo(); });
    redo->setEnabled(m_bridge.canRedo());
}

void VelmoraMarkdownFormatMenu::paintEvent(QPaintEvent*)
{
    // The base class isn't called, so QToolButton's own frame, icon and menu arrow are not drawn;
    // the chevron below stands in for the arrow.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
    const QColor ink = VLColor::vlTextSecondary().resolve(appearance);
    const int glyph = m_prominent ? 17 : 12;
    const int chevron = m_prominent ? 0 : 8;
    const int spacing = m_prominent ? 0 : 3;
    // Glyph, gap and chevron are centred as one group. The compact form is 12 + 3 + 8 = 23 wide,
    // so in a width of 36 the glyph starts at 6.5 and the chevron at 21.5. The prominent form has
    // only the glyph, 17 wide, starting at 9.5.
    const int total = glyph + spacing + chevron;
    const qreal left = (width() - total) / 2.0;
    painter.drawPixmap(QPointF(left, (height() - glyph) / 2.0),
        VLSymbols::pixmap(QStringLiteral("textformat"), ink, glyph, devicePixelRatioF()));
    // A chevron size of 0 marks the prominent form, for which no second pixmap is requested.
    if (chevron > 0) {
        painter.drawPixmap(QPointF(left + glyph + spacing, (height() - chevron) / 2.0),
            VLSymbols::pixmap(QStringLiteral("chevron.down"), ink, chevron, devicePixelRatioF()));
    }
}

} // namespace velmora
