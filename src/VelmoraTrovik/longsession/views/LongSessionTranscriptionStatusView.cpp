/*
 * Two counts, completed and remaining, decide everything drawn here: a positive total gives a
 * percentage and a filled bar, a total of 0 gives a moving segment or a still capsule. setStatus()
 * stores the counts and refresh() brings the accessible texts, timer, geometry and painting in
 * line with them. The timer only advances a frame number and asks for a repaint; paintEvent()
 * turns that number into a position.
 */
#include "VelmoraTrovik/longsession/views/LongSessionTranscriptionStatusView.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr qreal kRowSpacing = 8;
constexpr qreal kCapsuleHeight = 3;
constexpr qreal kBarHeight = 4;
constexpr int kFrameMs = 16;
// With 16 ms a frame, 75 frames make one sweep last about 1.2 seconds.
constexpr int kFramesPerSweep = 75;
constexpr qreal kMovingShare = 0.3;

} // namespace

LongSessionTranscriptionStatusView::LongSessionTranscriptionStatusView(
    VLSystemAppearance& appearance, AppLanguage language, QWidget* parent)
    : QWidget(parent), m_appearance(appearance), m_language(language)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_motion.setInterval(kFrameMs);
    connect(&m_motion, &QTimer::timeout, this, [this] {
        // The frame runs from 0 to 74 and is not reset when the timer stops, so a restarted bar
        // goes on from where it stood.
        m_frame = (m_frame + 1) % kFramesPerSweep;
        update();
    });
    connect(&m_appearance, &VLSystemAppearance::accessibilityChanged, this, [this] {
        updateMotion();
        update();
    });
    // The widget is not visible yet, so this leaves the timer stopped; showEvent() starts it if it
    // is needed.
    refresh();
}

void LongSessionTranscriptionStatusView::setStatus(int completed, int remaining, AppLanguage language)
{
    m_completed = completed;
    m_remaining = remaining;
    m_language = language;
    refresh();
}

int LongSessionTranscriptionStatusView::done() const
{
    return std::max(m_completed, 0);
}

int LongSessionTranscriptionStatusView::total() const
{
    // A negative remaining count adds nothing: 3 completed and 1 remaining give 4, while 3
    // completed and -1 remaining give 3, which reads as finished.
    return m_remaining >= 0 ? done() + m_remaining : done();
}

std::optional<double> LongSessionTranscriptionStatusView::fraction() const
{
    // Guards the division below. With 3 done of 4 the result is 0.75; with 0 done of 5 it is 0.0,
    // which is a known fraction and not the uncounted state.
    if (total() <= 0)
        return std::nullopt;
    return double(done()) / double(total());
}

QString LongSessionTranscriptionStatusView::percentLabel() const
{
    if (total() <= 0)
        return QString();
    return LongSessionL10n::fileProgressPercentLabel(m_language, done(), total());
}

QString LongSessionTranscriptionStatusView::title() const
{
    return LongSessionL10n::transcriptionStatusTitle(m_language);
}

bool LongSessionTranscriptionStatusView::reduceMotion() const
{
    return VLAppKitTheme::accessibility(this).reduceMotion;
}

bool LongSessionTranscriptionStatusView::showsStaticCapsule() const
{
    return reduceMotion() && total() == 0;
}

void LongSessionTranscriptionStatusView::refresh()
{
    setAccessibleName(title());
    setAccessibleDescription(percentLabel());
    updateMotion();
    // The size hint depends on the language's fonts and title and on which bar is shown, so the
    // layout has to ask for it again.
    updateGeometry();
    update();
}

void LongSessionTranscriptionStatusView::updateMotion()
{
    // The timer runs only while the segment can be seen moving. Each change of counts, visibility
    // or accessibility settings must come through here, or the timer would keep repainting for
    // nothing or the bar would stand still.
    const bool moving = total() == 0 && !reduceMotion() && isVisible();
    if (moving && !m_motion.isActive())
        m_motion.start();
    else if (!moving && m_motion.isActive())
        m_motion.stop();
}

qreal LongSessionTranscriptionStatusView::titleHeight() const
{
    const QFontMetricsF titleMetrics(VLFont::system(13, VLFontWeight::medium, m_language));
    const QFontMetricsF percentMetrics(VLFont::system(12, VLFontWeight::medium, m_language));
    return std::max(titleMetrics.height(), percentMetrics.height());
}

