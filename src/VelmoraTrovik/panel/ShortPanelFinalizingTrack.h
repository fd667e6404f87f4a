#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/panel/ShortPanelPalette.h"

#include <QList>
#include <QRectF>
#include <QWidget>

namespace velmora {

class ShortPanelFrameTicker;
class VLSystemAppearance;

// A row of marks with a highlight that sweeps from left to right every 1.4 s
// while the final recognition refines the text. Every frame is a function of
// the clock's time; while the desktop (`systemAppearance`, which must outlive
// the view) asks for reduced motion all marks rest at one strength.
class ShortPanelFinalizingTrack final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kPeriod = 1.4;
    static constexpr int kHeaderMarkCount = 28;

    struct Mark {
        QRectF rect;
        qreal opacity = 0;

        bool operator==(const Mark&) const = default;
    };

    ShortPanelFinalizingTrack(
        int count, VLSystemAppearance& systemAppearance, Clock& clock, QWidget* parent = nullptr);

    int count() const { return m_count; }
    const ShortPanelFrameTicker& ticker() const { return *m_ticker; }

    // Position of the highlight at time `t`: from −4 to count + 4 in one period.
    static double head(double t, int count);
    // How lit mark `index` is, 0 to 1.
    static double strength(int index, double head, bool reduceMotion);
    // The marks of one frame, centred in `area`.
    static QList<Mark> marks(const QRectF& area, int count, double t, bool reduceMotion);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_count;
    Clock& m_clock;
    VLSystemAppearance& m_systemAppearance;
    ShortPanelFrameTicker* m_ticker;
};

} // namespace velmora
