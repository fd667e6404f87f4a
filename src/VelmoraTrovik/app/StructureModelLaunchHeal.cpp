/*
 * Waits for the model listing of the configured local endpoint, then has the settings test their
 * selections against it.
 */
#include "VelmoraTrovik/app/StructureModelLaunchHeal.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QPointer>

namespace velmora {

QCoro::Task<> healLocalStructureModelsAtLaunch(
    AppSettings& settings, OllamaModelCatalog::Operations operations)
{
    // The settings may be destroyed while the listing is in flight, and a reference could not
    // tell, so the guard is checked after the wait.
    QPointer<AppSettings> guard(&settings);
    OllamaModelCatalog catalog(std::move(operations));
    auto refresh = catalog.refresh(settings.structureLocalHTTPBaseURL());
    co_await std::move(refresh);
    if (!guard)
        co_return;
    const OllamaModelListing& listing = catalog.listing();
    if (listing.lastFetchFailed) {
        TROVLOG_INFO(Trovlog::general, "AppLaunch: skip structure model heal (catalog fetch failed)");
        co_return;
    }
    // The lookup refers to the listing inside the local catalog, which outlives this direct call.
    const StructureLocalModelHeal::Report report = guard->healMissingLocalStructureModels(
        [&listing](const QString& model) { return listing.installedName(model).has_value(); });
    if (report.shortChanged || report.longChanged)
        TROVLOG_INFO(Trovlog::general,
            "AppLaunch: cleared missing structure selection short=%{bool}d long=%{bool}d",
            report.shortChanged, report.longChanged);
}

} // namespace velmora
