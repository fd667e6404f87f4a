#include "VelmoraTrovik/settingsui/SettingsView.h"

namespace velmora {

QWidget* SettingsView::qualityCard()
{
    auto* card = new QWidget;
    return card;
}

} // namespace velmora
