#include "VelmoraTrovik/app/ShortDictationPanelController.h"

#include "VelmoraTrovik/app/ClearBackgroundHostingController.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLWindowSurface.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace velmora {

ShortDictationPanelController::ShortDictationPanelController(QWidget* content, QWidget* parent)
    : QWidget(parent)
{
    m_hosting = new ClearBackgroundHostingController(content, this);
    m_hosting->setFollowsContentSize(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(m_hosting);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    reassertClearGlassLayers();
}

ShortDictationPanelController::~ShortDictationPanelController() = default;

QColor ShortDictationPanelController::plateColor() const
{
    const bool dark = VLAppKitTheme::isDark(this);
    const bool opaque
        = VLAppKitTheme::accessibility(this).reduceTransparency || !VLWindowSurface::isTranslucent(this);
    QColor plate = dark ? QColor(28, 29, 32) : QColor(244, 245, 247);
    plate.setAlphaF(opaque ? 1.0 : (dark ? 0.86 : 0.9));
    return plate;
}

void ShortDictationPanelController::reassertClearGlassLayers()
{
    m_hosting->clearChrome();
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground, true);
    // Without a compositor the window stays opaque, its corners cut by its
    // surface's mask.
    if (QWidget* w = window(); w && w != this && VLWindowSurface::isTranslucent(w)
        && !w->testAttribute(Qt::WA_TranslucentBackground))
        w->setAttribute(Qt::WA_TranslucentBackground, true);
}

void ShortDictationPanelController::refreshLiquidGlass()
{
    reassertClearGlassLayers();
    update();
}

void ShortDictationPanelController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshLiquidGlass();
}

void ShortDictationPanelController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    reassertClearGlassLayers();
}

void ShortDictationPanelController::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (!VLWindowSurface::isTranslucent(this)) {
        painter.fillRect(rect(), plateColor());
        painter.fillRect(rect(), VLAppKitTheme::hudTint().resolve(this));
        return;
    }
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(plate, plateColor());
    painter.fillPath(plate, VLAppKitTheme::hudTint().resolve(this));
}

} // namespace velmora
