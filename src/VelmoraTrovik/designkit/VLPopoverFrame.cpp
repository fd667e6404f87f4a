#include "VelmoraTrovik/designkit/VLPopoverFrame.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"

#include <QLayout>
#include <QPainter>
#include <QScreen>

namespace velmora {

VLPopoverFrame::VLPopoverFrame(QWidget* parent) : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void VLPopoverFrame::showBeside(QWidget* anchor)
{
    // A popup is a window of its own and would otherwise be drawn in the
    // application's appearance, not in that of the view it hangs from.
    VLAppKitTheme::setWindowAppearance(this, VLAppKitTheme::explicitAppearance(anchor));
    fitContent();
    QPoint origin = anchor->mapToGlobal(QPoint(anchor->width() + 6, (anchor->height() - height()) / 2));
    if (QScreen* screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        if (origin.x() + width() > area.right())
            origin.setX(anchor->mapToGlobal(QPoint(0, 0)).x() - width() - 6);
        origin.setY(std::clamp(origin.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(origin);
    show();
}

void VLPopoverFrame::showBelow(QWidget* anchor)
{
    VLAppKitTheme::setWindowAppearance(this, VLAppKitTheme::explicitAppearance(anchor));
    fitContent();
    QPoint origin = anchor->mapToGlobal(QPoint((anchor->width() - width()) / 2, anchor->height() + 6));
    if (QScreen* screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        if (origin.y() + height() > area.bottom()) {
            // Above when it fits there; else as low as it fits, over the
            // anchor but whole.
            const int above = anchor->mapToGlobal(QPoint(0, 0)).y() - height() - 6;
            origin.setY(above >= area.top() ? above : area.bottom() - height());
        }
        origin.setY(std::clamp(origin.y(), area.top(), std::max(area.top(), area.bottom() - height())));
        origin.setX(std::clamp(origin.x(), area.left(), std::max(area.left(), area.right() - width())));
    }
    move(origin);
    show();
}

void VLPopoverFrame::fitContent()
{
    // The size its content asks for, wrapped texts at their full height;
    // adjustSize() would cut a window to two thirds of the screen.
    ensurePolished();
    QSize size = sizeHint();
    if (const QLayout* content = layout(); content && content->hasHeightForWidth())
        size.setHeight(content->totalHeightForWidth(size.width()));
    resize(size);
}

void VLPopoverFrame::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    Q_EMIT closed();
}

void VLPopoverFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(VLColor::vlNotebookEdge().resolve(this), 0.5));
    painter.setBrush(VLColor::vlNotebookPageRaised().resolve(this));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

} // namespace velmora
