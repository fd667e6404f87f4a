/*
 * Decides whether a top-level window may show translucent pixels and clips it with a mask when it
 * may not. The constructor subscribes to compositing changes and runs apply(), which every later
 * change runs again. The outcome is kept in the object and also as a property on the window, where
 * isTranslucent() finds it without a pointer to the surface.
 */
#include "VelmoraTrovik/designkit/VLWindowSurface.h"

#include <QEvent>
#include <QPainterPath>
#include <QWidget>

namespace velmora {

namespace {

// On the top-level: whether it may show translucent pixels.
constexpr char kTranslucentProperty[] = "velmoraTranslucentSurface";

} // namespace

VLWindowSurface* VLWindowSurface::install(QWidget* window, VLCompositing compositing, qreal cornerRadius)
{
    return install(window, std::move(compositing),
        [cornerRadius](QSize size) { return roundedRegion(size, cornerRadius); });
}

VLWindowSurface* VLWindowSurface::install(QWidget* window, VLCompositing compositing, Shape shape)
{
    if (!window)
        return nullptr;
    // A child widget leads to its top-level here, and the surface becomes that window's child, so
    // it is destroyed with it.
    return new VLWindowSurface(window->window(), std::move(compositing), std::move(shape));
}

VLWindowSurface::VLWindowSurface(QWidget* window, VLCompositing compositing, Shape shape)
    : QObject(window), m_window(window), m_compositing(std::move(compositing)), m_shape(std::move(shape))
{
    window->installEventFilter(this);
    if (m_compositing.observe) {
        m_compositing.observe(this, [this] { apply(); });
    }
    apply();
}

bool VLWindowSurface::isTranslucent(const QWidget* widget)
{
    if (!widget)
        return true;
    // A window without the property yields an invalid QVariant, which counts as translucent.
    const QVariant value = widget->window()->property(kTranslucentProperty);
    return !value.isValid() || value.toBool();
}

QRegion VLWindowSurface::roundedRegion(QSize size, qreal cornerRadius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), cornerRadius, cornerRadius);
    // The outline is rounded to whole pixels, so the corners of the mask are stepped, not
    // smoothed.
    return QRegion(path.toFillPolygon().toPolygon());
}

void VLWindowSurface::apply()
{
    QWidget* window = m_window.data();
    if (!window)
        return;
    const bool compositing = m_compositing.active();
    bool translucent = compositing;
    if (!window->testAttribute(Qt::WA_WState_Created)) {
        // The window's pixel format is chosen when it is made.
        window->setAttribute(Qt::WA_TranslucentBackground, compositing);
        if (!compositing)
            window->setAttribute(Qt::WA_NoSystemBackground, false);
    } else {
        // Made already: see-through only if it was made so. The attribute is
        // left alone once the window is made, so it tells how it was made.
        translucent = compositing && window->testAttribute(Qt::WA_TranslucentBackground);
    }
    // On the first run the property is missing, which forces a repaint even if the result equals
    // the initial true of m_translucent.
    const bool changed = translucent != m_translucent || !window->property(kTranslucentProperty).isValid();
    m_translucent = translucent;
    window->setProperty(kTranslucentProperty, translucent);
    // Must follow the assignment of m_translucent, which applyMask() reads.
    applyMask();
    if (changed)
        window->update();
}

void VLWindowSurface::applyMask()
{
    QWidget* window = m_window.data();
    if (!window)
        return;
    if (m_translucent)
        window->clearMask();
    else
        window->setMask(m_shape(window->size()));
}

bool VLWindowSurface::eventFilter(QObject* watched, QEvent* event)
{
    // The mask is cut for one size, so an opaque window needs a new one at each resize.
    if (watched == m_window && event->type() == QEvent::Resize && !m_translucent)
        applyMask();
    return QObject::eventFilter(watched, event);
}

} // namespace velmora
