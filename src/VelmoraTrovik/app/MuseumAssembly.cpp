/*
 * Builds the museum's services in the order of their dependencies and makes the factory that opens
 * pages over them. assemble() creates the store and the tagger first, then the chain coordinator
 * that uses the tagger, the backfill that uses the store, and last the coordinator over that
 * backfill. The services refer to each other by plain pointers and references, so the Museum has
 * to own them all for as long as one is in use. pageFactory() keeps a reference to the Museum
 * itself, so it is called once the Museum has reached its final place.
 */
#include "VelmoraTrovik/app/MuseumAssembly.h"

#include "VelmoraTrovik/adapters/files/RecordFileOpener.h"
#include "VelmoraTrovik/app/AppServices.h"
#include "VelmoraTrovik/app/LongSessionAssembly.h"
#include "VelmoraTrovik/app/RecordsAssembly.h"
#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/longsession/SessionArtifactRetention.h"
#include "VelmoraTrovik/museum/backfill/MuseumInsightBackfillCoordinator.h"
#include "VelmoraTrovik/museum/backfill/MuseumInsightBackfillService.h"
#include "VelmoraTrovik/museum/chains/MuseumThinkingChainArchive.h"
#include "VelmoraTrovik/museum/chains/MuseumThinkingChainCoordinator.h"
#include "VelmoraTrovik/museum/model/DiziRedizoModel.h"
#include "VelmoraTrovik/museum/page/DiziRedizoView.h"
#include "VelmoraTrovik/museum/store/DiziRedizoStore.h"
#include "VelmoraTrovik/records/short/ShortRecordArchiveMaintenance.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunTable.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/text/LexicalTagger.h"

#include <QLocale>
#include <QPointer>
#include <QUrl>

