// The notes' set-up and the silent removal of a manual note that was left
// empty: the bound note and the editor's draft are both blank, and the store
// removes the folder through its claim. Making a note is in
// LongSessionManualNotesCreate.cpp, continuing a finished record in
// LongSessionManualNotesContinuation.cpp.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionManualNotes.h"

#include "VelmoraTrovik/longsession/LongSessionOwnerFanOut.h"
#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/concurrency/LifetimeGuard.h"
#include "VelmoraBase/concurrency/OrderedMutex.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryListPresence.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionNewLiveDirectory.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionStoredSessionsContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <mutex>

namespace velmora {

namespace {

using Store = LongSessionTranscriptStore;

} // namespace

LongSessionManualNotes::LongSessionManualNotes(LongSessionSessionModel& sessionModel,
    LongSessionManualNotesOwners owners, const LongSessionStoredSessionsContext& context,
    std::function<void(LongSessionHistoryListOnDiscard)> sessionDiscarded, LongSessionLiveSegments& segments,
    LongSessionEngines& engines, LongSessionStoreWriter& storeWriter,
    AppSettings& settings, const LongSessionStoreEnvironment& storeEnvironment, Clock& clock,
    std::shared_ptr<LongSessionNewSessionStore> newSessionStore,
    std::function<void()> cancelHistoricalSessionOpen, std::function<AppLanguage()> language)
    : m_sessionModel(sessionModel)
    , m_owners(owners.all)
    , m_historyPaging(owners.history)
    , m_transcript(owners.transcript)
    , m_insightsState(owners.insights)
    , m_fileImport(owners.fileImport)
    , m_context(context)
    , m_sessionDiscarded(std::move(sessionDiscarded))
    , m_settings(settings)
    , m_storeEnvironment(storeEnvironment)
    , m_clock(clock)
    , m_storeWriter(storeWriter)
    , m_segments(segments)
    , m_engines(engines)
    , m_newSessionStore(std::move(newSessionStore))
    , m_cancelHistoricalSessionOpen(std::move(cancelHistoricalSessionOpen))
    , m_language(std::move(language))
    , m_binding(owners.binding)
{
}

LongSessionManualNotes::~LongSessionManualNotes() = default;

AppLanguage LongSessionManualNotes::appLanguage() const
{
    return m_language();
}

std::optional<LongSessionTranscriptStore> LongSessionManualNotes::discardableManualNote(
    const std::optional<QString>& expectedDirectory, const QString& currentDraft) const
{
    if (!canCreateManualNote() || !m_sessionModel.sessionBound() || !m_sessionModel.isManualNote())
        return std::nullopt;
    if (!TextTrimming::isBlank(currentDraft) || !TextTrimming::isBlank(m_sessionModel.rawText()))
        return std::nullopt;
    if (m_segments.hasPendingLiveSegmentPersists() || !m_binding.transcriptStore() || !expectedDirectory)
        return std::nullopt;
    if (!m_sessionModel.isActiveSessionDirectory(m_binding.transcriptStore()->directory()))
        return std::nullopt;
    if (CanonicalPath::resolved(*expectedDirectory)
        != CanonicalPath::resolved(m_binding.transcriptStore()->directory()))
        return std::nullopt;
    return *m_binding.transcriptStore();
}

bool LongSessionManualNotes::finishManualNoteDiscard(const Store& store, const Result<bool>& discarded)
{
    if (!discarded) {
        TROVLOG_ERROR(Trovlog::session(), "LongSession: empty note cleanup failed: %s",
            discarded.error().message(appLanguage()));
        return false;
    }
    if (!*discarded)
        return false;
    // Gone from disk: the screen forgets it unless it shows another session
    // by now.
    if (m_binding.transcriptStore() && m_binding.transcriptStore()->directory() == store.directory()) {
        m_binding.earlierWorkSuperseded();
        m_engines.forgetPartialRequest();
        m_binding.sessionStoreLetGo();
        m_segments.dropPendingLiveSegmentPersists();
        m_binding.newLiveDirectoryForgotten();
        m_sessionDiscarded(LongSessionHistoryListOnDiscard::close);
    }
    m_historyPaging.reloadAsked();
    m_binding.statusChanged();
    return true;
}

bool LongSessionManualNotes::discardEmptyManualNoteIfNeeded(
    const std::optional<QString>& expectedDirectory, const QString& currentDraft)
{
    const std::optional<Store> store = discardableManualNote(expectedDirectory, currentDraft);
    if (!store)
        return false;
    // The store judges the note on disk and removes it through its claim.
    return finishManualNoteDiscard(*store, store->discardEmptyManualNoteIfNeeded());
}

QCoro::Task<bool> LongSessionManualNotes::discardEmptyManualNoteIfNeededAsync(
    std::optional<QString> expectedDirectory, QString currentDraft,
    std::shared_ptr<const std::atomic<bool>> keysTyped)
{
    const std::optional<Store> store = discardableManualNote(expectedDirectory, currentDraft);
    if (!store)
        co_return false;
    const LifetimeGuard<LongSessionManualNotes> guard(this);
    const auto typed = [keysTyped] { return keysTyped && keysTyped->load(); };
    // The manifest as it was is what a note typed into too late is made
    // again from.
    struct Removal {
        Result<bool> discarded;
        std::optional<Store::Manifest> manifest;
    };
    auto discard = [store = *store, typed] {
        const Result<Store::Manifest> manifest = store.readManifest();
        return Removal { store.discardEmptyManualNoteIfNeeded(typed),
            manifest ? std::optional(*manifest) : std::nullopt };
    };
    const Removal removal = co_await m_storeWriter.run(std::move(discard));
    if (!guard)
        co_return false;
    if (removal.discarded && *removal.discarded && typed() && removal.manifest) {
        // The keys came after the store's last look: the note is made again
        // in its folder and stays bound, and the leave's next round saves
        // them. Made again or not, the screen keeps it: a save that fails
        // then says so, with the keys still in the editor.
        // Its manifest as it was, a title the person gave it included.
        const Store::Manifest& was = *removal.manifest;
        // Made and written back inside the store's transaction, so that no
        // other write of the manifest comes between the two or is undone by
        // the second.
        auto remake = [store = *store, was]() -> Result<void> {
            std::lock_guard transaction(Store::continuationTransactionLock());
            const Result<Store::Manifest> made = store.createManualNote(
                was.startedAt, was.recordFolderName, was.displayTitle.value_or(QString()));
            if (!made)
                return std::unexpected(made.error());
            return store.writeManifest(was);
        };
        const Result<void> remade = co_await m_storeWriter.run(std::move(remake));
        if (guard && !remade)
            TROVLOG_ERROR(Trovlog::session(),
                "LongSession: a note typed into while it was removed was not made again: %s",
                remade.error().message(appLanguage()));
        co_return false;
    }
    co_return finishManualNoteDiscard(*store, removal.discarded);
}

} // namespace velmora
