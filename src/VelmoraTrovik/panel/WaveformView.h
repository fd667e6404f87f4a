#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

#include <optional>

namespace velmora {

// The recent input level as a row of vertical bars. The caller hands over bar
// heights in points (oldest first); the view works out how many bars fit,
// which level each shows, how tall and in which colour it is, and snaps
// widths, gaps and positions to device pixels. Everything it draws is a
// function of its configuration, its size and the display scale.
class WaveformView final : public QWidget {
    Q_OBJECT

public:
    struct Configuration {
        bool isActive = false;
        QList<double> levels;
        int barCount = 0;
        double barWidth = 2;
        double barSpacing = 3;
        double height = 20;
        double idleHeight = 2;
        bool distributesLevelsAcrossTrack = false;
        std::optional<QColor> barColor; // vlWave when absent
        std::optional<QColor> barIdleColor; // vlWave at opacity 0.28 when absent

        bool operator==(const Configuration&) const = default;
    };

    // Widths and positions on the device-pixel grid.
    struct Grid {
        double barWidth = 0;
        double spacing = 0;
        double pitch = 0;
        int visible = 0;

        bool operator==(const Grid&) const = default;
    };

    // One bar's stroke: a vertical line `width` wide at centre `x`.
    struct Bar {
        double x = 0;
        double y0 = 0;
        double y1 = 0;
        QColor color;

        bool operator==(const Bar&) const = default;
    };

    explicit WaveformView(QWidget* parent = nullptr);
    explicit WaveformView(Configuration configuration, QWidget* parent = nullptr);

    const Configuration& configuration() const { return m_configuration; }
    void setConfiguration(const Configuration& configuration);

    static Grid grid(const Configuration& configuration, double offeredWidth, double scale);
    // Height of bar `index` of `visibleCount`, in points.
    static double barHeight(const Configuration& configuration, int index, int visibleCount);
    // The colour of the whole row.
    static QColor barFill(const Configuration& configuration);
    // Every bar of one drawing in a `width` × `height` area.
    static QList<Bar> bars(const Configuration& configuration, double width, double height, double scale);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Configuration m_configuration;
};

} // namespace velmora
