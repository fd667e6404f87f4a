// The file road's staging: the file dialog, a file staged for the import
// page's confirmation, and the start of the staged or the chosen file; and
// the two other requests of an import to the coordinator's operations, an
// engine chosen by the user and the folder of a file's private copy.

#include "VelmoraTrovik/longsession/LongSessionFileImport.h"

#include "VelmoraBase/files/FileError.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinatorOperations.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"
#include "VelmoraTrovik/sessions/store/LongSessionImportTypes.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include <QFileInfo>
#include <QPointer>
#include <QUrl>

namespace velmora {

// ---- Staging ----

void LongSessionFileImport::chooseFileForImportConfirmation()
{
    presentAudioFileChooser(
        [](LongSessionFileImport& self, QString path) { self.stageImportForConfirmation(path); });
}

void LongSessionFileImport::stageImportForConfirmation(const QString& path)
{
    const AppLanguage lang = appLanguage();
    if (m_sessionModel.isLiveActive()) {
        m_binding.errorReported(LongSessionMessage::of<&LongSessionL10n::importWhileLiveActive>());
        return;
    }
    // A path that is there must be a plain file, or a link to one, and no
    // playlist; the file is staged, not the link. One that is not there is
    // refused when the import starts.
    const QUrl url = QUrl::fromLocalFile(path);
    const QFileInfo file(path);
    const bool present = file.exists() || file.isSymLink();
    const std::optional<QString> staged = present  ? LongSessionImportTypes::stageableLocalFile(url)
        : LongSessionImportTypes::isSupported(url) ? std::optional<QString>(path)
                                                   : std::nullopt;
    if (staged) {
        {
            // Staged, with any error cleared and the screen switched to
            // file mode, as one change.
            const LongSessionSessionModel::ChangeBatch staging(m_sessionModel);
            m_state.importStaged(*staged);
            m_binding.errorCleared();
            m_binding.modeSwitched(LongSessionMode::file);
        }
        m_binding.askHistoryList(false);
        return;
    }
    m_binding.errorReported(LongSessionMessage::of<&LongSessionL10n::errUnsupportedType>(
        LongSessionL10n::openPanelFileKinds(lang)));
    m_state.stagedImportDropped();
}

void LongSessionFileImport::startPendingImport()
{
    const std::optional<QString> path = m_sessionModel.pendingImportURL();
    if (!path)
        return;
    if (m_sessionModel.isLiveActive()) {
        m_binding.errorReported(LongSessionMessage::of<&LongSessionL10n::importWhileLiveActive>());
        return;
    }
    m_state.stagedImportDropped();
    beginFileTranscriptionTask([self = QPointer(this), path = *path]() -> QCoro::Task<> {
        if (self)
            co_await self->transcribeFile(path);
    });
}
void LongSessionFileImport::chooseAndTranscribeFile()
{
    presentAudioFileChooser([](LongSessionFileImport& self, QString path) {
        self.beginFileTranscriptionTask([weak = QPointer(&self), path]() -> QCoro::Task<> {
            if (weak)
                co_await weak->transcribeFile(path);
        });
    });
}

void LongSessionFileImport::presentAudioFileChooser(
    std::function<void(LongSessionFileImport& self, QString path)> chosen)
{
    if (m_sessionModel.isLiveActive() || !m_operations.chooseAudioFile)
        return;
    const QString message = LongSessionL10n::openPanelMessage(
        appLanguage(), LongSessionL10n::openPanelFileKinds(appLanguage()));
    QPointer<LongSessionFileImport> weak(this);
    m_operations.chooseAudioFile(message, [weak, chosen = std::move(chosen)](std::optional<QString> path) {
        if (weak && path)
            chosen(*weak, *path);
    });
}
void LongSessionFileImport::requestEngineSelection()
{
    if (m_operations.onEngineSelectionRequired)
        m_operations.onEngineSelectionRequired();
}

std::expected<QString, FileError> LongSessionFileImport::importWorkFolder() const
{
    return m_operations.liveWorkFolder ? m_operations.liveWorkFolder()
                                       : std::expected<QString, FileError>(std::unexpected(
                                           FileError::make(FileErrorCode::NSFileNoSuchFileError)));
}

} // namespace velmora
