// A bound session's title as the user edits it, written by the session's
// store writer; the screen follows only while the session is still the one
// shown.

#include "VelmoraTrovik/longsession/LongSessionSessionHousekeeping.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/concurrency/LifetimeGuard.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionDisplayTitleSource.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QPointer>

namespace velmora {

QCoro::Task<> LongSessionSessionHousekeeping::renameSessionAsync(QString title)
{
    if (!m_session.transcriptStore()) {
        TROVLOG_ERROR(Trovlog::general(), "LongSession: rename ignored (no store)");
        co_return;
    }
    const LifetimeGuard<LongSessionSessionHousekeeping> guard(this);
    const LongSessionTranscriptStore store = *m_session.transcriptStore();
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(title);
    const auto shownHere = [&] {
        return guard && m_session.transcriptStore()
            && m_session.transcriptStore()->directory() == store.directory();
    };
    if (!trimmed.isEmpty()) {
        const QString cut = Graphemes::prefix(trimmed, kMaximumTitleCharacters);
        if (cut == m_screen.sessionTitle())
            co_return;
        auto write = [store, cut] {
            return store.updateDisplayTitle(cut, LongSessionDisplayTitleSource::user).has_value();
        };
        const bool saved = co_await m_storeWriter.run(std::move(write));
        if (!shownHere())
            co_return;
        // A title the store did not take is not shown as saved: the old one
        // stays and the failure is said.
        if (!saved) {
            reportFailedRename();
            co_return;
        }
        m_transcript.titleShown(cut);
        TROVLOG_INFO(Trovlog::general(), "LongSession: title renamed titleLen=%ld clearedToNil=false",
            qint64(TextMetrics::graphemeCount(cut)));
        (void)m_historyPaging.reloadAsked();
        co_return;
    }

    // A cleared title: none is stored, and the screen shows the default of
    // the session's origin.
    const LongSessionSessionOrigin origin = m_screen.sessionOrigin();
    const LongSessionDisplayTitleSource source = origin == LongSessionSessionOrigin::file
        ? LongSessionDisplayTitleSource::user
        : LongSessionDisplayTitleSource::system;
    // The session's start, none when the title was not cleared.
    auto clear = [store, source] { return clearStoredTitle(store, source); };
    const std::optional<std::optional<QDateTime>> cleared
        = co_await m_storeWriter.run(std::move(clear));
    if (!shownHere())
        co_return;
    if (!cleared) {
        reportFailedRename();
        co_return;
    }
    showDefaultTitle(cleared->value_or(m_clock.wallNow()), origin);
}

} // namespace velmora
