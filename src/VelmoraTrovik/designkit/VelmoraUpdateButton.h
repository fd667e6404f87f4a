#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"

#include <QAbstractButton>
#include <QColor>
#include <QTimer>

#include <chrono>

class QPainter;

namespace velmora {

class VLSystemAppearance;

// The update button's rounded border: the base outline and, while working,
// one dash travelling over it.
struct VelmoraUpdateButtonBorder {
    bool isWorking = false;
    // How far the dash has travelled, in points.
    qreal phase = 0;
    QColor accent;
    bool increasedContrast = false;

    static qreal outlineWidth(bool increasedContrast) { return increasedContrast ? 2.0 : 1.3; }
    qreal outlineOpacity() const { return isWorking ? 0.24 : 0.85; }

    // Strokes the border inside the 40 × 40 square at the painter's origin.
    void paint(QPainter& painter) const;
};

// The small square button that offers an available update, shows that it
// is downloading, and offers the restart once the update is prepared. While
// it works a short dash travels around its rounded border at 80 points a
// second; the dash's place is a pure function of the monotonic clock, so a
// paused and resumed border jumps to where the clock says. The button holds
// no update logic: the host passes the state and connects clicked().
//
// The border repaints at most 30 times a second, and only while working,
// without reduced motion, and while the application is active. Main thread
// only.
class VelmoraUpdateButton final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kSize = 40;
    static constexpr qreal kCornerRadius = 10;
    static constexpr qreal kDashWidth = 1.8;
    static constexpr qreal kDashLength = 28;
    static constexpr qreal kDashSpeed = 80; // points a second
    // The length of the dash's path: the frame inset by half the dash's
    // width, a 38.2-point square whose corners are arcs of radius 9.1.
    static constexpr qreal kDashPathLength = 80 + 2 * 3.14159265358979323846 * 9.1;
    static constexpr std::chrono::milliseconds kFrameInterval { 34 };

    static inline const QString kIdentifier = QStringLiteral("available-release-download");
    static inline const QString kDownloadSymbol = QStringLiteral("arrow.down.to.line");
    static inline const QString kRestartSymbol = QStringLiteral("arrow.clockwise");

    // What the flags show.
    struct Look {
        QString symbol;
        bool clickable = true;
        QString toolTip;
        QString accessibleName;
        QString accessibleValue;

        bool operator==(const Look&) const = default;
    };
    static Look look(bool isWorking, bool isReadyToRestart, AppLanguage language);

    // How far the dash has travelled along its path at `now`, within one
    // lap; 0 with reduced motion.
    static qreal dashPhase(Clock::TimePoint now, bool reduceMotion);
    static qreal fillOpacity(bool hovered) { return hovered ? 0.09 : 0.045; }

    // Draws the background, the border and the icon into the 40 × 40 square
    // at the painter's origin.
    static void draw(QPainter& painter, const Look& look, const VelmoraUpdateButtonBorder& border,
        bool hovered, bool pressed);

    // `appearance` (reduced motion, contrast) and `clock` must outlive the
    // button.
    VelmoraUpdateButton(bool isWorking, bool isReadyToRestart, AppLanguage language, QColor accent,
        VLSystemAppearance& appearance, const Clock& clock, QWidget* parent = nullptr);
    ~VelmoraUpdateButton() override;

    void setState(bool isWorking, bool isReadyToRestart);
    void setLanguage(AppLanguage language);
    void setAccent(QColor accent);

    bool isWorking() const { return m_isWorking; }
    bool isReadyToRestart() const { return m_isReadyToRestart; }
    bool isHovered() const { return m_hovered; }
    bool isApplicationActive() const { return m_applicationActive; }
    Look currentLook() const { return look(m_isWorking, m_isReadyToRestart, m_language); }
    // Whether the dash is moving: the frame timer runs.
    bool animates() const { return m_frames.isActive(); }
    // Where the next paint draws the dash.
    qreal currentPhase() const;

    QSize sizeHint() const override { return { kSize, kSize }; }
    QSize minimumSizeHint() const override { return sizeHint(); }

public Q_SLOTS:
    // Follows the application's state; connected to the application at
    // construction.
    void setApplicationActive(bool active);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void reevaluateFrames();

    VLSystemAppearance& m_appearance;
    const Clock& m_clock;
    bool m_isWorking = false;
    bool m_isReadyToRestart = false;
    AppLanguage m_language = AppLanguage::en;
    QColor m_accent;
    bool m_applicationActive = true;
    bool m_hovered = false;
    QTimer m_frames;
};

} // namespace velmora
