/*
 * Supplies the shared drawing parts of the insight panel: theme colours and fonts, a capsule
 * button, two surfaces and small helpers for labels, progress and text. Both surfaces keep a paint
 * description and a tint level and hand them to one paint routine, so a passive card and a
 * clickable one look alike. The clickable surface takes its size from its content layout and keeps
 * its children from catching the mouse. Changing a tint or paint only asks for a repaint.
 */
#include "VelmoraTrovik/workbench/insights/LongSessionInsightPanelKit.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/workbench/kit/LongSessionTaskProgress.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchStyles.h"

#include <QBoxLayout>
#include <QChildEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>

namespace velmora {

QColor LongSessionInsightLook::color(const VLColor& color, qreal opacity) const
{
    return color.resolve(appearance, opacity);
}

QColor LongSessionInsightLook::primary(qreal opacity) const
{
    QColor c = appearance == VLAppearance::dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    // Full strength is 85 percent, so the opacity asked for is scaled: primary(0.06) gives an
    // alpha of 0.051. The base is white in the dark appearance and black otherwise.
    c.setAlphaF(float(0.85 * opacity));
    return c;
}

QFont LongSessionInsightLook::font(qreal size, VLFontWeight weight) const
{
    return VLFont::system(size, weight, language);
}

LongSessionInsightActionButton::LongSessionInsightActionButton(
    const QString& title, bool prominent, const LongSessionInsightLook& look, QWidget* parent)
    : QAbstractButton(parent), m_prominent(prominent), m_look(look)
{
    setText(title);
    setAccessibleName(title);
    setFont(look.font(12, prominent ? VLFontWeight::semibold : VLFontWeight::medium));
    setCursor(Qt::PointingHandCursor);
    // Tab focus only: a mouse click does not move the focus here, so clicking does not bring up
    // the focus ring.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize LongSessionInsightActionButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The text gets 12 on each side and 5 above and below, but the height is at least 26: a font
    // height of 15 gives 26, one of 18 gives 28.
    return QSize(metrics.horizontalAdvance(text()) + 24, std::max(26, metrics.height() + 10));
}

void LongSessionInsightActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(LongSessionWorkbenchStyles::insightActionOpacity(isDown()));
    // The half-point inset keeps the thin outline inside the widget, where it is not clipped. Half
    // the height as radius makes the ends full half circles.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    if (m_prominent) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_look.color(VLColor::vlPrimary()));
    } else {
        painter.setPen(QPen(m_look.primary(0.12), 0.5));
        painter.setBrush(m_look.primary(0.045));
    }
    painter.drawRoundedRect(box, radius, radius);
    painter.setPen(m_prominent ? m_look.color(VLColor::vlTextOnAccent()) : m_look.color(VLColor::vlTextPrimary()));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
        painter.setPen(QPen(m_look.color(VLColor::vlPrimary(), 0.6), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The ring is drawn one point inside the capsule, and its radius shrinks by the same point
        // so that both curves stay parallel.
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
}

LongSessionInsightSurface::LongSessionInsightSurface(LongSessionInsightSurfacePaint paint, QWidget* parent)
    : QWidget(parent), m_paint(std::move(paint))
{
}

void LongSessionInsightSurface::setTintLevel(qreal level)
{
    m_tintLevel = std::clamp<qreal>(level, 0, 1);
    update();
}

void LongSessionInsightSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    LongSessionInsightPanelKit::paintSurface(painter, rect(), m_paint, m_tintLevel);
}

LongSessionInsightSurfaceButton::LongSessionInsightSurfaceButton(LongSessionInsightSurfacePaint paint, QWidget* parent)
    : QAbstractButton(parent), m_paint(std::move(paint))
{
    // The layout is installed on the button itself, so widgets that callers add to it become the
    // button's children and pass through childEvent.
    m_content = new QVBoxLayout(this);
    m_content->setContentsMargins(0, 0, 0, 0);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void LongSessionInsightSurfaceButton::setTintLevel(qreal level)
{
    m_tintLevel = std::clamp<qreal>(level, 0, 1);
    update();
}

void LongSessionInsightSurfaceButton::setSurfacePaint(LongSessionInsightSurfacePaint paint)
{
    // The paint has no part in the size hints, so a repaint is enough and no new layout is needed.
    m_paint = std::move(paint);
    update();
}

QSize LongSessionInsightSurfaceButton::sizeHint() const
{
    return m_content->sizeHint();
}

QSize LongSessionInsightSurfaceButton::minimumSizeHint() const
{
    return m_content->minimumSize();
}

bool LongSessionInsightSurfaceButton::hasHeightForWidth() const
{
    return m_content->hasHeightForWidth();
}

int LongSessionInsightSurfaceButton::heightForWidth(int width) const
{
    // Wrapped text grows taller as the width shrinks, so the layout is asked for the given width.
    // Content that does not depend on width falls back to the hint.
    return m_content->hasHeightForWidth() ? m_content->totalHeightForWidth(width) : sizeHint().height();
}

void LongSessionInsightSurfaceButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The pressed opacity affects only what this painter draws. The child widgets paint themselves
    // and keep their full strength.
    painter.setOpacity(LongSessionWorkbenchStyles::fullAreaButtonOpacity(isDown()));
    LongSessionInsightPanelKit::paintSurface(painter, rect(), m_paint, m_tintLevel);
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.setBrush(Qt::NoBrush);
        // A surface without rounding still gets a focus ring with a radius of 4, while a card with
        // radius 12 keeps its own.
        const qreal radius = std::max<qreal>(m_paint.radius, 4);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), radius, radius);
    }
}

