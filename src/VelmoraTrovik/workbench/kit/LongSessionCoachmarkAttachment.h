#pragma once

#include "VelmoraTrovik/designkit/VLCoachmarkCard.h"
#include "VelmoraTrovik/designkit/VLWindowSurface.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmark.h"

#include <QObject>
#include <QList>
#include <QPointer>
#include <QRect>

namespace velmora {

class LongSessionCoachmarks;

// Where the card window of a coachmark goes: beside the control's rectangle
// on the screen (y grows downwards), on the card's arrow side, moved by
// `horizontalOffset`, then kept 8 points inside the screen's available
// geometry (on a screen narrower than the card plus the insets, against the
// left inset).
QPoint coachmarkWindowOrigin(
    const QRect& anchor, VLCoachmarkCard::ArrowEdge arrowEdge, int horizontalOffset, const QRect& available);

// Shows a coachmark card for one control: a highlight ring over the control
// (taking no clicks) and the card in a small window of its own beside it,
// not clipped by the control's containers. The window is a frameless tool
// window titled "Velmora Coachmark", transient for the control's window,
// shown without taking the focus; it follows the window's moves and resizes
// and the geometry of the control and of every container between the two
// (a layout or a scroll that moves a container moves the control with it),
// re-placed on the next event-loop turn. The
// window exists only while the card is presented and the control is shown.
// Main thread only.
class LongSessionCoachmarkAttachment final : public QObject {
    Q_OBJECT

public:
    static inline const QString kWindowTitle = QStringLiteral("Velmora Coachmark");

    // Owned by `control`. Without a compositor the window is drawn opaque in
    // the card's shape.
    LongSessionCoachmarkAttachment(QWidget* control, VLCoachmarkCard::ArrowEdge arrowEdge,
        int horizontalOffset, VLCompositing compositing);
    ~LongSessionCoachmarkAttachment() override;

    // Shows the card that `makeCard` builds (its parent is the card window),
    // in place of one shown before.
    void present(std::function<VLCoachmarkCard*(QWidget* parent)> makeCard);
    // Removes the card window, its ring and what it watches.
    void dismiss();
    bool isPresented() const { return static_cast<bool>(m_makeCard); }

    VLCoachmarkCard::ArrowEdge arrowEdge() const { return m_arrowEdge; }
    int horizontalOffset() const { return m_horizontalOffset; }
    QWidget* control() const { return m_control; }
    // The card window and the ring while shown; null otherwise.
    QWidget* cardWindow() const { return m_window; }
    VLCoachmarkCard* card() const { return m_card; }
    QWidget* ring() const { return m_ring; }

    // Places the window and the ring now.
    void reposition();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show();
    void hideWindow();
    void scheduleReposition();
    void watchWindow(QWidget* window);
    // The containers from the control's parent up to its window, watched
    // for moves and resizes in place of those watched before.
    void watchContainers();

    QPointer<QWidget> m_control;
    VLCoachmarkCard::ArrowEdge m_arrowEdge;
    int m_horizontalOffset;
    VLCompositing m_compositing;
    std::function<VLCoachmarkCard*(QWidget*)> m_makeCard;
    QPointer<QWidget> m_parentWindow;
    QList<QPointer<QWidget>> m_containers;
    QPointer<QWidget> m_window;
    QPointer<VLCoachmarkCard> m_card;
    QPointer<QWidget> m_ring;
    bool m_repositionScheduled = false;
};

// One step's card on its control: presented while the tour's active step is
// `step`, with the step's texts in the interface language; Skip skips the
// step's flow, Next goes on as the tour says. The arrow stays in line with
// the control: the window moves by the horizontal offset and the arrow back
// by the same amount. Owned by `control`.
class LongSessionCoachmarkAnchor final : public QObject {
    Q_OBJECT

public:
    LongSessionCoachmarkAnchor(LongSessionCoachmarks& tour, LongSessionCoachmark step, QWidget* control,
        VLCoachmarkCard::ArrowEdge arrowEdge, int horizontalOffset = 0);
    ~LongSessionCoachmarkAnchor() override;

    LongSessionCoachmark step() const { return m_step; }
    LongSessionCoachmarkAttachment* attachment() const { return m_attachment; }
    // Looks at the tour again; called on every change of the tour.
    void refresh();

private:
    QPointer<LongSessionCoachmarks> m_tour;
    LongSessionCoachmark m_step;
    LongSessionCoachmarkAttachment* m_attachment = nullptr;
    std::optional<QString> m_shownLanguageTexts;
};

} // namespace velmora