QSize LongSessionTranscriptionStatusView::sizeHint() const
{
    const QFontMetricsF titleMetrics(VLFont::system(13, VLFontWeight::medium, m_language));
    const QFontMetricsF percentMetrics(VLFont::system(12, VLFontWeight::medium, m_language));
    // Room is kept for the widest percentage, so the hint does not change as the number grows from
    // one digit to three.
    const qreal width = titleMetrics.horizontalAdvance(title()) + 12
        + percentMetrics.horizontalAdvance(QStringLiteral("100%"));
    const qreal bar = showsStaticCapsule() ? kCapsuleHeight : kBarHeight;
    // Rounded up so that nothing is cut off: a title height of 16.5 with the 4 px bar gives 28.5,
    // hence 29.
    return QSize(int(std::ceil(width)), int(std::ceil(titleHeight() + kRowSpacing + bar)));
}

QSize LongSessionTranscriptionStatusView::minimumSizeHint() const
{
    // The width may shrink to nothing, but the height is fixed, as the row and the bar need all of
    // it.
    return QSize(0, sizeHint().height());
}

void LongSessionTranscriptionStatusView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Colours are resolved while painting and not stored, so a repaint is enough to pick up a new
    // palette.
    if (event->type() == QEvent::PaletteChange)
        update();
}

void LongSessionTranscriptionStatusView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateMotion();
}

void LongSessionTranscriptionStatusView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateMotion();
}

void LongSessionTranscriptionStatusView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont titleFont = VLFont::system(13, VLFontWeight::medium, m_language);
    const QFont percentFont = VLFont::system(12, VLFontWeight::medium, m_language);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF percentMetrics(percentFont);
    // Both texts on the title's first baseline.
    const qreal baseline = std::max(titleMetrics.ascent(), percentMetrics.ascent());
    painter.setFont(titleFont);
    painter.setPen(VLColor::vlTextPrimary().resolve(this));
    painter.drawText(QPointF(0, baseline), title());
    const QString percent = percentLabel();
    if (!percent.isEmpty()) {
        painter.setFont(percentFont);
        painter.setPen(VLColor::vlTextSecondary().resolve(this));
        // Right-aligned by its measured width, so the last character stays at the edge whatever
        // the number.
        painter.drawText(QPointF(width() - percentMetrics.horizontalAdvance(percent), baseline), percent);
    }

    // Uses the same titleHeight() as sizeHint(), which keeps the bar inside the hinted height.
    const qreal top = titleHeight() + kRowSpacing;
    const QColor accent = VLColor::vlPrimary().resolve(this);
    painter.setPen(Qt::NoPen);
    if (showsStaticCapsule()) {
        QColor faint = accent;
        faint.setAlphaF(0.3f);
        painter.setBrush(faint);
        painter.drawRoundedRect(
            QRectF(0, top, width(), kCapsuleHeight), kCapsuleHeight / 2, kCapsuleHeight / 2);
        return;
    }
    const QRectF track(0, top, width(), kBarHeight);
    QColor trackColor = VLColor::vlTextPrimary().resolve(this);
    trackColor.setAlphaF(0.1f);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, kBarHeight / 2, kBarHeight / 2);
    painter.setBrush(accent);
    if (const auto value = fraction()) {
        // At exactly 0 only the track is drawn. Otherwise the fill is that share of the width:
        // 0.75 of 200 px is 150 px.
        if (*value > 0)
            painter.drawRoundedRect(
                QRectF(0, top, width() * *value, kBarHeight), kBarHeight / 2, kBarHeight / 2);
        return;
    }
    // The moving segment enters on the left and leaves on the right.
    const qreal share = track.width() * kMovingShare;
    const qreal phase = qreal(m_frame) / kFramesPerSweep;
    // In a 200 px track the segment is 60 px wide: frame 0 puts it at -60, just out of sight,
    // frame 30 at 44, and frame 74 at about 196.5, almost gone, before it starts again.
    const qreal left = -share + (track.width() + share) * phase;
    // Without the clip the segment would be painted beyond the ends of the track as it enters and
    // leaves.
    painter.setClipRect(track);
    painter.drawRoundedRect(QRectF(left, top, share, kBarHeight), kBarHeight / 2, kBarHeight / 2);
}

} // namespace velmora
