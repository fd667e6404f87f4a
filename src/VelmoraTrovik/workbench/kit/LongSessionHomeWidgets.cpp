/*
 * Paints and lays out the pieces that the home dialogs are put together from. The painted widgets
 * resolve their theme colours inside paintEvent, so a repaint picks up the current appearance,
 * while ThemedLabel leaves the drawing to QLabel and keeps its palette in step instead. formRow
 * builds a row whose label is still empty; setFormRowLabelText fills it afterwards, with
 * fittingFontSize choosing the font size. Column widths, label width and divider inset rest on the
 * same measurements and have to change together.
 */
#include "VelmoraTrovik/workbench/kit/LongSessionHomeWidgets.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::LongSessionHomeWidgets {

namespace {

QColor withAlpha(QColor color, qreal alpha)
{
    // Scales the colour's own alpha instead of replacing it, so a theme colour that is already
    // translucent stays so: 0.5 scaled by 0.6 gives 0.3.
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

// The divider: a hairline in the edge colour.
class Hairline final : public QWidget {
public:
    // Widget heights are whole numbers, so the widget is 1 high and the painting fills only the
    // upper half of it.
    explicit Hairline(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The inset of 42 is formRow's left margin of 14, its icon width of 20 and the gap of 8,
        // so the line starts where the label text starts.
        painter.fillRect(QRectF(42, 0, width() - 42, 0.5), VLColor::vlNotebookEdge().resolve(this));
    }
};

} // namespace

SurfaceCard::SurfaceCard(qreal cornerRadius, QWidget* parent) : QWidget(parent), m_radius(cornerRadius) { }

void SurfaceCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The extra 1 at the bottom is room for the shadow. In a widget 100 high the card spans 0.5 to
    // 98.5 and the shadow, moved down by 1, spans 1.5 to 99.5, so neither is clipped.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5);
    // The shadow comes first and without an outline, so the card's fill and edge are painted over
    // it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 6));
    painter.drawRoundedRect(card.translated(0, 1), m_radius, m_radius);
    painter.setBrush(VLColor::vlNotebookPageRaised().resolve(this));
    painter.setPen(QPen(withAlpha(VLColor::vlNotebookEdge().resolve(this), 0.76), 0.5));
    painter.drawRoundedRect(card, m_radius, m_radius);
}

FolderPickerButton::FolderPickerButton(QWidget* parent) : QToolButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // StrongFocus takes the keyboard focus on a click as well as on Tab.
    setFocusPolicy(Qt::StrongFocus);
}

QSize FolderPickerButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The 2 of slack keeps a title that fits from being elided through rounding. A title 100 wide
    // asks for 10 + 102 + 5 + 9 + 10 = 136; one 300 wide is held at 176 and asks for 210.
    const int title = std::min(176, metrics.horizontalAdvance(text()) + 2);
    return { 10 + title + 5 + 9 + 10, std::max(26, metrics.height() + 10) };
}

void FolderPickerButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF field = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(withAlpha(VLColor::vlNotebookEdge().resolve(this), 0.6), 0.5));
    painter.setBrush(withAlpha(VLColor::vlNotebookSearch().resolve(this), 0.66));
    painter.drawRoundedRect(field, 7, 7);
    const QFontMetrics metrics(font());
    // Takes off the same margins, gap and chevron that sizeHint adds, so at the hinted width the
    // title gets back exactly the room it asked for. Below 34 the result would be negative; max
    // holds it at 0.
    const int titleWidth = std::max(0, std::min(176, width() - 10 - 5 - 9 - 10));
    const QString title = metrics.elidedText(text(), Qt::ElideMiddle, titleWidth);
    painter.setPen(VLColor::vlTextPrimary().resolve(this));
    painter.drawText(QRect(10, 0, titleWidth, height()), Qt::AlignRight | Qt::AlignVCenter, title);
    const QPixmap chevron = VLSymbols::pixmap(QStringLiteral("chevron.up.chevron.down"),
        VLColor::vlTextMuted().resolve(this), 9, devicePixelRatioF());
    painter.drawPixmap(QPointF(width() - 10 - 9, (height() - 9) / 2.0), chevron);
}

CloseButton::CloseButton(QWidget* parent) : QToolButton(parent)
{
    setFixedSize(30, 30);
    setCursor(Qt::PointingHandCursor);
}

void CloseButton::setLabel(const QString& label)
{
    // The button paints only a symbol, so this is where it gets words for a hover and for
    // assistive tools; call it again when the language changes.
    setToolTip(label);
    setAccessibleName(label);
}

void CloseButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(withAlpha(VLColor::vlNotebookEdge().resolve(this), 0.7), 0.5));
    painter.setBrush(VLColor::vlNotebookPageRaised().resolve(this));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    const QPixmap mark = VLSymbols::pixmap(
        QStringLiteral("xmark"), VLColor::vlTextSecondary().resolve(this), 11, devicePixelRatioF());
    painter.drawPixmap(QPointF((width() - 11) / 2.0, (height() - 11) / 2.0), mark);
}

