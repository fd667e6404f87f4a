#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/app/GracefulQuitController.h"

#include <functional>

class QMessageBox;

namespace velmora {

// The two quit alerts. Both are opened without a nested event loop and
// answer once through `done`; the returned box deletes itself when closed.
namespace GracefulQuitAlerts {

// "Recording in Progress": true when the user chose to quit.
QMessageBox* showConfirmation(AppLanguage language, std::function<void(bool quit)> done);

// "Recording Result Still Processing". Shown window-modal on the active
// window when there is one; Escape cancels the quit, Return keeps waiting,
// and nothing but a click discards.
QMessageBox* showPendingQuit(
    AppLanguage language, std::function<void(GracefulQuitController::PendingQuitChoice)> done);

} // namespace GracefulQuitAlerts

} // namespace velmora
