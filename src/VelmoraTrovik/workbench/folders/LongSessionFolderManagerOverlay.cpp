/*
 * Covers a host widget with a dimmed layer and shows one card centred on it, with a drawn shadow,
 * a rounded mask and a thin edge. The card's resting rectangle comes from frame(), which layout,
 * the scale animation and the shadow cache share. Event filters on the host and the card turn
 * resizes and layout requests into relayouts and repaints. fade() runs in both directions, and
 * present() can take back a dismissal until the fade out ends; then the overlay hides, emits
 * dismissed() and deletes itself.
 */
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerOverlay.h"

#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerModel.h"
#include "VelmoraTrovik/workbench/folders/LongSessionFolderManagerView.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"

#include <QEvent>
#include <QGraphicsBlurEffect>
#include <QGraphicsOpacityEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QtMath>

#include <algorithm>

namespace velmora {

namespace {

// The window's thin edge, drawn over its content and passing every click on.
class WindowEdge final : public QWidget {
public:
    explicit WindowEdge(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor edge = VLColor::vlBorder().resolve(this);
        edge.setAlphaF(edge.alphaF() * 0.82);
        painter.setPen(QPen(edge, 0.5));
        painter.setBrush(Qt::NoBrush);
        // The inset is half the 0.5 pen, so the whole stroke lies inside the widget instead of
        // being cut at its border. The radius of 16 has to match the card's mask and its shadow.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 16, 16);
    }
};

// `blur` is both the blur radius and, rounded up, the margin around the card in the shadow image;
// `offset` moves the shadow down when it is painted.
struct ShadowLook {
    QColor color;
    qreal blur = 0;
    int offset = 0;
};

ShadowLook shadowLook(LongSessionFolderManagerOverlay::Card kind)
{
    if (kind == LongSessionFolderManagerOverlay::Card::preparation)
        return { QColor(0, 0, 0, 46), 26, 12 };
    return { QColor(0, 0, 0, 56), 28, 14 };
}

// A rounded card's soft shadow, `blur` wider on each side than the card.
QImage blurredShadow(QSize card, const ShadowLook& look)
{
    const int pad = qCeil(look.blur);
    QImage plate(card + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
    plate.fill(Qt::transparent);
    {
        QPainter painter(&plate);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(look.color);
        painter.drawRoundedRect(QRectF(QPointF(pad, pad), QSizeF(card)), 16, 16);
    }
    QGraphicsScene scene;
    QGraphicsPixmapItem* item = scene.addPixmap(QPixmap::fromImage(plate));
    auto* blur = new QGraphicsBlurEffect;
    blur->setBlurRadius(look.blur);
    blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
    item->setGraphicsEffect(blur);
    QImage shadow(plate.size(), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    QPainter painter(&shadow);
    // Source and target rectangles are equal in size, so the plate is rendered one to one and the
    // margins stay exact.
    scene.render(&painter, QRectF(shadow.rect()), QRectF(plate.rect()));
    return shadow;
}

} // namespace

LongSessionFolderManagerOverlay::LongSessionFolderManagerOverlay(
    std::unique_ptr<LongSessionFolderManagerModel> model, QWidget* host)
    : LongSessionFolderManagerOverlay(new LongSessionFolderManagerView(std::move(model)), Card::folderManager, host)
{
}

// Takes ownership of `card` by making it a child. The edge must exist before the overlay gets its
// geometry and is shown, because resizeEvent() uses both the card and the edge.
LongSessionFolderManagerOverlay::LongSessionFolderManagerOverlay(QWidget* card, Card kind, QWidget* host)
    : QWidget(host), m_kind(kind), m_view(card)
{
    setObjectName(kind == Card::folderManager ? QStringLiteral("folderManagerOverlay")
            : kind == Card::preparation      ? QStringLiteral("preparationOverlay")
                                             : QStringLiteral("settingsOverlay"));
    m_view->setParent(this);
    m_edge = new WindowEdge(this);
    m_edge->setVisible(kind != Card::preparation);
    host->installEventFilter(this);
    // The shadow follows the card; the preparation card is as high as its
    // content and follows each new layout.
    m_view->installEventFilter(this);
    setGeometry(host->rect());
    m_view->setGeometry(frame());
    m_view->show();
    show();
    raise();
    fade(1.0, false);
}

LongSessionFolderManagerOverlay::~LongSessionFolderManagerOverlay() = default;

// Null when the overlay was built around a card of another type.
LongSessionFolderManagerView* LongSessionFolderManagerOverlay::view() const
{
    return qobject_cast<LongSessionFolderManagerView*>(m_view);
}

QRect LongSessionFolderManagerOverlay::cardGeometry(Card kind, const QSize& available, int contentHeight)
{
    if (kind != Card::preparation)
        return managerGeometry(available);
    // Below a width of 528 the card gives up its 480 to keep 24 on each side. In a 500 x 400 area
    // with content 450 high it is 452 x 400 at (24, 0).
    const int width = std::max(0, std::min(available.width() - 48, 480));
    const int height = std::min(contentHeight, available.height());
    return QRect((available.width() - width) / 2, (available.height() - height) / 2, width, height);
}

QRect LongSessionFolderManagerOverlay::frame() const
{
    if (m_kind != Card::preparation)
        return managerGeometry(size());
    // The width comes first because the height of wrapping content depends on it.
    const int width = cardGeometry(m_kind, size()).width();
    const int content = m_view->hasHeightForWidth() ? m_view->heightForWidth(width) : m_view->sizeHint().height();
    return cardGeometry(m_kind, size(), content);
}

void LongSessionFolderManagerOverlay::present()
{
    m_dismissing = false;
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    show();
    raise();
    relayout();
    fade(1.0, false);
}

void LongSessionFolderManagerOverlay::relayout()
{
    // A scale under way would end on the old frame.
    if (m_scale)
        m_scale->stop();
    resizeEvent(nullptr);
}

QRect LongSessionFolderManagerOverlay::managerGeometry(const QSize& available)
{
    // The margins count only between the limits: 800 x 600 gives a width of 688, but 456 is raised
    // to the minimum height of 500, so the card sits at (56, 50).
    const int width = std::clamp(available.width() - 112, 620, 760);
    const int height = std::clamp(available.height() - 144, 500, 560);
    return QRect((available.width() - width) / 2, (available.height() - height) / 2, width, height);
}

void LongSessionFolderManagerOverlay::dismiss()
{
    // A repeated call must not restart the fade; present() clears the flag again.
    if (m_dismissing)
        return;
    m_dismissing = true;
    // A card on its way out takes no more input: clicks reach what lies
    // below, and the keyboard leaves it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (QWidget* focused = focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    fade(0.0, true);
}

void LongSessionFolderManagerOverlay::fade(qreal to, bool thenDelete)
{
    const auto finish = [this, thenDelete] {
        if (!thenDelete)
            return;
        // Listeners to dismissed() still find a live but hidden overlay, since deleteLater() waits
        // for the event loop.
        hide();
        Q_EMIT dismissed();
        deleteLater();
    };
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        // Without an effect no fade is under way, so this one starts from the opposite end.
        effect->setOpacity(to > 0.5 ? 0.0 : 1.0);
        setGraphicsEffect(effect);
    }
    if (m_fade)
        m_fade->stop();
    auto* animation = new QPropertyAnimation(effect, "opacity", this);
    animation->setDuration(180);
    // No start value is set, so the animation begins at the current opacity: a fade out turned
    // back at 0.4 climbs from 0.4 without a jump.
    animation->setEndValue(to);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation, &QPropertyAnimation::finished, this, [this, finish, thenDelete] {
        // The opacity effect goes once faded in: it would keep the window in an offscreen buffer.
        if (!thenDelete)
            setGraphicsEffect(nullptr);
        finish();
    });
    m_fade = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    m_scaling = false;
    // Under reduced motion the card only fades.
    if (VLAppKitTheme::accessibility(this).reduceMotion)
        return;
    m_scaling = true;
    // The window grows from, or shrinks to, 98.5 % about its centre as it fades.
    const QRect full = frame();
    // A 760 x 560 card shrinks to 749 x 552 after rounding.
    const QSize small = (QSizeF(full.size()) * 0.985).toSize();
    const QRect scaled(full.center() - QPoint(small.width() / 2, small.height() / 2), small);
    auto* scale = new QPropertyAnimation(m_view, "geometry", this);
    scale->setDuration(180);
    scale->setStartValue(to > 0.5 ? scaled : full);
    scale->setEndValue(to > 0.5 ? full : scaled);
    scale->setEasingCurve(QEasingCurve::InOutQuad);
    m_scale = scale;
    scale->start(QAbstractAnimation::DeleteWhenStopped);
}

bool LongSessionFolderManagerOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // The host already has its new size when this event arrives; the overlay's own resizeEvent()
    // then places the card.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    if (watched == m_view && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        update();
    if (watched == m_view && m_kind == Card::preparation && event->type() == QEvent::LayoutRequest) {
        // After the content has laid itself out.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Comparing sizes ends the cycle: a relayout that causes another layout request
                // finds the card already fitting and does nothing.
                if (frame().size() != m_view->size())
                    relayout();
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void LongSessionFolderManagerOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, m_kind == Card::preparation ? 51 : 61));
    const ShadowLook look = shadowLook(m_kind);
    const QSize full = frame().size();
    // An empty frame has no shadow to draw and would make the scale factors below divide by zero.
    if (full.isEmpty())
        return;
    // Blurring is costly, so the image is rebuilt only when the resting size changes, not for each
    // frame of the scale animation.
    if (m_shadowFor != full) {
        m_shadow = blurredShadow(full, look);
        m_shadowFor = full;
    }
    // While the card scales, its shadow scales with it.
    const QRectF card = m_view->geometry();
    // The margin shrinks by the same factor as the card, so the image keeps its proportions: a
    // card drawn 749 wide instead of 760 gets a margin of about 27.6 instead of 28.
    const qreal sx = card.width() / full.width();
    const qreal sy = card.height() / full.height();
    const qreal pad = qCeil(look.blur);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(
        card.adjusted(-pad * sx, -pad * sy, pad * sx, pad * sy).translated(0, look.offset), m_shadow);
}

void LongSessionFolderManagerOverlay::resizeEvent(QResizeEvent* event)
{
    // relayout() calls this with null to reuse the placement below without a real resize.
    if (event)
        QWidget::resizeEvent(event);
    const QRect shown = frame();
    m_view->setGeometry(shown);
    m_edge->setGeometry(shown);
    m_edge->raise();
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(shown.size())), 16, 16);
    // A mask is in the card's own coordinates, hence the path from (0, 0). It has to be rebuilt
    // with each new size, or it would cut the card at its old outline.
    m_view->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
}

} // namespace velmora