// Keeps a reference to `color`, not a copy, so the colour must outlive the label. The deleted
// overload rejects a temporary at compile time.
ThemedLabel::ThemedLabel(const VLColor& color, QWidget* parent) : QLabel(parent), m_color(color)
{
    // Plain text shows any markup in a text as its characters instead of interpreting it.
    setTextFormat(Qt::PlainText);
}

void ThemedLabel::applyColor()
{
    const QColor color = m_color.resolve(this);
    // setPalette raises a PaletteChange, which returns here through changeEvent; finding the
    // colour already in place ends that round.
    if (palette().color(QPalette::WindowText) == color)
        return;
    QPalette themed = palette();
    themed.setColor(QPalette::WindowText, color);
    setPalette(themed);
}

void ThemedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // The colour is resolved against this widget, so a new parent can change the outcome just as a
    // new palette or style can.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::ParentChange)
        applyColor();
}

void ThemedLabel::showEvent(QShowEvent* event)
{
    // The constructor sets no colour, so showing the label brings its palette up to date before it
    // is first painted.
    applyColor();
    QLabel::showEvent(event);
}

SymbolLabel::SymbolLabel(const QString& symbol, const VLColor& color, int size, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_color(color), m_size(size)
{
}

void SymbolLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Resolving the colour on each paint means this widget needs none of ThemedLabel's change
    // handling.
    const QPixmap symbol = VLSymbols::pixmap(m_symbol, m_color.resolve(this), m_size, devicePixelRatioF());
    painter.drawPixmap(QPointF((width() - m_size) / 2.0, (height() - m_size) / 2.0), symbol);
}

QLabel* dialogHeader(const QString& title, AppLanguage language, QWidget* parent)
{
    auto* label = new ThemedLabel(VLColor::vlTextPrimary(), parent);
    label->setText(title);
    label->setFont(VLFont::system(17, VLFontWeight::semibold, language));
    label->setContentsMargins(0, 0, 34, 0);
    return label;
}

QWidget* formRow(
    const QString& symbol, QWidget* content, QLabel** label, AppLanguage language, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setMinimumHeight(46);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(14, 0, 14, 0);
    line->setSpacing(12);
    auto* labelColumn = new QWidget(row);
    labelColumn->setFixedWidth(140);
    auto* labelLine = new QHBoxLayout(labelColumn);
    labelLine->setContentsMargins(0, 0, 0, 0);
    labelLine->setSpacing(8);
    auto* icon = new SymbolLabel(symbol, VLColor::vlTextSecondary(), 13, labelColumn);
    icon->setFixedWidth(20);
    labelLine->addWidget(icon);
    auto* text = new ThemedLabel(VLColor::vlTextPrimary(), labelColumn);
    text->setFont(VLFont::system(13, VLFontWeight::medium, language));
    // Icon 20, gap 8 and label 112 fill the 140-wide column exactly; a wider label would not fit.
    text->setFixedWidth(kFormRowLabelWidth);
    labelLine->addWidget(text, 1);
    line->addWidget(labelColumn);
    // The stretching spacer pushes `content` to the trailing edge and keeps at least 8 between it
    // and the label column.
    line->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // The row takes over `content` as its child, so `content` is deleted with the row.
    content->setParent(row);
    line->addWidget(content, 0, Qt::AlignVCenter);
    // The caller gets a borrowed pointer that lives as long as the row; null is fine when the
    // label is not needed.
    if (label)
        *label = text;
    return row;
}

QWidget* formRowDivider(QWidget* parent)
{
    return new Hairline(parent);
}

qreal fittingFontSize(const QString& text, int available, qreal size, qreal minimumScale,
    const std::function<QFont(qreal)>& fontAt)
{
    const qreal smallest = size * minimumScale;
    qreal fitting = size;
    // For size 13 and scale 0.88 the floor is 11.44, and the sizes tried are 13, 12.5, 12 and
    // 11.5. The next step would be 11, so max stops it at 11.44, which is returned unmeasured. The
    // 0.01 keeps a rounding difference from causing another round.
    while (fitting > smallest + 0.01 && QFontMetrics(fontAt(fitting)).horizontalAdvance(text) > available)
        fitting = std::max(smallest, fitting - 0.5);
    return fitting;
}

void setFormRowLabelText(QLabel* label, const QString& text, AppLanguage language)
{
    const auto fontAt
        = [language](qreal size) { return VLFont::system(size, VLFontWeight::medium, language); };
    const QFont font = fontAt(fittingFontSize(text, kFormRowLabelWidth, 13, 0.88, fontAt));
    label->setFont(font);
    // Elided with the very font chosen above, since a cut measured in another size would not match
    // the label's width.
    label->setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, kFormRowLabelWidth));
    // Tooltips may interpret rich text, so the text is escaped there; the accessible name is plain
    // and takes it as it is.
    label->setToolTip(text.toHtmlEscaped());
    label->setAccessibleName(text);
}

} // namespace velmora::LongSessionHomeWidgets
