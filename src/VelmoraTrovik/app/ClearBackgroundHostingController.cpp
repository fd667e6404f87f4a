/*
 * Wraps one widget in a layout without margins and switches off background painting for both, at
 * construction, when the setting is changed and on each show. Size following is a separate switch
 * that changes the layout's constraint and both size policies together. The content is watched
 * through a QPointer, so once it is deleted elsewhere the later steps skip it.
 */
#include "VelmoraTrovik/app/ClearBackgroundHostingController.h"

#include <QVBoxLayout>

namespace velmora {

namespace {

void clearBackgroundOf(QWidget* widget)
{
    // Auto-fill would paint the palette's background, and the system background would be erased in
    // before painting. Clearing the opaque flag tells Qt that this widget does not cover its whole
    // area, so what lies behind is drawn first.
    widget->setAutoFillBackground(false);
    widget->setAttribute(Qt::WA_NoSystemBackground, true);
    widget->setAttribute(Qt::WA_OpaquePaintEvent, false);
}

} // namespace

ClearBackgroundHostingController::ClearBackgroundHostingController(QWidget* content, QWidget* parent)
    : QWidget(parent), m_content(content)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content)
        layout->addWidget(content);
    clearChrome();
}

ClearBackgroundHostingController::~ClearBackgroundHostingController() = default;

void ClearBackgroundHostingController::setAppliesClearBackground(bool value)
{
    // Passing false only stops further clearing; flags already changed stay as they are.
    m_appliesClearBackground = value;
    clearChrome();
}

void ClearBackgroundHostingController::setFollowsContentSize(bool value)
{
    m_followsContentSize = value;
    // The constraint alone is not enough: the Ignored policies below make the surrounding layout
    // disregard the size hints as well.
    layout()->setSizeConstraint(value ? QLayout::SetDefaultConstraint : QLayout::SetNoConstraint);
    if (m_content) {
        m_content->setSizePolicy(value ? QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred)
                                       : QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored));
    }
    setSizePolicy(value ? QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred)
                        : QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored));
    updateGeometry();
}

void ClearBackgroundHostingController::clearChrome()
{
    if (!m_appliesClearBackground)
        return;
    clearBackgroundOf(this);
    if (m_content)
        clearBackgroundOf(m_content);
}

void ClearBackgroundHostingController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    clearChrome();
}

} // namespace velmora
