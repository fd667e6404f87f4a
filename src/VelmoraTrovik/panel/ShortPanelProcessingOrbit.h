#pragma once

#include "VelmoraBase/core/Clock.h"

#include <QWidget>

namespace velmora {

class ShortPanelFrameTicker;
class VLSystemAppearance;

// An open arc that turns once every 0.82 s while something is processed;
// it stands still at angle 0 while the desktop (`systemAppearance`, which
// must outlive the view) asks for reduced motion.
class ShortPanelProcessingOrbit final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kPeriod = 0.82;
    static constexpr qreal kDiameter = 15;
    static constexpr qreal kLineWidth = 1.5;
    // The part of the circle's outline that is drawn, as fractions of a turn
    // clockwise from the 3 o'clock point.
    static constexpr double kTrimFrom = 0.06;
    static constexpr double kTrimTo = 0.72;

    ShortPanelProcessingOrbit(VLSystemAppearance& systemAppearance, Clock& clock, QWidget* parent = nullptr);

    const ShortPanelFrameTicker& ticker() const { return *m_ticker; }

    // Clockwise rotation in degrees at time `t`.
    static double angleDegrees(double t, bool reduceMotion);

    QSize sizeHint() const override { return QSize(20, 20); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Clock& m_clock;
    VLSystemAppearance& m_systemAppearance;
    ShortPanelFrameTicker* m_ticker;
};

} // namespace velmora
