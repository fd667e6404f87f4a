#include "VelmoraTrovik/app/MuseumAssembly.h"

#include "VelmoraTrovik/app/AppServices.h"
#include "VelmoraTrovik/longsession/SessionArtifactRetention.h"
#include "VelmoraTrovik/museum/store/DiziRedizoStore.h"
#include "VelmoraTrovik/records/short/ShortRecordArchiveMaintenance.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/files/AppFolders.h"

namespace velmora::MuseumAssembly {

Museum::Museum() = default;
Museum::~Museum() = default;
Museum::Museum(Museum&&) noexcept = default;
Museum& Museum::operator=(Museum&&) noexcept = default;

Museum assemble(AppServices& app, Clock& clock, AppSettings& appSettings)
{
    const AppFolderRoots roots = AppFolderRoots::fromSystem();
    Museum built;
    built.store = std::make_unique<DiziRedizoStore>(
        DiziRedizoStoreSetup { SessionArtifactRetention::longSessionBaseDirectory(roots.genericDataDir),
            AppFolders(roots).applicationDataFolderPath() + QStringLiteral("/DiziRedizo"), std::nullopt,
            std::nullopt,
            [archive = app.shortRecordArchive.get()] { return archive->resolvedConfiguredBaseDirectory(); },
            appSettings.defaults(), *app.cloudDrive, clock });
    return built;
}

} // namespace velmora::MuseumAssembly
