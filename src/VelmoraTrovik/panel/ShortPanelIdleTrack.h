#pragma once

#include "VelmoraTrovik/panel/ShortPanelPalette.h"

#include <QList>
#include <QRectF>
#include <QWidget>

namespace velmora {

// The still, dotted track shown while the panel waits for the user: a fixed
// row of 18 marks, or, when expanding, as many subdued marks as fit the width.
class ShortPanelIdleTrack final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFixedMarkCount = 18;
    static constexpr qreal kMarkSide = 2;
    static constexpr qreal kMarkSpacing = 4;

    explicit ShortPanelIdleTrack(bool expands, QWidget* parent = nullptr);

    bool expands() const { return m_expands; }
    // How many marks the track shows in `width` points.
    int markCount(qreal width) const;
    static int expandedMarkCount(qreal width);

    // One row of `count` 2 × 2 marks, 4 apart, centred in `area`.
    static QList<QRectF> marks(const QRectF& area, int count);
    static QColor markColor(const ShortPanelPalette& palette, bool subdued);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_expands;
};

} // namespace velmora
