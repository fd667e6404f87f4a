/*
 * Connects the long-session coordinator to the parts of the application around it, and keeps no
 * state of its own beyond what its callers pass in or the adapter holds. The quit adapter forwards
 * questions and shutdown steps to the coordinator and gives a neutral answer when there is none.
 * Two free functions read the coordinator's session model to tell whether a session is active and
 * which record folder is in front of the user. The others build the Whisper server's configuration
 * and open the audio file dialog and the engine picker, whose results arrive through callbacks
 * after the call has returned.
 */
#include "VelmoraTrovik/app/LongSessionBindings.h"

#include "VelmoraTrovik/app/WindowRouter.h"
#include "VelmoraTrovik/engines/whisper/WhisperBackendPolicy.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperService.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionImportTypes.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/workbench/LongSessionEnginePickerPresenter.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWidget>

namespace velmora::LongSessionBindings {

// Without a coordinator nothing can be pending, so this query and the similar ones below answer
// false.
bool QuitAdapter::hasPendingFileTranscription() const
{
    return m_coordinator && m_coordinator->hasPendingFileTranscription();
}

bool QuitAdapter::hasPendingContinuationSave() const
{
    return m_coordinator && m_coordinator->hasPendingContinuationSave();
}

bool QuitAdapter::hasUnwrittenRecordsWithoutCapture() const
{
    return m_coordinator && m_coordinator->hasUnwrittenRecordsWithoutCapture();
}

bool QuitAdapter::hasPendingBackgroundAnalysisWork() const
{
    return m_coordinator && m_coordinator->hasPendingBackgroundAnalysisWork();
}

LongSessionPhase QuitAdapter::phase() const
{
    // A missing coordinator reads as idle, the same as one with no session under way.
    return m_coordinator ? m_coordinator->sessionModel().phase() : LongSessionPhase::idle;
}

bool QuitAdapter::hasPendingRecordsRootWork() const
{
    return m_coordinator && m_coordinator->hasPendingRecordsRootWork();
}

QCoro::Task<> QuitAdapter::handleWindowWillClose(bool isApplicationQuit)
{
    // Completes at once without a coordinator, so a caller awaiting it is not held up.
    if (!m_coordinator)
        co_return;
    co_await m_coordinator->handleWindowWillClose(isApplicationQuit);
}

void QuitAdapter::cancelRecordArchiveMonitoring()
{
    if (m_coordinator)
        m_coordinator->cancelRecordArchiveMonitoring();
}

bool isLongSessionActive(const LongSessionCoordinator* coordinator)
{
    if (!coordinator)
        return false;
    // Checked before the deletion test: capture resources still held count as active even while
    // the session is being deleted. With none held, a session in the recording phase that is being
    // deleted counts as inactive.
    if (coordinator->hasLiveCaptureResources())
        return true;
    const LongSessionSessionModel& model = coordinator->sessionModel();
    if (model.isDeletingSession())
        return false;
    return model.phase() == LongSessionPhase::recording;
}

std::optional<QString> activeRecordFolder(const WindowRouter* router, const WorkbenchNavigation* navigation,
    const LongSessionCoordinator* coordinator, const LongSessionHistoryFolderName& historyFolderName)
{
    // A minimised window is not shown either: its session is not in front of
    // the user.
    const QWidget* window = router ? router->longSessionWindow() : nullptr;
    if (!window || !window->isVisible() || window->isMinimized())
        return std::nullopt;
    // The window can be visible on another page, and then no record folder is in front of the
    // user.
    if (!coordinator || !navigation || navigation->page() != WorkbenchPage::workspace)
        return std::nullopt;
    const LongSessionSessionModel& model = coordinator->sessionModel();
    const std::optional<QString>& directory = model.activeSessionDirectory();
    if (!directory)
        return std::nullopt;
    return longSessionRecordFolderName(*directory, historyFolderName);
}

std::optional<WhisperPersistentSession::Configuration> whisperServerConfiguration(
    WhisperBackendPolicy& backends, const LongSessionCoordinator::WhisperWarmupRequest& request)
{
    const std::optional<QString> cli = WhisperService::resolveWhisperBinary();
    if (!cli)
        return std::nullopt;
    // The server is looked up from the resolved command-line binary, so that one has to be found
    // first; either one missing yields no configuration.
    const std::optional<QString> server = WhisperRuntimeManager::resolveServer(*cli);
    if (!server)
        return std::nullopt;
    WhisperPersistentSession::Configuration configuration;
    configuration.cliBinary = *cli;
    configuration.serverBinary = *server;
    // A URL that is not a local file gives an empty path here.
    configuration.modelPath = request.modelURL.toLocalFile();
    // Selected for the same binary and model path as the configuration carries. The suffix keeps
    // the server's contract ID distinct from the plain one in the request.
    configuration.backend
        = backends
              .select(*cli, configuration.modelPath, request.language, std::nullopt,
                  request.invocationContractID + WhisperService::kPersistentServerContractSuffix)
              .backend;
    return configuration;
}

void chooseAudioFile(QWidget* parent, const QString& message, const QString& supportedTypesName,
    std::function<void(std::optional<QString> path)> chosen)
{
    auto* dialog = new QFileDialog(parent, message);
    // The dialog outlives this function and deletes itself once closed, so nobody else has to own
    // it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // One filter of every importable type first, so WAV and MP3 files show
    // at once, then a filter per type.
    const QStringList filters = LongSessionImportTypes::openDialogNameFilters(supportedTypesName);
    dialog->setNameFilters(filters);
    // Needs at least one filter in the list, since first() must not be called on an empty one.
    dialog->selectNameFilter(filters.first());
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // The platform can name a music folder that does not exist, hence the directory check before
    // falling back to home.
    dialog->setDirectory(!music.isEmpty() && QFileInfo(music).isDir() ? music : QDir::homePath());
    // Exactly one of the two answers reaches `chosen`.
    auto answer = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(chosen));
    // Both handlers share one function and empty it before calling it, so a later signal, or one
    // raised during the reply, finds nothing to call.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [answer](const QString& path) {
        if (auto reply = std::exchange(*answer, {}))
            reply(path);
    });
    QObject::connect(dialog, &QFileDialog::rejected, dialog, [answer] {
        if (auto reply = std::exchange(*answer, {}))
            reply(std::nullopt);
    });
    // Returns immediately; the answer comes later through the signals connected above.
    dialog->open();
}

void presentEnginePicker(LongSessionEnginePickerPresenter& picker, WindowRouter& router,
    std::function<void(LongSessionEngine)> readyEngineChosen, AppLanguage lang)
{
    // The settings callback may run after the router is gone, and then does nothing.
    QPointer<WindowRouter> weakRouter(&router);
    picker.present(
        router.longSessionWindow(), lang,
        [readyEngineChosen = std::move(readyEngineChosen)](LongSessionEngine engine) {
            // Calling an empty std::function would throw.
            if (readyEngineChosen)
                readyEngineChosen(engine);
        },
        [weakRouter](LongSessionEngine) {
            if (weakRouter)
                weakRouter->showSettingsWindow(SettingsNavigationDestination::recognition);
        });
}

} // namespace velmora::LongSessionBindings
