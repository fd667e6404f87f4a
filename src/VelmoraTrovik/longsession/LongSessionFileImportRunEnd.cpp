// The ends of a file run around its close: the user's cancel, the clean-up
// after the close, the engines let go, and the automatic clean-up a complete
// transcript starts.

#include "VelmoraTrovik/longsession/LongSessionFileImport.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/engines/qwen/QwenLiveAsr.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/llm/StructureModeCatalog.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/longsession/LongSessionAutomaticCleanUp.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

namespace velmora {

void LongSessionFileImport::cancelFileTranscription()
{
    if (m_sessionModel.mode() != LongSessionMode::file || m_sessionModel.phase() != LongSessionPhase::draining)
        return;
    m_fileTranscriptionCancelRequested = true;
    // Only text already on screen is a saved transcript to keep.
    const AppLanguage lang = appLanguage();
    m_state.cancelAsked(TextTrimming::isBlank(m_sessionModel.rawText())
            ? LongSessionL10n::fileImportCancelled(lang)
            : LongSessionL10n::fileTranscriptionCancelled(lang));
    m_engines.cancelASRWarmup();
    // The Whisper request in flight fails with its server; the Qwen request
    // sees the run's cancellation.
    m_whisperSession->shutdown();
    if (m_fileTranscriptionTask)
        m_fileTranscriptionTask->cancel();
    TROVLOG_INFO(Trovlog::session(), "LongSession: file transcription cancel requested");
}

void LongSessionFileImport::finishFileSessionCleanup()
{
    (void)m_historyPaging.reloadAsked();
    m_binding.statusChanged();
    releaseFileEngines();
    m_engines.endPartialText();
}

void LongSessionFileImport::releaseFileEngines()
{
    m_engines.cancelASRWarmup();
    m_engines.liveAsr()->shutdown();
    m_whisperSession->shutdown();
}

QCoro::Task<> LongSessionFileImport::startAutomaticCleanUp()
{
    QPointer<LongSessionFileImport> self(this);
    auto deciding = automaticCleanUpStillDue(self.get(), m_sessionModel, m_binding, m_settings);
    if (co_await std::move(deciding) && self)
        Q_EMIT automaticCleanUpDue();
}

} // namespace velmora
