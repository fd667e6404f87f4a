/*
 * Wraps a content widget in a hosting child and provides the ground behind it, in one of two modes
 * fixed at construction. In paper mode the palette and auto-fill do the painting and paintEvent
 * returns at once. In glass mode paintEvent lays the tint itself. Each show ends in
 * refreshDocumentGlassAppearance, which resolves the colours again, so an appearance change made
 * while the widget was hidden is picked up then.
 */
#include "VelmoraTrovik/app/DocumentGlassHostingController.h"

#include "VelmoraTrovik/app/ClearBackgroundHostingController.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace velmora {

DocumentGlassHostingController::DocumentGlassHostingController(
    QWidget* content, bool ownsWindowGeometry, bool usesBehindWindowGlass, QWidget* parent)
    : QWidget(parent), m_usesBehindWindowGlass(usesBehindWindowGlass)
{
    m_hosting = new ClearBackgroundHostingController(content, this);
    // Only a glass document clears the hosting layers; a page keeps them and
    // fills them with paper.
    m_hosting->setAppliesClearBackground(usesBehindWindowGlass);
    if (!ownsWindowGeometry)
        m_hosting->setFollowsContentSize(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_hosting);
    if (!ownsWindowGeometry) {
        // Without a constraint the layout leaves this widget's minimum and maximum size alone, and
        // the Ignored policy makes an outer layout disregard its size hint, so large content
        // cannot push the window wider.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    }

    if (!m_usesBehindWindowGlass) {
        applyOpaquePaperFill(m_hosting);
        applyOpaquePaperFill(this);
    }
}

DocumentGlassHostingController::~DocumentGlassHostingController() = default;

QColor DocumentGlassHostingController::paperFill(bool dark)
{
    return dark ? QColor::fromRgbF(0, 0, 0, 1) : QColor::fromRgbF(1, 1, 1, 1);
}

QColor DocumentGlassHostingController::surfaceColor() const
{
    const VLAppearance appearance = VLAppKitTheme::effectiveAppearance(this);
    if (m_usesBehindWindowGlass)
        return VLAppKitTheme::documentFrost(appearance);
    return paperFill(VLAppKitTheme::isDark(appearance));
}

void DocumentGlassHostingController::applyOpaquePaperFill(QWidget* view)
{
    // The colour goes into the palette as a snapshot: after an appearance change the view keeps
    // the old paper until this runs again.
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, paperFill(VLAppKitTheme::isDark(view)));
    view->setPalette(palette);
    view->setAutoFillBackground(true);
    view->setAttribute(Qt::WA_NoSystemBackground, false);
}

void DocumentGlassHostingController::refreshDocumentGlassAppearance()
{
    if (!m_usesBehindWindowGlass) {
        applyOpaquePaperFill(this);
        applyOpaquePaperFill(m_hosting);
    }
    update();
}

void DocumentGlassHostingController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_usesBehindWindowGlass) {
        if (isWindow() || window())
            window()->setAttribute(Qt::WA_TranslucentBackground, true);
        setAutoFillBackground(false);
        m_hosting->clearChrome();
    }
    refreshDocumentGlassAppearance();
}

void DocumentGlassHostingController::paintEvent(QPaintEvent*)
{
    if (!m_usesBehindWindowGlass)
        return; // the paper is the auto-filled background
    QPainter painter(this);
    // Source mode replaces the pixels, alpha included; blending would let a translucent tint build
    // up over what the buffer already holds.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), surfaceColor());
}

} // namespace velmora
