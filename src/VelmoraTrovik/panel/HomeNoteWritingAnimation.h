#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/designkit/VLAppearance.h"

#include <QPointF>
#include <QWidget>

#include <chrono>
#include <optional>

class QPainter;

namespace velmora {

class VLSystemAppearance;

// The small illustration of the home page's note card, 90 by 24 points: a
// notebook page on which a pen writes three lines, over and over, while the
// host wants it (the card is hovered or focused). Otherwise, and always
// while the desktop asks for reduced motion, while the view is disabled or
// hidden, or while another application is in front, it shows the finished
// note, still.
//
// Each frame is a pure function of the seconds since the current run began,
// read from the injected clock; a run begins at 0 each time the note starts
// to animate. Main thread only.
class HomeNoteWritingAnimation final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 90;
    static constexpr int kHeight = 24;
    static constexpr double kCycleSeconds = 3.25;
    // At most 30 frames a second.
    static constexpr std::chrono::nanoseconds kFrameInterval { 33'333'334 };

    // One frame: how far each line is written (0…1), the ink's opacity
    // factor and the pen's tip.
    struct Frame {
        double line1 = 1;
        double line2 = 1;
        double line3 = 1;
        double ink = 1;
        QPointF pen { 43, 17.5 };

        bool operator==(const Frame&) const = default;
    };

    // The frame at `elapsed` seconds into a run; nothing is the still
    // picture of the finished note.
    static Frame frame(std::optional<double> elapsed);

    // What a view draws: nothing (the still picture) unless the host wants
    // the note written; a fixed preview moment when given, clamped at 0;
    // otherwise the seconds since the run began, while enabled, visible, in
    // the active application and without reduced motion.
    struct Inputs {
        bool isActive = false;
        std::optional<double> previewTime;
        bool isEnabled = true;
        bool reduceMotion = false;
        bool applicationActive = true;
        bool visible = true;
    };
    static std::optional<double> elapsed(const Inputs& inputs, std::optional<double> secondsSinceStart);

    // Draws one frame into an area of 90 by 24 at the painter's origin.
    static void drawNote(
        QPainter& painter, std::optional<double> elapsed, VLAppearance appearance, bool increasedContrast);

    // `systemAppearance`, the desktop's preferences, must outlive the view.
    HomeNoteWritingAnimation(VLSystemAppearance& systemAppearance, bool isActive,
        std::optional<double> previewTime, Clock& clock, QWidget* parent = nullptr);
    ~HomeNoteWritingAnimation() override;

    void setActive(bool active);
    void setPreviewTime(std::optional<double> previewTime);

    bool isActive() const { return m_isActive; }
    // Whether the note is being written now (frames follow the clock).
    bool animates() const;
    // What the next paint draws.
    std::optional<double> currentElapsed() const;

    QSize sizeHint() const override { return { kWidth, kHeight }; }

public Q_SLOTS:
    // Follows the application's state; connected to the application at
    // construction.
    void setApplicationActive(bool active);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Inputs inputs() const;
    void reevaluate();
    void scheduleFrame();
    void cancelFrame();

    Clock& m_clock;
    VLSystemAppearance& m_systemAppearance;
    bool m_isActive = false;
    std::optional<double> m_previewTime;
    bool m_applicationActive = false;
    bool m_visible = false;
    std::optional<Clock::TimePoint> m_startedAt;
    std::optional<Clock::CallId> m_frameCall;
};

} // namespace velmora
