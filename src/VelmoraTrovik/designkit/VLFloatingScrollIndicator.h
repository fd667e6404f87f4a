#pragma once

#include "VelmoraBase/core/Clock.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <optional>

#include <QAbstractScrollArea>
class QPropertyAnimation;

namespace velmora {

class VLFloatingScrollThumb;

// A thin floating thumb that replaces a scroll area's scroll bars: it shows
// while the content moves and fades out 0.75 seconds after the last move.
//
// Place it anywhere inside the scrolling content (or, with searchesSiblings,
// over a neighbouring scroll area); it finds its scroll area after it is
// placed, hides that area's scroll bars and draws its thumb along the area's
// trailing edge. Attach requests are coalesced into one per event-loop turn.
// Main thread only.
class VLFloatingScrollIndicator : public QWidget {
    Q_OBJECT

public:
    // Track margins inside the scroll area.
    static constexpr int kTrackInset = 6;
    static constexpr int kTrackWidth = 4;
    static constexpr qreal kMinimumThumb = 28;

    VLFloatingScrollIndicator(QWidget* parent, Clock& clock);
    ~VLFloatingScrollIndicator() override;

    // When set, the thumb is hidden at once and stays hidden.
    void setSuppressed(bool suppressed);
    bool isSuppressed() const { return m_suppressed; }
    // Distance of the thumb from the trailing edge; applies at the next attach.
    void setTrailingInset(qreal inset);
    void setSearchesSiblings(bool searches);

    // None once the area has begun to go.
    QAbstractScrollArea* attachedScrollArea() const;
    VLFloatingScrollThumb* thumbView() const { return m_thumb; }

    // Where the thumb sits for a document of `documentLength` of which
    // `visibleLength` shows, scrolled by `offset`: the progress (0…1) and the
    // visible fraction (0.05…1). Nothing when the document fits, or fits
    // within `slack`, so no thumb is shown.
    struct Position {
        qreal progress = 0;
        qreal fraction = 1;
        bool operator==(const Position&) const = default;
    };
    static std::optional<Position> thumbPosition(
        qreal documentLength, qreal visibleLength, qreal offset, qreal slack);
    // The thumb's rectangle in a track of `trackSize`.
    static QRectF thumbRect(QSizeF trackSize, Position position);

    // The scroll area this anchor belongs to; nothing when there is none.
    QAbstractScrollArea* resolveTargetScrollView() const;

    // Runs pending work now (tests).
    void attachIfNeeded();
    void detach();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleAttach();
    void handleScrollEvent(bool reveal);
    void placeThumb();
    QAbstractScrollArea* matchingScrollView(QWidget* view, const QRect& reference, qreal referenceArea) const;
    static void enforceNoNativeScrollers(QAbstractScrollArea* area);

    Clock& m_clock;
    bool m_suppressed = false;
    qreal m_trailingInset = 3;
    bool m_searchesSiblings = false;
    // As a plain object: the area may be in the middle of its own
    // destruction, no longer a scroll area, when the indicator detaches.
    QPointer<QObject> m_attached;
    QPointer<VLFloatingScrollThumb> m_thumb;
    QList<QMetaObject::Connection> m_connections;
    bool m_attachPending = false;
    std::optional<qreal> m_lastVisibleOrigin;
};

// The track and thumb a floating indicator draws inside its scroll area.
class VLFloatingScrollThumb : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)

public:
    VLFloatingScrollThumb(QWidget* parent, Clock& clock);
    ~VLFloatingScrollThumb() override;

    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);
    // The opacity the thumb is at or heading to.
    qreal targetOpacity() const;
    bool hasPendingHide() const { return m_hideCall.has_value(); }
    QRectF thumbRect() const;
    VLFloatingScrollIndicator::Position position() const { return m_position; }

    void updateThumb(VLFloatingScrollIndicator::Position position, bool reveal);
    void hideNow();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void animateTo(qreal opacity, int milliseconds);
    void cancelHide();

    Clock& m_clock;
    VLFloatingScrollIndicator::Position m_position;
    qreal m_opacity = 0;
    QPropertyAnimation* m_animation = nullptr;
    std::optional<Clock::CallId> m_hideCall;
};

} // namespace velmora
