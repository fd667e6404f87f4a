#pragma once

#include "VelmoraTrovik/app/GracefulQuitController.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinator.h"
#include "VelmoraTrovik/sessions/store/LongSessionHotwords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionEngine.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace velmora {

class AppSettings;
class LongSessionEnginePickerPresenter;
class LongSessionViewModel;
class WhisperBackendPolicy;
class WindowRouter;
class WorkbenchNavigation;

// The long-session coordinator as the rest of the application reaches it:
// the quit controller's view of it, the activity the dictation shortcut and
// the tray ask about, the records folder a short dictation belongs to, and
// the operations the coordinator is given. Main thread only.
namespace LongSessionBindings {

// What a quit reads and asks of the coordinator, which it holds weakly:
// once the coordinator is gone there is nothing pending, the phase is idle
// and the quit hook does nothing.
class QuitAdapter final : public GracefulQuitController::LongSession {
public:
    explicit QuitAdapter(LongSessionCoordinator* coordinator) : m_coordinator(coordinator) { }

    bool hasPendingFileTranscription() const override;
    bool hasPendingContinuationSave() const override;
    bool hasUnwrittenRecordsWithoutCapture() const override;
    bool hasPendingBackgroundAnalysisWork() const override;
    LongSessionPhase phase() const override;
    bool hasPendingRecordsRootWork() const override;
    bool isAttached() const override { return !m_coordinator.isNull(); }
    QCoro::Task<> handleWindowWillClose(bool isApplicationQuit) override;
    void cancelRecordArchiveMonitoring() override;

private:
    QPointer<LongSessionCoordinator> m_coordinator;
};

// Whether a long session occupies the microphone: false without the
// coordinator; true while it holds live capture resources; otherwise false
// while a session is being deleted, else true exactly while recording.
bool isLongSessionActive(const LongSessionCoordinator* coordinator);

// The records folder whose lexicon and learned rules a short dictation
// started now uses. None while the workbench window is not shown or without
// the coordinator or `navigation`. On the workspace page of a session: the folder the
// record archive files it in; for a session the archive does not track, the
// folder its manifest names, else the empty name. Otherwise none.
std::optional<QString> activeRecordFolder(const WindowRouter* router, const WorkbenchNavigation* navigation,
    const LongSessionCoordinator* coordinator, const LongSessionHistoryFolderName& historyFolderName);

// The persistent server a Whisper warm-up prepares: the installed
// whisper-cli, the whisper-server that belongs with it and the backend
// `backends` selects for them; nothing when either program is missing.
std::optional<WhisperPersistentSession::Configuration> whisperServerConfiguration(
    WhisperBackendPolicy& backends, const LongSessionCoordinator::WhisperWarmupRequest& request);

// A non-blocking open dialog over `parent` (none: a window of its own) for
// one existing audio file of the importable types, titled `message`. It
// opens in the user's music folder (else the home folder) on one filter of
// every importable type, named `supportedTypesName`, with a filter per type
// after it. `chosen` gets the file, or nothing when the dialog is cancelled.
void chooseAudioFile(QWidget* parent, const QString& message, const QString& supportedTypesName,
    std::function<void(std::optional<QString> path)> chosen);

// Presents `picker` over the workbench window of `router` (on its own while
// there is none) in `lang`. A ready engine chosen goes to `readyEngineChosen`
// (the coordinator's LongSessionCommands::selectReadyEngine). A download
// request opens the settings on the speech-recognition page.
void presentEnginePicker(LongSessionEnginePickerPresenter& picker, WindowRouter& router,
    std::function<void(LongSessionEngine)> readyEngineChosen, AppLanguage lang);

} // namespace LongSessionBindings

} // namespace velmora
