/*
 * Fills the workbench view's dependencies with what an open record needs. Pointers from the
 * services are passed on as they are, while actions that reach the router or the update controller
 * go through guarded pointers and do nothing once their target is destroyed. Alerts run as a
 * coroutine that yields the user's answer.
 */
#include "VelmoraTrovik/app/WorkbenchRecordBinding.h"

#include "VelmoraTrovik/app/WindowModalAlert.h"
#include "VelmoraTrovik/app/WindowRouter.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/updater/VelmoraUpdateController.h"

#include <QPointer>

namespace velmora::WorkbenchRecordBinding {

void bind(LongSessionWorkbenchView::Dependencies& d, const Services& services, WindowRouter& router)
{
    // emplace() starts a fresh road in place of any earlier one. The reference points into
    // `d.record`, so that optional must not be reset or refilled while the fields below are set.
    LongSessionRecordPage::Road& road = d.record.emplace();
    d.commands = services.commands;
    road.submitter = services.submitter;
    road.records = services.records;
    d.recordsSync = services.recordsSync;
    road.notifications = services.notifications;
    d.clock = services.clock;
    if (services.screen)
        d.sessionsBaseDirectory = services.screen->historyBaseDirectory();
    // Without an update controller both update callbacks are left unset here.
    if (VelmoraUpdateController* updates = services.updates) {
        d.installAvailableUpdate = [updates = QPointer(updates)](AppLanguage language) {
            if (updates)
                updates->installAvailableUpdate(language);
        };
        road.refreshUpdate = [updates = QPointer(updates)] {
            if (updates)
                updates->refreshIfNeeded();
        };
    }
    QPointer<WindowRouter> weakRouter(&router);
    d.dismissShortDictationOnboarding = [weakRouter] {
        // The two flags close an idle panel and clear the card's callbacks.
        if (weakRouter)
            weakRouter->dismissShortDictationOnboarding(true, true);
    };
    road.applyWindowDisplayMode = [weakRouter](LongSessionDisplayMode mode) {
        if (weakRouter)
            weakRouter->updateLongSessionDisplayMode(mode);
    };
    // The alert is taken by value, so it lives in the coroutine's own frame while the question is
    // open. The lambda captures nothing, because captures would belong to the lambda object and
    // not to that frame.
    road.confirmAlert = [](QWidget* anchor, LongSessionWorkbenchAlerts::Alert alert) -> QCoro::Task<bool> {
        WindowModalAlert::Request request;
        request.language = alert.language;
        request.icon = alert.destructive ? QMessageBox::Warning : QMessageBox::Information;
        request.message = alert.title;
        request.informativeText = alert.message;
        request.cancelTitle = alert.cancelTitle;
        request.confirmTitle = alert.confirmTitle;
        auto asking = WindowModalAlert::confirm(anchor, std::move(request));
        const bool confirmed = co_await std::move(asking);
        co_return confirmed;
    };
}

} // namespace velmora::WorkbenchRecordBinding
