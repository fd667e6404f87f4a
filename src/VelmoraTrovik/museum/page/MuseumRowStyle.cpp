/*
 * Provides the building blocks for lists of clickable rows: a scrolling page with a vertical
 * layout, a button whose label is made of child widgets, and a coloured dot. A row draws only its
 * rounded fill; the dot, title and notes are children that paint themselves on top and let the
 * mouse through, so pressing and hovering belong to the row as a whole. Fill and fade come from
 * MuseumRowStyle, driven by the button's pressed, hovered and enabled state.
 */
#include "VelmoraTrovik/museum/page/MuseumRowStyle.h"

#include "VelmoraTrovik/designkit/VLFloatingScrollIndicator.h"

#include <QChildEvent>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmora {

// Returns plain pointers; the scroll area belongs to `parent` and, after setWidget, the page and
// its layout belong to the scroll area. The caller fills `rows`.
MuseumRowList MuseumRowList::make(QWidget* parent, Clock& clock, const Look& look)
{
    MuseumRowList list;
    list.scroll = new QScrollArea(parent);
    list.scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the viewport's width, so that text in the rows wraps instead of running off
    // to the side, where no horizontal bar would reach it.
    list.scroll->setWidgetResizable(true);
    list.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.scroll->viewport()->setAutoFillBackground(false);
    list.page = new QWidget(list.scroll);
    list.rows = new QVBoxLayout(list.page);
    list.rows->setContentsMargins(look.margins);
    list.rows->setSpacing(look.spacing);
    // The stretch is in the layout before any row, so rows meant to stay at the top must be
    // inserted before it; a plain addWidget would put them below.
    if (look.closingStretch)
        list.rows->addStretch(1);
    // The indicator is given the page but is not added to `rows`, so a caller that empties the
    // layout, as the record panel does, leaves it in place.
    auto* indicator = new VLFloatingScrollIndicator(list.page, clock);
    indicator->setSuppressed(false);
    indicator->setTrailingInset(look.trailingInset);
    indicator->setSearchesSiblings(look.searchesSiblings);
    indicator->lower();
    list.scroll->setWidget(list.page);
    // setWidget fills the page; the rows lie on the view's own background.
    list.page->setAutoFillBackground(false);
    return list;
}

MuseumRowButton::MuseumRowButton(const MuseumViewContext& context, QWidget* parent)
    : QAbstractButton(parent)
    , m_context(context)
    , m_content(new QHBoxLayout(this))
{
    m_content->setContentsMargins(8, 8, 8, 8);
    m_content->setSpacing(8);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setAttribute(Qt::WA_Hover);
    // Tab can reach the row, but clicking it doesn't move the keyboard focus.
    setFocusPolicy(Qt::TabFocus);
}

MuseumRowButton::~MuseumRowButton() = default;

void MuseumRowButton::setContext(const MuseumViewContext& context)
{
    m_context = context;
    update();
}

MuseumColorDot* MuseumRowButton::addDot(const QColor& color, const QString& objectName)
{
    auto* dot = new MuseumColorDot(color, 8, this);
    dot->setObjectName(objectName);
    m_content->addWidget(dot, 0, Qt::AlignVCenter);
    return dot;
}

// The stretch factor of 1 gives the title the spare width and pushes later notes to the trailing
// edge. The extra 4 adds to the row's spacing of 8, so a following note stands 12 away. Font and
// colour are taken from m_context at the time of the call.
MuseumTextView* MuseumRowButton::addTitle(const QString& text, const QString& objectName)
{
    auto* title = new MuseumTextView(text, MuseumViewKit::font(m_context, 13), MuseumViewKit::primary(m_context), this);
    title->setObjectName(objectName);
    title->setLineLimit(2);
    m_content->addWidget(title, 1, Qt::AlignVCenter);
    m_content->addSpacing(4);
    return title;
}

QLabel* MuseumRowButton::addNote(const QString& text, int pointSize, const QString& objectName)
{
    auto* note = new QLabel(text, this);
    note->setObjectName(objectName);
    note->setTextFormat(Qt::PlainText);
    note->setFont(MuseumViewKit::font(m_context, pointSize));
    QPalette palette = note->palette();
    palette.setColor(QPalette::WindowText, MuseumViewKit::secondary(m_context));
    note->setPalette(palette);
    m_content->addWidget(note, 0, Qt::AlignVCenter);
    return note;
}

qreal MuseumRowButton::currentFillOpacity() const
{
    return MuseumRowStyle::fillOpacity(isDown(), m_hovered);
}

qreal MuseumRowButton::currentRowOpacity() const
{
    return MuseumRowStyle::rowOpacity(isEnabled());
}

QSize MuseumRowButton::sizeHint() const
{
    return m_content->sizeHint();
}

QSize MuseumRowButton::minimumSizeHint() const
{
    return m_content->minimumSize();
}

bool MuseumRowButton::hasHeightForWidth() const
{
    return m_content->hasHeightForWidth();
}

// A layout with no width-dependent child answers -1 here, so the row falls back to the height of
// its size hint.
int MuseumRowButton::heightForWidth(int width) const
{
    return m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : sizeHint().height();
}

// At rest the fill opacity may be 0, and then nothing is drawn and the list's background shows.
// The children paint after this, so the fill lies behind them.
void MuseumRowButton::paintEvent(QPaintEvent*)
{
    const qreal fill = currentFillOpacity();
    if (fill <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), MuseumRowStyle::kCornerRadius, MuseumRowStyle::kCornerRadius);
    painter.fillPath(shape, MuseumViewKit::primary(m_context, fill));
}

void MuseumRowButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    update();
}

void MuseumRowButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    update();
}

void MuseumRowButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        applyEnabledLook();
}

// The event arrives while the child's constructor is still running, so only its QWidget part may
// be used here. The type check matters because m_content, a layout, is a child too and must not be
// cast to a widget.
void MuseumRowButton::childEvent(QChildEvent* event)
{
    QAbstractButton::childEvent(event);
    // The label's pieces never take the row's clicks or hover.
    if (event->added() && event->child()->isWidgetType())
        static_cast<QWidget*>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The row owns its effect: setting null or a new one deletes the one before, so repeated changes
// leave at most one.
void MuseumRowButton::applyEnabledLook()
{
    // Children draw themselves, so the fade is an effect over the whole row.
    if (isEnabled()) {
        setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(MuseumRowStyle::rowOpacity(false));
    setGraphicsEffect(effect);
}

MuseumColorDot::MuseumColorDot(const QColor& color, int diameter, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
{
    // The fixed size keeps a layout from stretching the dot, so the ellipse drawn into rect()
    // remains a circle.
    setFixedSize(diameter, diameter);
}

void MuseumColorDot::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void MuseumColorDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(QRectF(rect()));
}

} // namespace velmora
