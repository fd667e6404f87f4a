/*
 * Makes the bars of a scroll area float by giving the area and both bars one shared proxy style
 * and swapping the vertical bar for a VLNotebookScroller. A helper widget in the content queues a
 * pass when its parent or style changes or it is shown; the pass walks up to the nearest enclosing
 * scroll area and configures that one. configure() compares before it sets, so a repeated pass
 * replaces nothing already in place.
 */
#include "VelmoraTrovik/designkit/VLOverlayScrollStyle.h"

#include "VelmoraTrovik/designkit/VLNotebookScroller.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QProxyStyle>
#include <QScrollBar>

namespace velmora {

namespace {

// Scroll bars of a configured area float over the viewport instead of taking
// layout space, and the area shows them only when there is something to
// scroll.
class OverlayScrollBarStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
        QStyleHintReturn* returnData) const override
    {
        // QAbstractScrollArea lays transient bars over its viewport, and VLNotebookScroller reads
        // the same hint to decide whether its knob may hide.
        if (hint == SH_ScrollBar_Transient)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        // The small control size.
        if (metric == PM_ScrollBarExtent)
            return 8;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

QStyle* overlayStyle()
{
    // Follows the application style; lives as long as the application.
    static OverlayScrollBarStyle* style = [] {
        auto* proxy = new OverlayScrollBarStyle();
        // QWidget::setStyle() takes no ownership, so the application owns this one instance; it
        // must exist before the first call.
        proxy->setParent(qApp);
        return proxy;
    }();
    return style;
}

} // namespace

VLOverlayScrollStyle::VLOverlayScrollStyle(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // A parent passed to the base constructor brings no ParentChange to this class's event(), so
    // the first pass is asked for here.
    if (parent)
        scheduleConfiguration();
}

VLOverlayScrollStyle::~VLOverlayScrollStyle() = default;

bool VLOverlayScrollStyle::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
    case QEvent::StyleChange:
        scheduleConfiguration();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void VLOverlayScrollStyle::scheduleConfiguration()
{
    if (m_configurationPending)
        return;
    m_configurationPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before configuring, so a change that arrives during the pass can queue
            // another. With no scroll area above, the pass ends and the next event tries again.
            m_configurationPending = false;
            for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
                if (auto* area = qobject_cast<QAbstractScrollArea*>(ancestor)) {
                    configure(area);
                    return;
                }
            }
        },
        Qt::QueuedConnection);
}

void VLOverlayScrollStyle::configure(QAbstractScrollArea* scrollArea)
{
    if (!scrollArea)
        return;
    if (scrollArea->style() != overlayStyle())
        scrollArea->setStyle(overlayStyle());
    if (scrollArea->verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded)
        scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QScrollBar* old = scrollArea->verticalScrollBar();
    if (!qobject_cast<VLNotebookScroller*>(old)) {
        auto* scroller = new VLNotebookScroller(Qt::Vertical);
        // The range goes before the value because setValue() clamps to the range in force: against
        // the default 0 to 99, a value of 500 would stop at 99.
        scroller->setRange(old->minimum(), old->maximum());
        scroller->setPageStep(old->pageStep());
        scroller->setSingleStep(old->singleStep());
        scroller->setValue(old->value());
        scrollArea->setVerticalScrollBar(scroller);
    }
    // Fetched anew, since replacing the bar deletes `old`. A style set on the area does not pass
    // to its children, so each bar is given it separately.
    QScrollBar* vertical = scrollArea->verticalScrollBar();
    if (vertical->style() != overlayStyle())
        vertical->setStyle(overlayStyle());
    if (QScrollBar* horizontal = scrollArea->horizontalScrollBar(); horizontal->style() != overlayStyle())
        horizontal->setStyle(overlayStyle());
    scrollArea->updateGeometry();
}

} // namespace velmora
