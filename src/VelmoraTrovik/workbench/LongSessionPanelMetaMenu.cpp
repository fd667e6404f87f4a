/*
 * Makes a tool button whose face is two child labels, a title and an arrow, instead of the text
 * the style would draw. The full title stays in m_title, and refresh() puts a version cut to the
 * current width into the label, so it runs after a change of title, size, palette or style. The
 * size hints measure the full title, so a cut label does not shrink the size the button asks for.
 * The language provider is called unchecked and must not be empty.
 */
#include "VelmoraTrovik/workbench/LongSessionPanelMetaMenu.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace velmora {

namespace {

// The layout margins, both size hints and the room computed in refresh() share these values; if
// one place differed, the title would be cut too early or too late.
constexpr int kHorizontalPadding = 5;
constexpr int kVerticalPadding = 3;
constexpr int kSpacing = 2;

} // namespace

LongSessionPanelMetaMenu::LongSessionPanelMetaMenu(QString title, LanguageProvider language, QWidget* parent)
    : QToolButton(parent), m_title(std::move(title)), m_language(std::move(language))
{
    setObjectName(QStringLiteral("long-session-panel-meta-menu"));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setCursor(Qt::PointingHandCursor);
    m_menu = new QMenu(this);
    setMenu(m_menu);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kHorizontalPadding, kVerticalPadding, kHorizontalPadding, kVerticalPadding);
    row->setSpacing(kSpacing);
    row->setAlignment(Qt::AlignVCenter);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setTextFormat(Qt::PlainText);
    // The labels lie over the button; letting the mouse through makes presses and hover land on
    // the button itself.
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Its width is what the button leaves it; the text is cut to fit.
    m_titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_titleLabel, 1);
    m_arrow = new QLabel(QStringLiteral("▾"), this);
    m_arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_arrow);
    refresh();
}

LongSessionPanelMetaMenu::~LongSessionPanelMetaMenu() = default;

void LongSessionPanelMetaMenu::setTitle(const QString& title)
{
    m_title = title;
    refresh();
    // sizeHint() depends on the title, so the layout has to ask for it again.
    updateGeometry();
}

// With a title 60 wide and an arrow 8 wide the width is 10 + 62 + 2 + 8 = 82; at that width
// refresh() finds room for 62, enough for the whole title.
QSize LongSessionPanelMetaMenu::sizeHint() const
{
    // A point more than the text, so a title that fits is never cut.
    const int title = QFontMetrics(m_titleLabel->font()).horizontalAdvance(m_title) + 2;
    const int arrow = m_arrow->sizeHint().width();
    const int height = std::max(m_titleLabel->sizeHint().height(), m_arrow->sizeHint().height());
    return { 2 * kHorizontalPadding + title + kSpacing + arrow, 2 * kVerticalPadding + height };
}

// Leaves out the title's width, so a tight layout may squeeze the title away but keeps the arrow.
QSize LongSessionPanelMetaMenu::minimumSizeHint() const
{
    const QSize full = sizeHint();
    return { 2 * kHorizontalPadding + kSpacing + m_arrow->sizeHint().width(), full.height() };
}

void LongSessionPanelMetaMenu::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    // refresh() changes only the children's fonts and palettes, so it does not bring this event
    // back to the button.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        refresh();
}

void LongSessionPanelMetaMenu::resizeEvent(QResizeEvent* event)
{
    QToolButton::resizeEvent(event);
    refresh();
}

void LongSessionPanelMetaMenu::paintEvent(QPaintEvent*)
{
    // The button's own frame only; the label is the row of children, and
    // no menu indicator is drawn beside the "▾".
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Text and icon are emptied so that the style paints nothing beneath the child labels.
    option.text.clear();
    option.icon = QIcon();
    option.features &= ~QStyleOptionToolButton::HasMenu;
    option.features &= ~QStyleOptionToolButton::MenuButtonPopup;
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

void LongSessionPanelMetaMenu::refresh()
{
    const AppLanguage language = m_language();
    m_titleLabel->setFont(VLFont::system(11, VLFontWeight::medium, language));
    m_arrow->setFont(VLFont::system(8, VLFontWeight::semibold, language));
    const QColor ink = VLColor::vlTextSecondary().resolve(this);
    QPalette palette = m_titleLabel->palette();
    palette.setColor(QPalette::WindowText, ink);
    m_titleLabel->setPalette(palette);
    QColor faint = ink;
    // Scales the ink's own alpha instead of replacing it: an ink at 0.5 gives an arrow at 0.21.
    faint.setAlphaF(ink.alphaF() * 0.42f);
    QPalette arrowPalette = m_arrow->palette();
    arrowPalette.setColor(QPalette::WindowText, faint);
    m_arrow->setPalette(arrowPalette);
    // One line, cut at the tail.
    const int room = std::max(0, width() - 2 * kHorizontalPadding - kSpacing - m_arrow->sizeHint().width());
    // Always cut from m_title, not from the label's present text, so the title grows back when the
    // button widens.
    m_titleLabel->setText(QFontMetrics(m_titleLabel->font()).elidedText(m_title, Qt::ElideRight, room));
    setAccessibleName(m_title);
}

} // namespace velmora
