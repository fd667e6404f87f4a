// Keeping a bound session consistent: its title as the user edits it, and
// the revision glossary a file transcription sets up before it starts.

#include "VelmoraTrovik/longsession/LongSessionFileImport.h"
#include "VelmoraTrovik/longsession/LongSessionBoundSession.h"
#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

#include "VelmoraBase/concurrency/LifetimeGuard.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QDir>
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

void LongSessionRoadCoordinator::showDefaultTitle(const QDateTime& date, LongSessionSessionOrigin origin)
{
    const AppLanguage lang = m_settings.appLanguage();
    const QString fileName = m_viewModel.selectedFileName().value_or(QString());
    QString fallback;
    if (origin == LongSessionSessionOrigin::live) {
        fallback = LongSessionL10n::defaultLiveTitle(lang, date);
    } else if (origin == LongSessionSessionOrigin::file && !fileName.isEmpty()) {
        const qsizetype dot = fileName.lastIndexOf(u'.');
        fallback = dot > 0 ? fileName.left(dot) : fileName;
    } else {
        fallback = LongSessionL10n::defaultNeutralSessionTitle(lang, date);
    }
    m_viewModel.setSessionTitle(fallback);
    TROVLOG_INFO(Trovlog::general(), "LongSession: title renamed titleLen=0 clearedToNil=true");
    (void)m_viewModel.requestHistoryCatalogLoad(m_viewModel.historyBaseDirectory());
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

void LongSessionRoadCoordinator::reportFailedRename()
{
    TROVLOG_ERROR(Trovlog::general(), "LongSession: title rename not saved");
    m_viewModel.setErrorMessage(LongSessionMessage::of<&LongSessionL10n::errSaveSessionTitle>());
}

QCoro::Task<bool> LongSessionRoadCoordinator::prepareTranscriptRevisionGlossary(
    LongSessionTranscriptStore store, LongSessionTranscriptStore::Manifest manifest)
{
    const QUuid generation = m_session.m_sessionGeneration;
    const CancellationToken token = m_fileImport->currentFileTranscriptionToken();
    QPointer<LongSessionRoadCoordinator> self(this);
    const TranscriptRevisionInput input = transcriptRevisionInput(store, manifest);
    if (!input.terms.isEmpty() && !input.legacy) {
        co_await prepareTranscriptRevisionResources();
        if (!self)
            co_return false;
    }
    const bool sameStore = m_session.m_transcriptStore
        && QDir::cleanPath(m_session.m_transcriptStore->directory()) == QDir::cleanPath(store.directory());
    if (token.isCancelled() || m_session.m_sessionGeneration != generation || !sameStore)
        co_return false;
    configureTranscriptRevisionGlossary(store, manifest, input);
    co_return true;
}

} // namespace velmora
