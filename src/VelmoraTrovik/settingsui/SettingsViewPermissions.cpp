#include "VelmoraTrovik/settingsui/SettingsView.h"

namespace velmora {

QWidget* SettingsView::permissionsCard()
{
    auto* card = new QWidget;
    return card;
}

} // namespace velmora
