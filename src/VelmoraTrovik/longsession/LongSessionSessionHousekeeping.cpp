// A bound session's title as the user edits it, written to its store on
// the main thread.

#include "VelmoraTrovik/longsession/LongSessionSessionHousekeeping.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

namespace velmora {

LongSessionSessionHousekeeping::LongSessionSessionHousekeeping(LongSessionSessionBinding& session,
    LongSessionStoreWriter& storeWriter, LongSessionSessionModel& screen,
    LongSessionHistoryPaging& historyPaging, LongSessionTranscript& transcript, const AppSettings& settings,
    Clock& clock, const HistoryFolderName& historyFolderName)
    : m_session(session)
    , m_storeWriter(storeWriter)
    , m_screen(screen)
    , m_historyPaging(historyPaging)
    , m_transcript(transcript)
    , m_settings(settings)
    , m_clock(clock)
    , m_historyFolderName(historyFolderName)
{
}

LongSessionSessionHousekeeping::~LongSessionSessionHousekeeping() = default;

// Trims the title first, which picks the path: text left over is cut and stored as the user's
// title, while an empty or whitespace-only title clears the stored one. On both paths the store is
// written before the screen changes, and a refused write ends in reportFailedRename.
void LongSessionSessionHousekeeping::renameSession(const QString& title)
{
    if (!m_session.transcriptStore()) {
        TROVLOG_ERROR(Trovlog::general(), "LongSession: rename ignored (no store)");
        return;
    }
    const LongSessionTranscriptStore store = *m_session.transcriptStore();
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(title);
    if (!trimmed.isEmpty()) {
        // The limit counts graphemes, so a combined character is not split. The comparison comes
        // after trimming and cutting: with "Plan" on screen, entering " Plan " returns without a
        // write or a history reload.
        const QString cut = Graphemes::prefix(trimmed, kMaximumTitleCharacters);
        if (cut == m_screen.sessionTitle())
            return;
        // A title the store did not take is not shown as saved: the old one
        // stays and the failure is said.
        if (!store.updateDisplayTitle(cut, LongSessionDisplayTitleSource::user)) {
            reportFailedRename();
            return;
        }
        m_transcript.titleShown(cut);
        TROVLOG_INFO(Trovlog::general(), "LongSession: title renamed titleLen=%ld clearedToNil=false",
            qint64(TextMetrics::graphemeCount(cut)));
        (void)m_historyPaging.reloadAsked();
        return;
    }

    // A cleared title: none is stored, and the screen shows the default of
    // the session's origin.
    const LongSessionSessionOrigin origin = m_screen.sessionOrigin();
    // Clearing also records a source: user for a file session, system for any other origin.
    if (!store.updateDisplayTitle(std::nullopt,
            origin == LongSessionSessionOrigin::file ? LongSessionDisplayTitleSource::user
                                                     : LongSessionDisplayTitleSource::system)) {
        reportFailedRename();
        return;
    }
    // The title is already cleared here, so a failed load is not reported as a failed rename; the
    // default title is then built from the current time instead of the session's start.
    const Result<LongSessionTranscriptStore::Manifest> manifest = store.load();
    showDefaultTitle(manifest ? manifest->startedAt : m_clock.wallNow(), origin);
}

// The two optional levels tell three results apart: outer empty when the store refused the update,
// inner empty when the title was cleared but the manifest did not load, and a date when both
// worked. Callers must test the outer level before the inner one.
std::optional<std::optional<QDateTime>> LongSessionSessionHousekeeping::clearStoredTitle(
    const LongSessionTranscriptStore& store, LongSessionDisplayTitleSource source)
{
    if (!store.updateDisplayTitle(std::nullopt, source))
        return std::nullopt;
    const Result<LongSessionTranscriptStore::Manifest> manifest = store.load();
    // An empty inner value still fills the outer one, so a failed load is not mistaken for the
    // refusal returned above.
    return manifest ? std::optional(manifest->startedAt) : std::optional<QDateTime>();
}

} // namespace velmora
