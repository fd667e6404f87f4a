/*
 * Wraps a spinner that fills the fixed-size widget and turns its animation on or off by the
 * reduce-motion setting. Construction, showing and appearance changes go through refresh(), which
 * remembers nothing between calls.
 */
#include "VelmoraTrovik/workbench/kit/LongSessionBusyPulse.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"

#include <QEvent>

namespace velmora {

LongSessionBusyPulse::LongSessionBusyPulse(QWidget* parent) : QWidget(parent)
{
    setFixedSize(kDiameter, kDiameter);
    // A busy sign, not a control: screen readers read the card it sits on.
    setFocusPolicy(Qt::NoFocus);
    m_spinner = new VLSpinner(kDiameter, this);
    m_spinner->move(0, 0);
    refresh();
}

LongSessionBusyPulse::~LongSessionBusyPulse() = default;

void LongSessionBusyPulse::refresh()
{
    m_spinner->setAnimating(!VLAppKitTheme::accessibility(this).reduceMotion);
}

void LongSessionBusyPulse::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The setting may have changed while the ring was hidden.
    refresh();
}

void LongSessionBusyPulse::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        refresh();
}

} // namespace velmora