void LongSessionInsightSurfaceButton::childEvent(QChildEvent* event)
{
    QAbstractButton::childEvent(event);
    if (event->type() != QEvent::ChildAdded)
        return;
    // The event arrives when a child gets its parent, which can be inside the child's QWidget
    // constructor, so only plain QWidget features may be used on it. The attribute also covers the
    // child's own descendants, so clicks anywhere on the content reach the button.
    if (auto* child = qobject_cast<QWidget*>(event->child()))
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

namespace LongSessionInsightPanelKit {

// Paints from back to front: shadow, fill and stroke, tint, rail, then hairlines. An invalid
// colour skips its part. The painter's state is saved and restored, so the caller's pen, brush and
// opacity survive.
void paintSurface(QPainter& painter, const QRectF& rect, const LongSessionInsightSurfacePaint& paint, qreal tintLevel)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A rounded surface is inset to leave room for its stroke and shadow, with more at the bottom
    // because the shadow is shifted down by 1.
    const QRectF box = paint.radius > 0 ? rect.adjusted(1, 0.5, -1, -1.5) : rect;
    if (paint.shadowOpacity > 0) {
        painter.setPen(Qt::NoPen);
        // Three stacked shapes imitate a blur, the widest and faintest first. An opacity of 0.035
        // gives alphas of 2, 4 and 8 at spreads of 1.2, 0.8 and 0.4.
        for (int i = 3; i >= 1; --i) {
            painter.setBrush(QColor(0, 0, 0, int(255 * paint.shadowOpacity / i)));
            const qreal spread = i * 0.4;
            painter.drawRoundedRect(box.translated(0, 1).adjusted(-spread, -spread, spread, spread),
                paint.radius + spread, paint.radius + spread);
        }
    }
    if (paint.fill.isValid() || paint.stroke.isValid()) {
        painter.setBrush(paint.fill.isValid() ? QBrush(paint.fill) : QBrush(Qt::NoBrush));
        painter.setPen(paint.stroke.isValid() ? QPen(paint.stroke, paint.strokeWidth) : QPen(Qt::NoPen));
        if (paint.radius > 0)
            painter.drawRoundedRect(box, paint.radius, paint.radius);
        else
            painter.drawRect(box);
    }
    if (paint.tint.isValid() && tintLevel > 0) {
        QColor tint = paint.tint;
        tint.setAlphaF(float(tint.alphaF() * tintLevel));
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(box, paint.radius, paint.radius);
    }
    if (paint.rail.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(paint.rail);
        // In a rounded rect 100 high the box is 98 high and starts at 0.5, so the rail runs from
        // 8.5 for a height of 82.
        painter.drawRoundedRect(QRectF(box.left() + 10, box.top() + 8, 3, box.height() - 16), 1.5, 1.5);
    }
    // Hairlines follow the full rect, not the inset box, and so reach both side edges.
    if (paint.topHairline.isValid())
        painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(), 0.5), paint.topHairline);
    if (paint.bottomHairline.isValid())
        painter.fillRect(QRectF(rect.left(), rect.bottom() - 0.5, rect.width(), 0.5), paint.bottomHairline);
    painter.restore();
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Set before the text so that content which looks like markup is shown literally. Wrapping is
    // on by default here; callers that need one line turn it off.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
    return label;
}

QProgressBar* taskProgress(int current, int total, const LongSessionInsightLook& look, QWidget* parent)
{
    const LongSessionTaskProgress::Look shape
        = LongSessionTaskProgress::inlineLook(current, total, look.reduceMotion);
    auto* bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    bar->setFixedHeight(shape.staticCapsule ? 3 : 4);
    bar->setMaximumWidth(160);
    bar->setAccessibleName(QString());
    const bool moving = shape.indeterminate && !shape.staticCapsule;
    // A range of 0 to 0 puts QProgressBar in its busy state. The range must come before the value,
    // since a value outside the current range is ignored; a share of 0.4 becomes 400 of 1000.
    bar->setRange(0, moving ? 0 : 1000);
    bar->setValue(shape.staticCapsule ? 1000 : int(shape.value * 1000));
    const QColor accent = look.color(VLColor::vlPrimary(), shape.staticCapsule ? 0.3 : 1);
    // The ARGB form of the names carries the alpha into the style sheet, which the plain form
    // would lose.
    bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; border-radius: 2px; background: %1; }"
                                      "QProgressBar::chunk { border-radius: 2px; background: %2; }")
                           .arg(look.primary(0.08).name(QColor::HexArgb), accent.name(QColor::HexArgb)));
    return bar;
}

QString displayLines(const QString& text)
{
    QString lines = text;
    // U+2028 breaks a line within one paragraph in Qt's text layout. The swap is one character for
    // one, so lengths and positions stay the same.
    lines.replace(u'\n', QChar::LineSeparator);
    return lines;
}

QString plainToolTip(const QString& text)
{
    // Marked as rich text so the escaped characters show as themselves.
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

} // namespace LongSessionInsightPanelKit

} // namespace velmora
