#include "VelmoraTrovik/app/WindowRouter.h"

#include "VelmoraBase/log/Trovlog.h"

namespace velmora {

WindowRouter::WindowRouter(QObject* parent)
    : QObject(parent)
{
}

WindowRouter::~WindowRouter() = default;

void WindowRouter::showMainWindow(bool activatingApp, std::optional<QRect>)
{
    TROVLOG_INFO(Trovlog::general, "WindowRouter: showMainWindow requested activating=%{bool}d (forced non-activating HUD)", activatingApp);
}

void WindowRouter::closeMainWindow()
{
    TROVLOG_INFO(Trovlog::general, "WindowRouter: closeMainWindow requested");
}

} // namespace velmora
