/*
 * Builds the storage summary by walking the listed sessions and adding up the stored runs of each
 * one's directory; a session without runs still gets an entry, with zero counts.
 */
#include "VelmoraTrovik/sessions/analysis/LongSessionAnalysisStorageSummary.h"

#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"

namespace velmora {

LongSessionAnalysisStorageSummary LongSessionAnalysisStorageSummary::summarize(
    const QList<SessionListing>& sessions, LongSessionAnalysisRunTable& table)
{
    static constexpr QStringView localPrefix = u"local:";
    LongSessionAnalysisStorageSummary summary;
    for (const SessionListing& listing : sessions) {
        Session session;
        session.id = listing.id;
        session.directory = listing.directory;
        session.title = listing.title;
        session.startedAt = listing.startedAt;
        const LongSessionAnalysisRepository repository(table, listing.directory);
        for (const LongSessionAnalysisRunTable::StoredRun& run : repository.storedRuns()) {
            session.bytes += run.artifactBytes;
            ++session.runCount;
            // A run in group "local:m1" counts under "m1". A group of neither form raises only
            // `runCount`, so the cloud and local counts can add up to less than it.
            if (run.providerGroup == u"cloud")
                ++session.cloudRunCount;
            else if (run.providerGroup.startsWith(localPrefix))
                ++session.localRunCounts[run.providerGroup.mid(localPrefix.size())];
            // One active run is enough, and later finished runs do not clear the flag.
            if (isActive(run.status))
                session.isRunning = true;
        }
        summary.totalBytes += session.bytes;
        summary.totalRunCount += session.runCount;
        summary.sessions.append(std::move(session));
    }
    return summary;
}

} // namespace velmora
