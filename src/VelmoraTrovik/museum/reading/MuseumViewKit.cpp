/*
 * Supplies the shared colours, fonts and small self-painting widgets of the museum views. The
 * colour helpers resolve a design colour for the context's appearance and scale its alpha. The
 * text view measures and paints through one layout routine, so the height it asks for and the
 * lines it draws follow the same wrapping and line limit. The plain button is built on that text
 * view and leaves the drawing of its content to its children, whose clicks it takes itself.
 * Setters that affect size also announce new geometry, while those that affect only looks just
 * repaint.
 */
#include "VelmoraTrovik/museum/reading/MuseumViewKit.h"

#include "VelmoraBase/text/LineBreaks.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"

#include <QBoxLayout>
#include <QChildEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

#include <cmath>

namespace velmora {

namespace MuseumViewKit {

namespace {

QColor faded(QColor color, qreal opacity)
{
    // Multiplies instead of replacing, so a colour that is already translucent stays so: alpha 0.5
    // at opacity 0.6 gives 0.3.
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

} // namespace

QColor primary(const MuseumViewContext& context, qreal opacity)
{
    return faded(VLColor::vlTextPrimary().resolve(context.appearance), opacity);
}

QColor secondary(const MuseumViewContext& context, qreal opacity)
{
    return faded(VLColor::vlTextSecondary().resolve(context.appearance), opacity);
}

QColor tertiary(const MuseumViewContext& context, qreal opacity)
{
    return faded(VLColor::vlTextMuted().resolve(context.appearance), opacity);
}

QColor ink(MuseumChainInk ink, const MuseumViewContext& context, qreal opacity)
{
    switch (ink) {
    case MuseumChainInk::blue:
        return faded(VLColor::systemBlue().resolve(context.appearance), opacity);
    case MuseumChainInk::red:
        return faded(VLColor::systemRed().resolve(context.appearance), opacity);
    case MuseumChainInk::green:
        return faded(VLColor::systemGreen().resolve(context.appearance), opacity);
    case MuseumChainInk::orange:
        return faded(VLColor::systemOrange().resolve(context.appearance), opacity);
    case MuseumChainInk::secondary:
        // Leaves the switch for the shared return below, which also serves a value that matches no
        // case.
        break;
    }
    return secondary(context, opacity);
}

QColor accent(const MuseumViewContext& context, qreal opacity)
{
    return ink(MuseumChainInk::blue, context, opacity);
}

QFont font(const MuseumViewContext& context, qreal size, VLFontWeight weight)
{
    return VLFont::system(size, weight, context.language);
}

QLabel* selectableText(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Plain text keeps markup in the string from being interpreted; it shows as typed.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = label->palette();
    // Both roles get the colour, so the text looks the same whichever of them it is painted with.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
    return label;
}

// Reaches descendants at any depth, but only those that exist now, so call it after the content is
// built. The widget itself still takes the mouse.
void passClicksThrough(QWidget* widget)
{
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace MuseumViewKit

MuseumTextView::MuseumTextView(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : QWidget(parent), m_text(text), m_font(font), m_color(color)
{
    // The vertical Maximum policy keeps a layout from stretching the text beyond its hint, and the
    // flag makes the layout ask heightForWidth for the wrapped height.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFont(font);
}

void MuseumTextView::setText(const QString& text)
{
    m_text = text;
    updateGeometry();
    update();
}

void MuseumTextView::setLineLimit(int lines)
{
    // Zero means no limit, and negative values are turned into it.
    m_lineLimit = std::max(lines, 0);
    updateGeometry();
    update();
}

void MuseumTextView::setLineSpacing(qreal spacing)
{
    m_lineSpacing = spacing;
    updateGeometry();
    update();
}

void MuseumTextView::setColor(const QColor& color)
{
    m_color = color;
    update();
}

// The runs are applied when painting but not when measuring, so they should only change colours; a
// run with a larger font would not be counted in the height.
void MuseumTextView::setRuns(const QList<QTextLayout::FormatRange>& runs)
{
    m_runs = runs;
    update();
}

void MuseumTextView::setHugsText(bool hugs)
{
    m_hugs = hugs;
    setSizePolicy(hugs ? QSizePolicy::Maximum : QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Setting the two policies above builds a fresh size policy without the height-for-width flag,
    // so it has to be put back or wrapped text would lose its height.
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    updateGeometry();
}

// Shared by measuring and painting. The caller owns the layout and can go on using its lines
// afterwards.
MuseumTextView::Laid MuseumTextView::layOut(QTextLayout& layout, qreal width) const
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFont(m_font);
    Laid laid;
    layout.beginLayout();
    qreal y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Tested after a further line was created, so cut is true only when text really remains
        // past the limit; text that fills the limit exactly is not cut. The extra line stays in
        // the layout without a position.
        if (m_lineLimit > 0 && laid.lines == m_lineLimit) {
            laid.cut = true;
            break;
        }
        // Keeps the line width at 1 or more when the widget has no width yet.
        line.setLineWidth(std::max<qreal>(width, 1));
        // Spacing goes between lines only: three lines of 16 with a spacing of 4 give 16 + 4 + 16
        // + 4 + 16 = 56.
        if (laid.lines > 0)
            y += m_lineSpacing;
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++laid.lines;
    }
    layout.endLayout();
    laid.height = std::ceil(y);
    return laid;
}

qreal MuseumTextView::naturalWidth() const
{
    const QFontMetricsF metrics(m_font);
    qreal widest = 0;
    for (const QString& line : m_text.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // Rounding up and adding one pixel leaves a little slack, so text given this width does not
    // wrap over a fraction: 99.2 becomes 101.
    return std::ceil(widest) + 1;
}

bool MuseumTextView::isCut() const
{
    QTextLayout layout(m_text);
    // Lays the text out again at the current width, so the answer holds only once the widget has
    // its final size.
    return layOut(layout, width()).cut;
}

int MuseumTextView::heightForWidth(int width) const
{
    QTextLayout layout(m_text);
    return int(layOut(layout, width).height);
}

QSize MuseumTextView::sizeHint() const
{
    // Hugging text asks for its full width; other text stops at 480 and wraps. A natural width of
    // 700 hints 700 or 480, with the height worked out for that same width.
    const int width = m_hugs ? int(naturalWidth()) : std::min(int(naturalWidth()), 480);
    return { width, heightForWidth(width) };
}

QSize MuseumTextView::minimumSizeHint() const
{
    // A single line can be elided, so it may shrink to 40 and its height does not depend on the
    // width. Wrapping text stops at 60 and reserves the height it needs there.
    if (m_lineLimit == 1) {
        return { std::min(int(naturalWidth()), 40), heightForWidth(10000) };
    }
    return { std::min(int(naturalWidth()), 60), heightForWidth(std::min(int(naturalWidth()), 60)) };
}

void MuseumTextView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateGeometry();
}

void MuseumTextView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QTextLayout layout(m_text);
    layout.setFormats(m_runs);
    // Formats are set before this call because the lines are shaped while they are laid out.
    const Laid laid = layOut(layout, width());
    painter.setPen(m_color);
    QList<QTextLayout::FormatRange> runs = m_runs;
    // A cut layout holds one more line than it shows, never placed; only
    // the shown lines are drawn.
    const int shown = std::min(layout.lineCount(), laid.lines);
    for (int index = 0; index < shown; ++index) {
        const QTextLine line = layout.lineAt(index);
        const bool last = index == shown - 1;
        // The last shown line is replaced by everything from its start to the end of the text,
        // elided to the width, so the ellipsis stands for all that is hidden.
        if (last && laid.cut) {
            // The cut line ends with "…", its coloured runs kept.
            const int start = line.textStart();
            // One for one, so the runs' offsets still hold.
            const QString rest = LineBreaks::oneLine(QStringView(m_text).mid(start));
            const QString elided = QFontMetricsF(m_font).elidedText(rest, Qt::ElideRight, width());
            QTextLayout tail(elided, m_font);
            QList<QTextLayout::FormatRange> shifted;
            // Moves the runs from text offsets to offsets in the tail. With the line starting at
            // 10, a run at 8 of length 6 ends at 4, so it becomes start 0, length 4; a run that
            // ends before the line gets no positive length and is dropped.
            for (QTextLayout::FormatRange run : runs) {
                const int end = run.start + run.length - start;
                run.start = std::max(run.start - start, 0);
                run.length = end - run.start;
                if (run.length > 0)
                    shifted.append(run);
            }
            tail.setFormats(shifted);
            tail.beginLayout();
            QTextLine tailLine = tail.createLine();
            // The string is already elided to fit, so the width is made generous to keep it from
            // wrapping and losing its end.
            tailLine.setLineWidth(width() + 10000);
            tail.endLayout();
            tail.draw(&painter, QPointF(0, line.y()));
            break;
        }
        // A placed line already carries its own position, so it is drawn from the origin; adding
        // its y here would shift it twice.
        line.draw(&painter, QPointF(0, 0));
    }
    Q_UNUSED(runs);
}

MuseumPlainButton::MuseumPlainButton(QWidget* parent)
    : QAbstractButton(parent), m_content(new QBoxLayout(QBoxLayout::LeftToRight, this))
{
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(0);
    setCursor(Qt::PointingHandCursor);
    // Reachable with the Tab key but not focused by a click, so the focus ring does not appear on
    // mouse use.
    setFocusPolicy(Qt::TabFocus);
}

MuseumPlainButton::MuseumPlainButton(const QString& title, const QFont& font, const QColor& color, QWidget* parent)
    : MuseumPlainButton(parent)
{
    auto* label = new MuseumTextView(title, font, color, this);
    label->setLineLimit(1);
    label->setHugsText(true);
    m_content->addWidget(label);
    // The label does the drawing; this text is only stored on the button, whose paintEvent never
    // draws it.
    setText(title);
    setAccessibleName(title);
}

QSize MuseumPlainButton::sizeHint() const
{
    // The size comes from the content layout, because the base class knows nothing of the child
    // widgets.
    return m_content->sizeHint();
}

QSize MuseumPlainButton::minimumSizeHint() const
{
    return m_content->minimumSize();
}

bool MuseumPlainButton::hasHeightForWidth() const
{
    return m_content->hasHeightForWidth();
}

int MuseumPlainButton::heightForWidth(int width) const
{
    return m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : QAbstractButton::heightForWidth(width);
}

void MuseumPlainButton::paintEvent(QPaintEvent*)
{
    // Only the focus ring is painted here. It is inset by 0.75, half the 1.5 pen, so the stroke
    // stays inside the widget.
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ring = palette().color(QPalette::Highlight);
    ring.setAlphaF(0.5);
    painter.setPen(QPen(ring, 1.5));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
}

void MuseumPlainButton::childEvent(QChildEvent* event)
{
    QAbstractButton::childEvent(event);
    if (event->added()) {
        // Runs for every direct child added later too, and the attribute covers that child's own
        // children, so clicks on the content reach the button. The cast skips children that are
        // not widgets, such as the layout.
        if (auto* widget = qobject_cast<QWidget*>(event->child()))
            widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

MuseumRoundedBox::MuseumRoundedBox(qreal radius, QColor fill, QColor stroke, qreal strokeWidth, QWidget* parent)
    : QWidget(parent), m_radius(radius), m_fill(fill), m_stroke(stroke), m_strokeWidth(strokeWidth)
{
}

void MuseumRoundedBox::setFill(const QColor& fill)
{
    m_fill = fill;
    update();
}

void MuseumRoundedBox::setStroke(const QColor& stroke, qreal width)
{
    m_stroke = stroke;
    m_strokeWidth = width;
    update();
}

void MuseumRoundedBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so half its width is kept free at the edges: a width of 1
    // insets the shape by 0.5. The inset also applies when the stroke colour is invalid.
    const qreal inset = m_strokeWidth / 2;
    const QRectF shape = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(shape, m_radius, m_radius);
    // An invalid colour means no fill, and likewise no stroke below.
    if (m_fill.isValid())
        painter.fillPath(path, m_fill);
    if (m_stroke.isValid() && m_strokeWidth > 0) {
        painter.setPen(QPen(m_stroke, m_strokeWidth));
        painter.drawPath(path);
    }
}

MuseumSymbolView::MuseumSymbolView(
    const QString& name, const QColor& color, int glyphSize, QSize frame, QWidget* parent)
    : QWidget(parent), m_name(name), m_color(color), m_glyphSize(glyphSize)
{
    // The widget's size is fixed by the frame, not by the glyph, so changing the symbol later
    // never moves its neighbours.
    setFixedSize(frame);
}

void MuseumSymbolView::setSymbol(const QString& name, const QColor& color)
{
    m_name = name;
    m_color = color;
    update();
}

void MuseumSymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    // Asks for the pixmap at the screen's pixel ratio, so the glyph stays sharp on dense displays.
    const QPixmap pixmap = VLSymbols::pixmap(m_name, m_color, m_glyphSize, ratio);
    // Centres the glyph in the frame: a 14 glyph in a 24 frame starts at 5. A glyph larger than
    // the frame gets a negative origin and is clipped.
    const QPointF origin((width() - m_glyphSize) / 2.0, (height() - m_glyphSize) / 2.0);
    painter.drawPixmap(origin, pixmap);
}

MuseumQuoteBar::MuseumQuoteBar(const QString& quote, const QColor& barColor, const QFont& font,
    const QColor& textColor, int spacing, QWidget* parent)
    : QWidget(parent), m_barColor(barColor)
{
    auto* row = new QHBoxLayout(this);
    // The left margin holds the bar, 2 wide, plus the gap: a spacing of 8 starts the text at 10.
    // The bar drawn in paintEvent uses the same 2, so change both together.
    row->setContentsMargins(2 + spacing, 0, 0, 0);
    row->setSpacing(0);
    m_text = MuseumViewKit::selectableText(quote, font, textColor, this);
    row->addWidget(m_text, 1);
}

QString MuseumQuoteBar::quote() const
{
    return m_text->text();
}

void MuseumQuoteBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bar;
    // Spans the widget's full height, so the bar grows with the quote as it wraps.
    bar.addRoundedRect(QRectF(0, 0, 2, height()), 1, 1);
    painter.fillPath(bar, m_barColor);
}

} // namespace velmora
