/*
 * Builds a row of thirteen small formatting buttons and keeps their labels, help texts and on/off
 * marks current. The constructor creates them group by group through addButton, which ties a
 * command to each click and stores the button under a name. A click passes through run, which
 * hands the command to the text view the bridge has at that moment. In the other direction the
 * bridge's changed signal triggers refresh, which finds the buttons again by name. The names used
 * in the constructor and in refresh must therefore stay the same.
 */
#include "VelmoraTrovik/markdown/VelmoraMarkdownFormatToolbar.h"

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextBridge.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextEdit.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownEditorTexts.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownToolButtonStyle.h"

#include <QHBoxLayout>
#include <QPainter>

namespace velmora {

using Texts = VelmoraMarkdownEditorTexts;
using Item = Texts::Item;

// The view is asked for on every call and not stored, so a button follows the bridge when another
// view is attached. With no view the command is skipped, but the traits are still refreshed.
void VelmoraMarkdownFormatActions::run(
    VelmoraFormattedTextBridge& bridge, const std::function<void(VelmoraFormattedTextEdit&)>& command)
{
    if (VelmoraFormattedTextEdit* view = bridge.textView())
        command(*view);
    // Must follow the command: a refresh before it would see the selection as it was before the
    // change.
    bridge.refreshSelectionTraits();
}

namespace {

// A thin rule between two groups.
class GroupSeparator final : public QWidget {
public:
    explicit GroupSeparator(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(1, 16);
        setAccessibleName(QString());
        // Clicks on the rule fall through to the toolbar beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The colour is resolved at each paint, so a change of appearance shows with the next
        // repaint and nothing has to be stored.
        painter.fillRect(
            rect(), VLColor::vlTextSecondary().resolve(VLAppKitTheme::effectiveAppearance(this), 0.18));
    }
};

} // namespace

VelmoraMarkdownFormatToolbar::VelmoraMarkdownFormatToolbar(
    VelmoraFormattedTextBridge& bridge, LanguageProvider language, bool compact, QWidget* parent)
    : QWidget(parent), m_bridge(bridge), m_language(std::move(language)), m_compact(compact)
{
    setObjectName(QStringLiteral("markdown.format.toolbar"));
    // Keeps a surrounding layout from stretching or squeezing the row beyond the size its buttons
    // need.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(compact ? 5 : 8);
    // Starts a nested layout with tighter spacing than the row: buttons stand 4 apart inside a
    // group and 8 from a separator, or 2 and 5 when compact. The row takes ownership of the
    // layout.
    const auto group = [&] {
        auto* layout = new QHBoxLayout;
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(compact ? 2 : 4);
        row->addLayout(layout);
        return layout;
    };
    const auto separator = [&] { row->addWidget(new GroupSeparator(this), 0, Qt::AlignVCenter); };
    using Block = VelmoraMarkdownBlockStyle;
    QHBoxLayout* headings = group();
    addButton(headings, QStringLiteral("body"), [](auto& view) { view.applyMarkdownBlock(Block::body()); });
    addButton(
        headings, QStringLiteral("heading1"), [](auto& view) { view.applyMarkdownBlock(Block::heading(1)); });
    addButton(
        headings, QStringLiteral("heading2"), [](auto& view) { view.applyMarkdownBlock(Block::heading(2)); });
    addButton(
        headings, QStringLiteral("heading3"), [](auto& view) { view.applyMarkdownBlock(Block::heading(3)); });
    separator();
    QHBoxLayout* emphasis = group();
    addButton(emphasis, QStringLiteral("bold"), [](auto& view) { view.toggleTrait(boldTrait); });
    addButton(emphasis, QStringLiteral("italic"), [](auto& view) { view.toggleTrait(italicTrait); });
    separator();
    QHBoxLayout* lists = group();
    addButton(lists, QStringLiteral("task"), [](auto& view) { view.applyMarkdownBlock(Block::task()); });
    addButton(lists, QStringLiteral("bullet"), [](auto& view) { view.applyMarkdownBlock(Block::bullet()); });
    addButton(
        lists, QStringLiteral("numbered"), [](auto& view) { view.applyMarkdownBlock(Block::numbered()); });
    addButton(lists, QStringLiteral("quote"), [](auto& view) { view.applyMarkdownBlock(Block::quote()); });
    separator();
    QHBoxLayout* inlines = group();
    addButton(inlines, QStringLiteral("strikethrough"), [](auto& view) {
        view.toggleMarkdownInlineStyle(
            VelmoraMarkdownInlineStyle::strikethrough, Texts::strikethroughPlaceholder());
    });
    addButton(inlines, QStringLiteral("inlineCode"), [](auto& view) {
        view.toggleMarkdownInlineStyle(
            VelmoraMarkdownInlineStyle::inlineCode, Texts::inlineCodePlaceholder());
    });
    addButton(inlines, QStringLiteral("link"), [](auto& view) { view.insertMarkdownLink(); });
    connect(&m_bridge, &VelmoraFormattedTextBridge::changed, this, &VelmoraMarkdownFormatToolbar::refresh);
    // The buttons have no label until this first call. It has to come after the last addButton,
    // because refresh uses each button it looks up without a null check.
    refresh();
}

VelmoraMarkdownFormatToolbar::~VelmoraMarkdownFormatToolbar() = default;

// Creates a button, appends it to the given group and keeps it in m_buttons in display order. The
// toolbar is its Qt parent and deletes it; the list only points to it. The frame size is fixed
// here from m_compact, so it does not change later.
VelmoraMarkdownToolButton* VelmoraMarkdownFormatToolbar::addButton(
    QHBoxLayout* group, const QString& name, std::function<void(VelmoraFormattedTextEdit&)> command)
{
    auto* button = new VelmoraMarkdownToolButton(this);
    button->setObjectName(QStringLiteral("markdown.format.") + name);
    button->setFrameSize(m_compact ? QSize(24, 26) : QSize(30, 28));
    group->addWidget(button, 0, Qt::AlignVCenter);
    m_buttons.append(button);
    // The click handler owns the command. With the toolbar as context object, the connection ends
    // when the toolbar is destroyed.
    connect(button, &QAbstractButton::clicked, this,
        [this, command = std::move(command)] { VelmoraMarkdownFormatActions::run(m_bridge, command); });
    return button;
}

// Searches the list by full object name, so "bold" finds "markdown.format.bold". An unknown name
// gives null.
VelmoraMarkdownToolButton* VelmoraMarkdownFormatToolbar::button(const QString& name) const
{
    for (VelmoraMarkdownToolButton* button : m_buttons) {
        if (button->objectName() == QStringLiteral("markdown.format.") + name)
            return button;
    }
    return nullptr;
}

// Asks for the language anew each time, so a language switch shows at the next refresh. It can be
// repeated freely, since it only overwrites labels, help texts and states.
void VelmoraMarkdownFormatToolbar::refresh()
{
    const AppLanguage language = m_language();
    const qreal titleSize = m_compact ? 11 : 12;
    const qreal italicSize = m_compact ? 12 : 13;
    const int symbolSize = m_compact ? 12 : 13;
    const auto text = [&](const QString& name, const QString& title, Item help, bool bold, bool italic) {
        VelmoraMarkdownToolButton* b = button(name);
        // An italic label is set one point larger than an upright one: 13 against 12, or 12
        // against 11 when compact.
        QFont font = VLFont::system(
            italic ? italicSize : titleSize, bold ? VLFontWeight::semibold : VLFontWeight::medium, language);
        font.setItalic(italic);
        b->setLabelText(title, font);
        // Qt shows a tooltip that looks like markup as rich text, so the help is escaped here. The
        // accessible name is read as plain text and gets the unescaped string.
        b->setToolTip(Texts::text(help, language).toHtmlEscaped());
        b->setAccessibleName(Texts::text(help, language));
    };
    const auto icon = [&](const QString& name, const QString& symbol, Item help) {
        VelmoraMarkdownToolButton* b = button(name);
        b->setSymbol(symbol, symbolSize);
        b->setToolTip(Texts::text(help, language).toHtmlEscaped());
        b->setAccessibleName(Texts::text(help, language));
    };
    // Only the body label is translated; the heading, bold and italic labels are the same in every
    // language.
    text(QStringLiteral("body"), Texts::text(Item::bodyLabel, language), Item::body, false, false);
    text(QStringLiteral("heading1"), QStringLiteral("H\u2081"), Item::heading1, false, false);
    text(QStringLiteral("heading2"), QStringLiteral("H\u2082"), Item::heading2, false, false);
    text(QStringLiteral("heading3"), QStringLiteral("H\u2083"), Item::heading3, false, false);
    text(QStringLiteral("bold"), QStringLiteral("B"), Item::boldHelp, true, false);
    text(QStringLiteral("italic"), QStringLiteral("I"), Item::italicHelp, false, true);
    icon(QStringLiteral("task"), QStringLiteral("checkmark.square"), Item::taskList);
    icon(QStringLiteral("bullet"), QStringLiteral("list.bullet"), Item::bulletedList);
    icon(QStringLiteral("numbered"), QStringLiteral("list.number"), Item::numberedList);
    icon(QStringLiteral("quote"), QStringLiteral("text.quote"), Item::blockQuote);
    icon(QStringLiteral("strikethrough"), QStringLiteral("strikethrough"), Item::strikethrough);
    icon(QStringLiteral("inlineCode"), QStringLiteral("chevron.left.forwardslash.chevron.right"),
        Item::inlineCode);
    icon(QStringLiteral("link"), QStringLiteral("link"), Item::link);
    // Used for bold and italic alone. Setting an accessible value is also what makes a button
    // report itself as checkable, so the other buttons stay plain push buttons for a screen
    // reader.
    const auto state = [&](const QString& name, bool on) {
        VelmoraMarkdownToolButton* b = button(name);
        b->setActive(on);
        b->setAccessibleValue(Texts::text(on ? Item::on : Item::off, language));
    };
    state(QStringLiteral("bold"), m_bridge.selectionIsBold());
    state(QStringLiteral("italic"), m_bridge.selectionIsItalic());
}

} // namespace velmora
