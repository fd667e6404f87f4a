#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/designkit/VLAppearance.h"
#include "VelmoraTrovik/designkit/VLFont.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>

class QBoxLayout;
class QLabel;
class QPainter;
class QProgressBar;

namespace velmora {

class VLColor;

// What every piece of the insight panel is drawn with.
struct LongSessionInsightLook {
    AppLanguage language;
    VLAppearance appearance = VLAppearance::light;
    bool reduceMotion = false;

    QColor color(const VLColor& color, qreal opacity = 1) const;
    // The platform's primary label colour.
    QColor primary(qreal opacity = 1) const;
    QFont font(qreal size, VLFontWeight weight = VLFontWeight::regular) const;
};

// The insight actions: a capsule, filled in the accent when prominent,
// dimmed while pressed.
class LongSessionInsightActionButton final : public QAbstractButton {
    Q_OBJECT

public:
    LongSessionInsightActionButton(
        const QString& title, bool prominent, const LongSessionInsightLook& look, QWidget* parent = nullptr);

    bool prominent() const { return m_prominent; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_prominent;
    LongSessionInsightLook m_look;
};

// How a surface of the panel is painted: a rounded (or flat) fill and
// outline, a soft shadow one point down, hairlines along its edges.
struct LongSessionInsightSurfacePaint {
    qreal radius = 0;
    QColor fill;
    QColor stroke;
    qreal strokeWidth = 0;
    qreal shadowOpacity = 0;
    QColor topHairline;
    QColor bottomHairline;
    // A rail along the leading edge (the narrative block's).
    QColor rail;
    // Laid over the fill as far as the surface's tint level says (the
    // focused card's tint).
    QColor tint;

    static LongSessionInsightSurfacePaint rounded(
        qreal radius, QColor fill, QColor stroke = {}, qreal strokeWidth = 0, qreal shadowOpacity = 0)
    {
        LongSessionInsightSurfacePaint paint;
        paint.radius = radius;
        paint.fill = fill;
        paint.stroke = stroke;
        paint.strokeWidth = strokeWidth;
        paint.shadowOpacity = shadowOpacity;
        return paint;
    }
};

// A painted surface behind its children.
class LongSessionInsightSurface : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal tintLevel READ tintLevel WRITE setTintLevel)

public:
    explicit LongSessionInsightSurface(LongSessionInsightSurfacePaint paint, QWidget* parent = nullptr);
    const LongSessionInsightSurfacePaint& surfacePaint() const { return m_paint; }
    // 0 ... 1: how much of the paint's tint shows.
    qreal tintLevel() const { return m_tintLevel; }
    void setTintLevel(qreal level);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LongSessionInsightSurfacePaint m_paint;
    qreal m_tintLevel = 1;
};

// A button whose whole painted surface is its hit area and whose label is
// whatever its layout holds; it dims while pressed.
class LongSessionInsightSurfaceButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(qreal tintLevel READ tintLevel WRITE setTintLevel)

public:
    explicit LongSessionInsightSurfaceButton(LongSessionInsightSurfacePaint paint, QWidget* parent = nullptr);
    QBoxLayout* content() const { return m_content; }
    const LongSessionInsightSurfacePaint& surfacePaint() const { return m_paint; }
    void setSurfacePaint(LongSessionInsightSurfacePaint paint);
    qreal tintLevel() const { return m_tintLevel; }
    void setTintLevel(qreal level);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Children let their clicks through to the button.
    void childEvent(QChildEvent* event) override;

private:
    LongSessionInsightSurfacePaint m_paint;
    QBoxLayout* m_content;
    qreal m_tintLevel = 1;
};

namespace LongSessionInsightPanelKit {

void paintSurface(
    QPainter& painter, const QRectF& rect, const LongSessionInsightSurfacePaint& paint, qreal tintLevel = 1);

// A plain-text label that wraps; model output never becomes markup.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
// The small task progress bar in the accent colour: indeterminate without
// a total, a still capsule then under reduce motion.
QProgressBar* taskProgress(int current, int total, const LongSessionInsightLook& look, QWidget* parent = nullptr);
// The text with its line feeds as line separators, which a text layout
// breaks at.
QString displayLines(const QString& text);
// A tooltip that shows `text` literally.
QString plainToolTip(const QString& text);

} // namespace LongSessionInsightPanelKit

} // namespace velmora