namespace velmora::MuseumAssembly {

// The special members are defined here because the header only forward-declares the services, and
// unique_ptr needs the complete type to delete one.
Museum::Museum() = default;
Museum::~Museum() = default;
// A move hands over the pointers and leaves the services at their addresses, so the references
// between them stay valid.
Museum::Museum(Museum&&) noexcept = default;
Museum& Museum::operator=(Museum&&) noexcept = default;

Museum assemble(AppServices& app, Clock& clock, AppSettings& settings,
    const LongSessionAssembly::Store& longSession, const RecordsAssembly::Records& records,
    const LongSessionAssembly::LongSession& analysis)
{
    const AppFolderRoots roots = AppFolderRoots::fromSystem();
    const QString museumFolder
        = AppFolders(roots).applicationDataFolderPath() + QStringLiteral("/DiziRedizo");
    Museum museum;
    // The short-record root is passed as a function, not as a path, so each call resolves the
    // folder configured at that time.
    museum.store = std::make_unique<DiziRedizoStore>(
        DiziRedizoStoreSetup { SessionArtifactRetention::longSessionBaseDirectory(roots.genericDataDir),
            museumFolder, std::nullopt, std::nullopt,
            [archive = app.shortRecordArchive.get()] { return archive->resolvedConfiguredBaseDirectory(); },
            settings.defaults(), *app.cloudDrive, clock });
    museum.tagger = std::make_unique<LexicalTagger>();
    const LongSessionViewModel* viewModel = longSession.viewModel.get();
    // A missing view model counts as no live capture. The lambda holds the plain pointer, so the
    // view model must outlive the museum.
    museum.isLiveCapture = [viewModel] { return viewModel && viewModel->isLiveCaptureActive(); };

    MuseumThinkingChainCoordinator::Dependencies dependencies;
    dependencies.archivePath = museumFolder + u'/' + MuseumThinkingChainArchive::kFileName;
    dependencies.defaults = &settings.defaults();
    dependencies.clock = &clock;
    dependencies.tagger = museum.tagger.get();
    dependencies.makePipeline = [services = &app] { return TrovikApp::makeStructurePipeline(*services); };
    const ShortRecordArchiveMaintenance* archive = app.shortRecordArchive.get();
    // A missing archive and a root that cannot be resolved both end as nullopt; the error itself
    // is not passed on.
    dependencies.shortRecordRoot = [archive]() -> std::optional<QString> {
        if (!archive)
            return std::nullopt;
        const Result<QString> root = archive->resolvedConfiguredBaseDirectory();
        return root ? std::optional<QString>(*root) : std::nullopt;
    };
    museum.chains = std::make_unique<MuseumThinkingChainCoordinator>(std::move(dependencies));

    // Both languages are handed over as functions, so a later change of the setting or of the
    // system locale shows at the next call.
    MuseumDerivedInsightMigration::Environment migration { *longSession.storeEnvironment,
        SessionArtifactRetention::longSessionBaseDirectory(roots.genericDataDir), records.submitter.get(),
        [&settings] { return settings.appLanguage(); }, [] { return QLocale::system().uiLanguages(); } };
    // The store, the analysis and the run table are dereferenced here, so all three must exist by
    // now; the museum's store was created above for that reason.
    museum.backfill = std::make_unique<MuseumInsightBackfillService>(
        MuseumInsightBackfillService::Dependencies { *museum.store, *analysis.postMeetingAnalysis,
            *analysis.analysisRuns, [services = &app] { return TrovikApp::makeStructurePipeline(*services); },
            std::move(migration), *app.files, clock, app.notifications.get() });
    museum.backfillCoordinator = std::make_unique<MuseumInsightBackfillCoordinator>(*museum.backfill);
    return museum;
}

PageFactory pageFactory(
    Museum& museum, AppServices& app, Clock& clock, AppSettings& settings, VLSystemAppearance& appearance)
{
    // This folder is worked out once, when the factory is made, unlike the records root below.
    const QString longSessions
        = SessionArtifactRetention::longSessionBaseDirectory(AppFolderRoots::fromSystem().genericDataDir);
    const ShortRecordArchiveMaintenance* archive = app.shortRecordArchive.get();
    // The folders a record file may be opened from, read at each use: the
    // records root can move while the application runs.
    auto roots = [archive, longSessions] {
        // The long-session folder is listed in any case and the records root only when it
        // resolves: two folders with a working archive, one without.
        QStringList folders { longSessions };
        if (archive) {
            if (const Result<QString> root = archive->resolvedConfiguredBaseDirectory())
                folders.push_back(*root);
        }
        return folders;
    };
    // The Museum is captured by reference, so moving or destroying it would leave the factory
    // dangling. `roots` is copied and carries its own path and archive pointer.
    return [&museum, &clock, &settings, &appearance, roots](std::function<bool()> isLiveCaptureActive,
               std::function<void()> onClose,
               std::function<void(const QUrl& sessionDirectory)> onOpenRecord) -> QWidget* {
        // Calling an empty std::function throws, so an omitted one is replaced by an answer of "no
        // live capture" before the model and the view receive it.
        if (!isLiveCaptureActive)
            isLiveCaptureActive = [] { return false; };
        auto model = std::make_unique<DiziRedizoModel>(DiziRedizoModel::Dependencies {
            MuseumModelStore::over(*museum.store), *museum.backfillCoordinator, clock, settings.appLanguage(),
            &settings, isLiveCaptureActive, std::nullopt });
        // The page observes changes; the workbench home mounts its top bar
        // in the window's title strip.
        DiziRedizoView::Dependencies dependencies { std::move(model), *museum.chains, clock, appearance, settings,
            settings.appLanguage(), true, true, isLiveCaptureActive, std::move(onClose), std::move(onOpenRecord),
            DiziRedizoView::Operations {
                RecordFileOpener::canOpenOperation(roots), RecordFileOpener::openOperation(roots) },
            {} };
        // The page is created without a parent, so the caller must give it one or delete it.
        return new DiziRedizoView(std::move(dependencies));
    };
}

} // namespace velmora::MuseumAssembly
