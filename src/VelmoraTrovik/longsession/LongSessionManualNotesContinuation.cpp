// Continuing a finished record with another live recording batch, from the
// session on screen; from a history card, the stored-sessions road opens the
// card first (LongSessionStoredSessionsContinuation.cpp).

#include "VelmoraTrovik/longsession/LongSessionManualNotes.h"

#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionStoredSessionsContext.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/audio/AudioTexts.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/values/LongSessionAudioSource.h"
#include "VelmoraTrovik/values/LongSessionMode.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

namespace velmora {

namespace {

using Store = LongSessionTranscriptStore;

} // namespace

bool LongSessionManualNotes::canContinueRecording() const
{
    if (!m_sessionModel.sessionBound() || !m_binding.transcriptStore() || m_binding.continuation())
        return false;
    // An empty manual note may be continued by recording; an empty recording may not.
    if (!m_sessionModel.isManualNote() && TextTrimming::isBlank(m_sessionModel.rawText()))
        return false;
    if (m_sessionModel.isLiveActive() || m_context.hasLiveCaptureResources())
        return false;
    // A file run or a file transition.
    if (m_context.hasPendingFileTranscription())
        return false;
    if (m_sessionModel.isOpeningHistoricalSession())
        return false;
    if (m_sessionModel.insightGenerationInFlight() || m_context.hasFolderInsightBatch())
        return false;
    if (m_sessionModel.structurePhase() == StructureUIPhase::running)
        return false;
    // A file session that can still be resumed is finished by its import.
    return m_sessionModel.mode() == LongSessionMode::live || !m_sessionModel.resumableSessionDirectory();
}

QCoro::Task<> LongSessionManualNotes::continueRecording()
{
    if (!canContinueRecording())
        co_return;
    const Store store = *m_binding.transcriptStore();
    const std::optional<LongSessionPromptPurpose> purpose = m_context.effectiveInsightPromptPurpose();
    LongSessionAudioSource source = LongSessionAudioSource::microphone;
    if (const auto manifest = store.load(); manifest && manifest->liveAudioSourceRaw) {
        const auto recorded = longSessionAudioSourceFromString(*manifest->liveAudioSourceRaw);
        if (!recorded) {
            m_binding.errorReported(LongSessionMessage::of<&AudioTexts::meetingAudioSourceUnknown>());
            co_return;
        }
        source = *recorded;
    }
    co_await m_context.startLive(purpose, store, source);
}

} // namespace velmora
