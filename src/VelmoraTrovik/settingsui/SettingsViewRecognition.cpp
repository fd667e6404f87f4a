#include "VelmoraTrovik/settingsui/SettingsView.h"

namespace velmora {

QWidget* SettingsView::recognitionCard()
{
    auto* card = new QWidget;
    return card;
}

} // namespace velmora
