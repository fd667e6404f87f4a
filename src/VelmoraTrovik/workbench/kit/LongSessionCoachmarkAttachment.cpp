/*
 * Shows a tour card beside a control, with a ring around the control, and keeps both in place as
 * the window or the layout moves. The anchor listens to the tour and calls present() or dismiss()
 * on its attachment. present() stores a card factory that show() uses to build the card's window,
 * and hideWindow() takes the window down without dropping the factory. An event filter on the
 * control, its containers and its window drives show(), hideWindow() and the queued reposition().
 */
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarkAttachment.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchTexts.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

using Edge = VLCoachmarkCard::ArrowEdge;

constexpr int kGap = 6;
constexpr int kScreenInset = 8;
// The ring widget reaches 4 + 5 = 9 points past the control on each side, so a 100 x 30 control
// gets a 118 x 48 ring.
constexpr int kRingOutset = 4;
constexpr int kRingGlow = 5;

// The ring around the control: a rounded outline in the accent colour with
// a faint glow, extended 4 points beyond the control; it takes no clicks.
class HighlightRing final : public QWidget {
public:
    explicit HighlightRing(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("long-session-coachmark-ring"));
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        setAttribute(Qt::WA_NoSystemBackground, true);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Pulling the outline in by the glow's width leaves it 4 points outside the control and
        // gives the glow room to be drawn.
        const QRectF ring = QRectF(rect()).adjusted(kRingGlow, kRingGlow, -kRingGlow, -kRingGlow);
        for (int i = kRingGlow; i >= 1; --i) {
            QPainterPath glow;
            glow.addRoundedRect(ring.adjusted(-i, -i, i, i), 9 + i, 9 + i);
            painter.setPen(QPen(VLColor::vlPrimary().resolve(appearance, 0.16 / kRingGlow), 1.5));
            painter.drawPath(glow);
        }
        QPainterPath outline;
        outline.addRoundedRect(ring, 9, 9);
        painter.setPen(QPen(VLColor::vlPrimary().resolve(appearance, 0.78), 1.5));
        painter.drawPath(outline);
    }
};

} // namespace

QPoint coachmarkWindowOrigin(
    const QRect& anchor, Edge arrowEdge, int horizontalOffset, const QRect& available)
{
    const int width = VLCoachmarkCard::kSize.width();
    const int height = VLCoachmarkCard::kSize.height();
    const int midX = anchor.x() + anchor.width() / 2;
    const int midY = anchor.y() + anchor.height() / 2;
    // Computed by hand because QRect::right() and bottom() give the last pixel inside, one less
    // than the edge wanted here.
    const int right = anchor.x() + anchor.width();
    const int bottom = anchor.y() + anchor.height();
    int x = 0;
    int y = 0;
    switch (arrowEdge) {
    case Edge::top: // the card below the control
        x = midX - width / 2;
        y = bottom + kGap;
        break;
    case Edge::leading: // to the right of it
        x = right + kGap;
        y = midY - height / 2;
        break;
    case Edge::bottom: // above it
        x = midX - width / 2;
        y = anchor.y() - height - kGap;
        break;
    case Edge::trailing: // to the left of it
        x = anchor.x() - width - kGap;
        y = midY - height / 2;
        break;
    }
    x += horizontalOffset;
    const QRect inset = available.adjusted(kScreenInset, kScreenInset, -kScreenInset, -kScreenInset);
    const int insetRight = inset.x() + inset.width();
    const int insetBottom = inset.y() + inset.height();
    // The upper limit is itself kept at or above the lower one, so a card larger than the area
    // lines up with its left and top edges. On a screen from 0 to 1000 the card's left edge stays
    // between 8 and 992 minus its width.
    x = std::min(std::max(inset.x(), insetRight - width), std::max(x, inset.x()));
    y = std::min(std::max(inset.y(), insetBottom - height), std::max(y, inset.y()));
    return { x, y };
}

LongSessionCoachmarkAttachment::LongSessionCoachmarkAttachment(
    QWidget* control, Edge arrowEdge, int horizontalOffset, VLCompositing compositing)
    : QObject(control)
    , m_control(control)
    , m_arrowEdge(arrowEdge)
    , m_horizontalOffset(horizontalOffset)
    , m_compositing(std::move(compositing))
{
    control->installEventFilter(this);
}

