// Keeping a bound session consistent: its title as the user edits it, and
// the record folder chosen while a session without a record yet records.

#include "VelmoraTrovik/longsession/LongSessionBoundSession.h"
#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

#include "VelmoraBase/concurrency/LifetimeGuard.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinatorOperations.h"
#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include <QPointer>

namespace velmora {

namespace {

constexpr qsizetype kMaximumTitleCharacters = 120;

} // namespace

void LongSessionRoadCoordinator::renameSession(const QString& title)
{
    if (!m_session.m_transcriptStore) {
        TROVLOG_ERROR(Trovlog::general(), "LongSession: rename ignored (no store)");
        return;
    }
    const LongSessionTranscriptStore store = *m_session.m_transcriptStore;
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(title);
    if (!trimmed.isEmpty()) {
        const QString cut = Graphemes::prefix(trimmed, kMaximumTitleCharacters);
        if (cut == m_viewModel.sessionTitle())
            return;
        // A title the store did not take is not shown as saved: the old one
        // stays and the failure is said.
        if (!store.updateDisplayTitle(cut, LongSessionDisplayTitleSource::user)) {
            reportFailedRename();
            return;
        }
        m_viewModel.setSessionTitle(cut);
        TROVLOG_INFO(Trovlog::general(), "LongSession: title renamed titleLen=%ld clearedToNil=false",
            qint64(TextMetrics::graphemeCount(cut)));
        (void)m_viewModel.requestHistoryCatalogLoad(m_viewModel.historyBaseDirectory());
        return;
    }

    // A cleared title: none is stored, and the screen shows the default of
    // the session's origin.
    const LongSessionSessionOrigin origin = m_viewModel.sessionOrigin();
    if (!store.updateDisplayTitle(std::nullopt,
            origin == LongSessionSessionOrigin::file ? LongSessionDisplayTitleSource::user
                                                     : LongSessionDisplayTitleSource::system)) {
        reportFailedRename();
        return;
    }
    const Result<LongSessionTranscriptStore::Manifest> manifest = store.load();
    showDefaultTitle(manifest ? manifest->startedAt : m_clock.wallNow(), origin);
}

QCoro::Task<> LongSessionRoadCoordinator::renameSessionAsync(QString title)
{
    if (!m_session.m_transcriptStore) {
        TROVLOG_ERROR(Trovlog::general(), "LongSession: rename ignored (no store)");
        co_return;
    }
    const LifetimeGuard<LongSessionRoadCoordinator> guard(this);
    const LongSessionTranscriptStore store = *m_session.m_transcriptStore;
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(title);
    const auto shownHere = [&] {
        return guard && m_session.m_transcriptStore
            && m_session.m_transcriptStore->directory() == store.directory();
    };
    if (!trimmed.isEmpty()) {
        const QString cut = Graphemes::prefix(trimmed, kMaximumTitleCharacters);
        if (cut == m_viewModel.sessionTitle())
            co_return;
        auto write = [store, cut] {
            return store.updateDisplayTitle(cut, LongSessionDisplayTitleSource::user).has_value();
        };
        const bool saved = co_await m_session.m_storeWriter->run(std::move(write));
        if (!shownHere())
            co_return;
        // A title the store did not take is not shown as saved: the old one
        // stays and the failure is said.
        if (!saved) {
            reportFailedRename();
            co_return;
        }
        m_viewModel.setSessionTitle(cut);
        TROVLOG_INFO(Trovlog::general(), "LongSession: title renamed titleLen=%ld clearedToNil=false",
            qint64(TextMetrics::graphemeCount(cut)));
        (void)m_viewModel.requestHistoryCatalogLoad(m_viewModel.historyBaseDirectory());
        co_return;
    }

    // A cleared title: none is stored, and the screen shows the default of
    // the session's origin.
    const LongSessionSessionOrigin origin = m_viewModel.sessionOrigin();
    const LongSessionDisplayTitleSource source = origin == LongSessionSessionOrigin::file
        ? LongSessionDisplayTitleSource::user
        : LongSessionDisplayTitleSource::system;
    // The session's start, none when the title was not cleared.
    auto clear = [store, source]() -> std::optional<std::optional<QDateTime>> {
        if (!store.updateDisplayTitle(std::nullopt, source))
            return std::nullopt;
        const Result<LongSessionTranscriptStore::Manifest> manifest = store.load();
        return manifest ? std::optional(manifest->startedAt) : std::optional<QDateTime>();
    };
    const std::optional<std::optional<QDateTime>> cleared
        = co_await m_session.m_storeWriter->run(std::move(clear));
    if (!shownHere())
        co_return;
    if (!cleared) {
        reportFailedRename();
        co_return;
    }
    showDefaultTitle(cleared->value_or(m_clock.wallNow()), origin);
}

void LongSessionRoadCoordinator::updatePendingRecordFolder(const QString& name)
{
    if (!m_viewModel.isLiveActive() || !m_session.m_transcriptStore)
        return;
    const LongSessionTranscriptStore& store = *m_session.m_transcriptStore;
    const QString folder = m_operations.historyFolderName ? m_operations.historyFolderName(store.directory())
                                                          : LongSessionRecordArchive::untrackedFolderMarker();
    if (folder != LongSessionRecordArchive::untrackedFolderMarker())
        return;
    // Read as it stands on disk: a pending folder choice repairs nothing.
    const auto saved = [&]() -> bool {
        const auto bytes = PosixFile::readFile(store.manifestURL());
        if (!bytes)
            return false;
        auto manifest = LongSessionTranscriptStore::Manifest::decode(*bytes);
        if (!manifest)
            return false;
        manifest->recordFolderName = name;
        return store.writeManifest(*manifest).has_value();
    };
    if (!saved())
        TROVLOG_ERROR(Trovlog::general, "LongSession: unable to save pending record folder");
}

} // namespace velmora
