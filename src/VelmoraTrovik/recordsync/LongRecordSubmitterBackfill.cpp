#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveWrite.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordReconcile.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/notifications/NotificationCenter.h"

#include <QFileInfo>
#include <QScopeGuard>

namespace velmora {

// The start-up backfill: the sessions that have no record yet, handed over
// one by one, and the records it made again after their journal did not read.

int LongRecordSubmitter::enqueueMissingRecords(const QString& sessionsBaseDirectory, AppLanguage language,
    const QStringList& preferredLanguages, const CancellationToken& cancel)
{
    int queued = 0;
    // The first writes of the pass open the root, migrate it and read its
    // markers once between them, not once each.
    // The journals set aside are listed once for the pass too, not once for
    // every session without a journal: with every session of a first
    // backfill asking, the listing made the pass quadratic.
    std::set<QString> setAside = keysOfJournalsSetAside();
    {
        std::lock_guard guard(m_lock);
        m_backfillPass = std::make_shared<LongSessionRecordArchive::ArchivePass>();
        m_backfillSetAside = std::move(setAside);
    }
    const auto passEnds = qScopeGuard([this] {
        std::lock_guard guard(m_lock);
        m_backfillSessions.clear();
        m_backfillPass.reset();
        m_backfillSetAside.reset();
    });
    for (const QString& directory :
        LongSessionRecordArchive::sessionsWithoutRecords(sessionsBaseDirectory, m_env.records)) {
        if (cancel.isCancelled()) {
            TROVLOG_INFO(Trovlog::general(), "LongRecordSubmit: record backfill stopped after %d", queued);
            return queued;
        }
        // The session's journal did not read and was moved aside: the record
        // made now is made again from the session itself, and its card says so.
        bool rebuilt = false;
        auto handOver = [&]() -> Result<std::optional<Candidate>> {
            // Another road may have made or queued this record since the
            // listing, from a store as new as this one would read; a queued
            // leave also carries the editor's baseline, which this lacks.
            if (LongSessionRecordArchive::holdsRecordMapping(directory))
                return std::optional<Candidate>();
            Result<Context> context = Context::capture(m_env.records.roots);
            if (!context)
                return std::unexpected(context.error());
            {
                std::lock_guard guard(m_lock);
                const auto journal = read(key(directory));
                if (journal && journal->pending && journal->pending->content.context == *context)
                    return std::optional<Candidate>();
                rebuilt = hasJournalSetAside(key(directory));
                m_backfillSessions.insert(key(directory));
            }
            return enqueueSession({ .sessionDirectory = directory,
                .boundary = Boundary::sourceFinalized,
                .language = LongSessionRecordLanguage(language),
                .preferredLanguages = preferredLanguages,
                .context = std::move(*context) });
        };
        const auto candidate = m_handOffs.sync(std::move(handOver));
        if (!candidate) {
            TROVLOG_INFO(Trovlog::general(), "LongRecordSubmit: record backfill skipped session=%s error=%s",
                QFileInfo(directory).fileName(), safeErrorCategory(candidate.error()));
            continue;
        }
        if (!*candidate)
            continue;
        ++queued;
        // Each record is published before the next session is handed over:
        // the publications never fall behind the hand-offs, so a quit waits
        // for the one record under way, not for a queue of them. What
        // follows at start-up (the default sync's switch, the root's
        // availability) finds these records written.
        m_drains.drain();
        if (rebuilt)
            tellRebuilt(directory);
    }
    return queued;
}

void LongRecordSubmitter::tellRebuilt(const QString& sessionDirectory)
{
    const QString standardized = CanonicalPath::standardized(sessionDirectory);
    {
        std::lock_guard guard(m_lock);
        const auto journal = read(key(standardized));
        if (!journal || !journal->lastPublishedHash || m_rebuiltRecords.contains(standardized))
            return;
        m_rebuiltRecords.append(standardized);
    }
    TROVLOG_INFO(Trovlog::general(), "LongRecordSubmit: record rebuilt from its session after its journal did not read");
    if (m_env.recordRebuilt)
        m_env.recordRebuilt(standardized);
}

QStringList LongRecordSubmitter::rebuiltRecords() const
{
    std::lock_guard guard(m_lock);
    return m_rebuiltRecords;
}

LongRecordSubmitter::RecordRebuiltNotice LongRecordSubmitter::postingRecordRebuilds(NotificationCenter& center)
{
    return [&center](const QString& sessionDirectory) {
        center.post(recordRebuiltNotification(), { { QStringLiteral("sessionDirectory"), sessionDirectory } });
    };
}

} // namespace velmora