LongSessionCoachmarkAttachment::~LongSessionCoachmarkAttachment()
{
    // The card's window and the ring belong to the control's window, not to this object, so they
    // have to be taken down here.
    hideWindow();
}

void LongSessionCoachmarkAttachment::present(std::function<VLCoachmarkCard*(QWidget* parent)> makeCard)
{
    m_makeCard = std::move(makeCard);
    // A card shown before gives way to the new one.
    if (m_window) {
        // deleteLater() keeps the old card alive until the event loop runs, as this call may come
        // from one of its own buttons.
        if (m_card) {
            m_card->hide();
            m_card->deleteLater();
        }
        m_card = m_makeCard(m_window);
        m_card->move(0, 0);
        m_card->show();
    }
    show();
}

void LongSessionCoachmarkAttachment::dismiss()
{
    // Dropped first, so a show() still waiting in the queue finds nothing to present.
    m_makeCard = nullptr;
    hideWindow();
}

void LongSessionCoachmarkAttachment::watchWindow(QWidget* window)
{
    if (m_parentWindow == window)
        return;
    if (m_parentWindow)
        m_parentWindow->removeEventFilter(this);
    m_parentWindow = window;
    if (window)
        window->installEventFilter(this);
}

void LongSessionCoachmarkAttachment::watchContainers()
{
    for (const QPointer<QWidget>& container : std::as_const(m_containers)) {
        if (container)
            container->removeEventFilter(this);
    }
    m_containers.clear();
    if (!m_control || !m_makeCard)
        return;
    // Moving a container shifts the control on screen without sending it a Move event, so each one
    // up to the window is watched. The window itself is left to watchWindow().
    for (QWidget* container = m_control->parentWidget(); container && !container->isWindow();
        container = container->parentWidget()) {
        container->installEventFilter(this);
        m_containers.append(container);
    }
}

void LongSessionCoachmarkAttachment::show()
{
    // While the control is hidden the factory is kept, and the control's Show event leads back
    // here.
    if (!m_makeCard || !m_control || !m_control->isVisible())
        return;
    QWidget* parentWindow = m_control->window();
    // A control moved to another window needs a new card window and ring, as both are children of
    // the old one. This comes before the watching because hideWindow() removes the filters.
    if (m_window && m_window->parentWidget() != parentWindow)
        hideWindow();
    watchWindow(parentWindow);
    watchContainers();
    if (!m_window) {
        auto* window = new QWidget(parentWindow,
            Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
        window->setWindowTitle(kWindowTitle);
        window->setAccessibleName(QStringLiteral("Velmora"));
        window->setAttribute(Qt::WA_ShowWithoutActivating, true);
        window->setAttribute(Qt::WA_TranslucentBackground, true);
        window->setAttribute(Qt::WA_QuitOnClose, false);
        window->setFocusPolicy(Qt::NoFocus);
        window->setFixedSize(VLCoachmarkCard::kSize);
        m_card = m_makeCard(window);
        m_card->move(0, 0);
        const Edge edge = m_arrowEdge;
        const qreal arrowOffset = m_card->content().arrowOffset;
        VLWindowSurface::install(window, m_compositing,
            [edge, arrowOffset](QSize) { return VLCoachmarkCard::opaqueShape(edge, arrowOffset); });
        m_window = window;
    }
    if (!m_ring) {
        m_ring = new HighlightRing(parentWindow);
        m_ring->show();
    }
    reposition();
    m_window->show();
    m_window->raise();
}

void LongSessionCoachmarkAttachment::hideWindow()
{
    watchWindow(nullptr);
    for (const QPointer<QWidget>& container : std::as_const(m_containers)) {
        if (container)
            container->removeEventFilter(this);
    }
    m_containers.clear();
    if (m_window) {
        m_window->hide();
        m_window->deleteLater();
    }
    // Cleared at once because the widgets live on until the event loop deletes them; otherwise the
    // next show() would take up a window about to go.
    m_window.clear();
    m_card.clear();
    if (m_ring) {
        m_ring->hide();
        m_ring->deleteLater();
    }
    m_ring.clear();
}

void LongSessionCoachmarkAttachment::reposition()
{
    if (!m_control || !m_window || !m_parentWindow)
        return;
    // The card is a window and is placed in global coordinates; the ring is a child and is placed
    // in those of the control's window.
    const QRect anchor(m_control->mapToGlobal(QPoint(0, 0)), m_control->size());
    if (m_ring) {
        const int outset = kRingOutset + kRingGlow;
        const QPoint topLeft = m_control->mapTo(m_parentWindow, QPoint(0, 0));
        m_ring->setGeometry(QRect(topLeft, m_control->size()).adjusted(-outset, -outset, outset, outset));
        m_ring->raise();
    }
    QScreen* screen = m_parentWindow->screen();
    if (!screen)
        screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    m_window->move(
        coachmarkWindowOrigin(anchor, m_arrowEdge, m_horizontalOffset, screen->availableGeometry()));
}

void LongSessionCoachmarkAttachment::scheduleReposition()
{
    // A layout pass can send many Move and Resize events; the flag folds them into one reposition,
    // done after the pass.
    if (m_repositionScheduled)
        return;
    m_repositionScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Reset first, so an event caused by the reposition can schedule another.
            m_repositionScheduled = false;
            reposition();
        },
        Qt::QueuedConnection);
}

