// What the screen shows once an empty session is unbound: a cancelled file
// run says so, any other file run failed, a live recording just ends.

#include "VelmoraTrovik/longsession/LongSessionSessionDiscard.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryListPresence.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

namespace velmora {

namespace {

QString noTextRecognised(AppLanguage lang)
{
    return localizedLiteral(lang, "识别失败：没有识别到文字，本次转写未保留。",
        "辨識失敗：沒有辨識到文字，本次轉寫未保留。",
        "Recognition failed: no text was recognized; this transcription was not kept.");
}

} // namespace

void LongSessionSessionDiscard::showEmptySessionDiscarded(AppLanguage, bool isFile, bool cancelled)
{
    clearWorkbenchSessionStateAfterDiscard(LongSessionHistoryListOnDiscard::close);
    if (isFile && cancelled) {
        m_screen.advancePhase(LongSessionPhaseEvent::emptyImportCancelled);
        m_binding.errorReported(LongSessionMessage::of<&LongSessionL10n::fileImportCancelled>());
        m_fileImportState.emptyImportDiscarded(true);
    } else if (isFile) {
        m_screen.advancePhase(LongSessionPhaseEvent::emptyImportFailed);
        m_binding.errorReported(LongSessionMessage::of<&noTextRecognised>());
        m_fileImportState.emptyImportDiscarded(false);
    } else {
        m_screen.advancePhase(LongSessionPhaseEvent::emptyRecordingPutAway);
        m_binding.errorCleared();
    }
    m_engines.flushPartialText();
    m_engines.endPartialText();
    m_transcript.previewEnded();
    m_transcript.throughputCleared();
    (void)m_historyPaging.reloadAsked();
    m_binding.statusChanged();
}

} // namespace velmora
