/*
 * Builds the state owners over one session model and passes shared happenings on to them. Each
 * owner writes its own slice and announces through the same announcer, so a happening that touches
 * several slices is told here, in a fixed order.
 */
#include "VelmoraTrovik/longsession/LongSessionSessionOwners.h"

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraTrovik/longsession/LongSessionSessionSlices.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

namespace velmora {

namespace {

// Handed to LongSessionMessage as a function, not as finished text, so the language is an argument
// and not fixed where the error is reported.
QString noTextRecognised(AppLanguage lang)
{
    return localizedLiteral(lang, "识别失败：没有识别到文字，本次转写未保留。",
        "辨識失敗：沒有辨識到文字，本次轉寫未保留。",
        "Recognition failed: no text was recognized; this transcription was not kept.");
}

} // namespace

// The announcer must stay the first member declared: members are built in declaration order, and
// each owner's constructor takes it.
LongSessionSessionOwners::LongSessionSessionOwners(const LongSessionOwnerKey& key, LongSessionSessionModel& model)
    : m_changes(model.announcer(key))
    , m_binding(key, model.slices(key).binding, m_changes)
    , m_transcript(key, model.slices(key).transcript, m_changes)
    , m_insights(key, model.slices(key).insights, m_changes)
    , m_structure(key, model.slices(key).structure, m_changes)
    , m_fileImport(key, model.slices(key).fileImport, m_changes)
    , m_history(key, model.slices(key).history, m_changes)
{
}

void LongSessionSessionOwners::sessionForgotten()
{
    // Held until the function returns, so the calls below fall into one batch; the history is not
    // told.
    const LongSessionSessionModel::ChangeBatch change = m_changes.batch();
    m_binding.continuationTimeDropped();
    m_transcript.sessionForgotten();
    m_insights.sessionForgotten();
    m_structure.sessionForgotten();
    m_fileImport.sessionForgotten();
}

void LongSessionSessionOwners::emptySessionDiscarded(bool isFile, bool cancelled)
{
    if (isFile && cancelled) {
        m_binding.errorReported(LongSessionMessage::of<&LongSessionL10n::fileImportCancelled>());
        m_fileImport.emptyImportDiscarded(true);
    } else if (isFile) {
        m_binding.errorReported(LongSessionMessage::of<&noTextRecognised>());
        m_fileImport.emptyImportDiscarded(false);
    } else {
        // A live session lands here whatever `cancelled` says; the flag only chooses between the
        // two file outcomes.
        m_binding.errorCleared();
    }
    m_transcript.previewEnded();
    m_transcript.throughputCleared();
    (void)m_history.reloadAsked();
    m_binding.statusChanged();
}

} // namespace velmora
