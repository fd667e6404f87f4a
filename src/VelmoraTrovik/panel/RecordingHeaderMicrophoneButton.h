#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/panel/RecordingHeaderPresentation.h"

#include <QAbstractButton>

#include <optional>

namespace velmora {

// The round microphone button of the recording header: a coloured or glass
// disc with a microphone, cancel or stop glyph. Custom painted; the whole hit
// square takes clicks. The pulsing ring around it grows beyond the hit
// square, so the header row paints it underneath (paintPulseRing).
class RecordingHeaderMicrophoneButton final : public QAbstractButton {
    Q_OBJECT

public:
    struct Look {
        bool stopChrome = false; // red disc, square glyph
        bool neutral = false; // glass disc, palette-ink glyph
        bool preparing = false; // with `neutral`: the cancel glyph
        bool pulse = false;

        bool operator==(const Look&) const = default;
    };

    enum class Disc { primary, danger, neutral };
    enum class Glyph { microphone, cancel, stop };

    // One frame of the pulse ring.
    struct Pulse {
        qreal scale = 1;
        qreal opacity = 0;
    };

    static constexpr double kPulsePeriod = 1.2;
    static constexpr double kChromeTransitionSeconds = 0.32;

    RecordingHeaderMicrophoneButton(RecordingHeaderPresentation presentation, Clock& clock, QWidget* parent = nullptr);

    void setLook(const Look& look);
    const Look& look() const { return m_look; }
    static Disc discOf(const Look& look);
    static Glyph glyphOf(const Look& look);
    // The ring at time `t`: one pulse every 1.2 s, growing to 1.58 times the
    // disc while it fades from 0.28 to nothing.
    static Pulse pulse(double t);
    // Draws the ring of time `t` centred on `centre`, in the painter's
    // coordinates.
    void paintPulseRing(QPainter& painter, QPointF centre, double t) const;
    bool isChromeTransitionRunning() const { return m_previousLook.has_value(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintLook(QPainter& painter, const Look& look, qreal opacity);
    void advanceTransition();

    RecordingHeaderGeometry m_geometry;
    Clock& m_clock;
    Look m_look;
    // Switching between start and stop chrome cross-fades from the previous
    // look.
    std::optional<Look> m_previousLook;
    Clock::TimePoint m_transitionStart {};
    std::optional<Clock::CallId> m_transitionCall;
};

// The easing of the header's transitions: a timing curve with control
// points (0.22, 1) and (0.36, 1); `progress` and the result run from 0 to 1.
double recordingHeaderEasing(double progress);

} // namespace velmora
