// The record folder chosen while a session without a record yet records,
// kept in its manifest for the record the session gets when it ends. The
// manifest is read and written by the store's writer, after the segment
// records asked for before it, inside the store's transaction.

#include "VelmoraTrovik/longsession/LongSessionSessionHousekeeping.h"

#include "VelmoraBase/concurrency/LifetimeGuard.h"
#include "VelmoraBase/concurrency/OrderedMutex.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include <mutex>

namespace velmora {

namespace {

// What the writer did with a pending folder choice.
enum class PendingFolderWrite { skipped, saved, failed };

} // namespace

QCoro::Task<> LongSessionSessionHousekeeping::updatePendingRecordFolder(QString name)
{
    if (!m_screen.isLiveActive() || !m_session.transcriptStore())
        co_return;
    const LifetimeGuard<LongSessionSessionHousekeeping> guard(this);
    const QUuid generation = m_session.boundSessionGeneration();
    const LongSessionTranscriptStore store = *m_session.transcriptStore();
    // A failure is said only of the session still bound.
    const auto stillBound = [&] {
        return guard && m_session.boundSessionGeneration() == generation && m_session.transcriptStore()
            && m_session.transcriptStore()->directory() == store.directory();
    };
    auto save = [store, folderOf = m_historyFolderName, name] {
        const QString folder
            = folderOf ? folderOf(store.directory()) : LongSessionRecordArchive::untrackedFolderMarker();
        // A session with a record is filed by the record archive.
        if (folder != LongSessionRecordArchive::untrackedFolderMarker())
            return PendingFolderWrite::skipped;
        // Read and written inside the store's transaction, so that no other
        // write of the manifest (the session's close on another thread among
        // them) is lost to this one or runs into its staging file. Read as it
        // stands on disk: a pending folder choice repairs nothing.
        std::lock_guard transaction(LongSessionTranscriptStore::continuationTransactionLock());
        auto manifest = store.readManifest();
        if (!manifest)
            return PendingFolderWrite::failed;
        manifest->recordFolderName = name;
        return store.writeManifest(*manifest) ? PendingFolderWrite::saved : PendingFolderWrite::failed;
    };
    const PendingFolderWrite written = co_await m_storeWriter.run(std::move(save));
    if (!stillBound())
        co_return;
    if (written == PendingFolderWrite::failed)
        TROVLOG_ERROR(Trovlog::general, "LongSession: unable to save pending record folder");
}

} // namespace velmora