bool LongSessionCoachmarkAttachment::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == m_control) {
        // Hiding takes effect at once, while Show and ParentChange queue show() so that it runs
        // after the control has handled the event.
        if (type == QEvent::Hide)
            hideWindow();
        else if (type == QEvent::Show || type == QEvent::ParentChange)
            QMetaObject::invokeMethod(
                this, [this] { show(); }, Qt::QueuedConnection);
        else if (type == QEvent::Move || type == QEvent::Resize)
            scheduleReposition();
    } else if (watched == m_parentWindow && (type == QEvent::Move || type == QEvent::Resize)) {
        scheduleReposition();
    } else if (type == QEvent::Move || type == QEvent::Resize) {
        // One of the containers between the control and its window.
        scheduleReposition();
    } else if (type == QEvent::ParentChange) {
        // A container with a new parent may sit in another window, so show() runs in full rather
        // than only a reposition.
        QMetaObject::invokeMethod(
            this, [this] { show(); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

LongSessionCoachmarkAnchor::LongSessionCoachmarkAnchor(LongSessionCoachmarks& tour, LongSessionCoachmark step,
    QWidget* control, Edge arrowEdge, int horizontalOffset)
    : QObject(control)
    , m_tour(&tour)
    , m_step(step)
    , m_attachment(
          new LongSessionCoachmarkAttachment(control, arrowEdge, horizontalOffset, tour.compositing()))
{
    connect(&tour, &LongSessionCoachmarks::changed, this, &LongSessionCoachmarkAnchor::refresh);
    // The step may already be active, and no change would then announce it.
    refresh();
}

LongSessionCoachmarkAnchor::~LongSessionCoachmarkAnchor() = default;

void LongSessionCoachmarkAnchor::refresh()
{
    if (!m_tour || m_tour->activeCoachmark() != m_step) {
        m_attachment->dismiss();
        m_shownLanguageTexts.reset();
        return;
    }
    const AppLanguage language = m_tour->language();
    // The negated offset cancels the card's shift: a card moved 40 points right gets an arrow
    // offset of -40, so the arrow still meets the control.
    VLCoachmarkCard::Content content { WorkbenchTexts::coachmarkTitle(language, m_step),
        m_tour->coachmarkMessage(m_step), m_tour->coachmarkSkipTitle(), m_tour->coachmarkNextTitle(m_step),
        m_attachment->arrowEdge(), qreal(-m_attachment->horizontalOffset()) };
    // The same card stays while its texts stay.
    const QString texts = content.title + u'\n' + content.message + u'\n' + content.nextTitle;
    if (m_attachment->isPresented() && m_shownLanguageTexts == texts)
        return;
    m_shownLanguageTexts = texts;
    // The factory is kept by the attachment and may run again later, so it holds copies and a
    // guarded pointer that turns null when the tour is destroyed.
    QPointer<LongSessionCoachmarks> tour = m_tour;
    const LongSessionCoachmark step = m_step;
    m_attachment->present([content, language, tour, step](QWidget* parent) {
        return new VLCoachmarkCard(
            content, language,
            [tour, step] {
                if (tour)
                    tour->skipCoachmark(step);
            },
            [tour, step] {
                if (tour)
                    tour->handleCoachmarkNext(step);
            },
            parent);
    });
}

} // namespace velmora
