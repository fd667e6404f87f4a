// What the restore of an incomplete post-meeting analysis reads from the
// session: the run record of a partial outcome, the stored title, the
// pending cloud personal run, and which recovered items' evidence still
// holds in the transcript.

#include "VelmoraTrovik/longsession/LongSessionFinalInsights.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRun.h"
#include "VelmoraTrovik/sessions/store/InsightPublishability.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

namespace velmora {

// Gathers the facts for a partial outcome without ever failing: when loadAnalysisRun finds no run,
// the result is zero completed windows, a null error text and the default provider message. A
// caller therefore cannot tell an unloadable record from a run that completed no window.
LongSessionFinalInsights::PartialRunFacts LongSessionFinalInsights::partialRunFacts(
    const QString& directory, const QUuid& runID) const
{
    PartialRunFacts facts;
    const std::optional<LongSessionAnalysisRun> run = loadAnalysisRun(directory, runID);
    facts.completed = run ? run->completedWindowIDs.size() : 0;
    facts.runError = run && run->error ? TextTrimming::trimmedWhitespacesAndNewlines(*run->error) : QString();
    if (run)
        facts.providerErrorMessage = run->providerErrorMessage;
    return facts;
}

QCoro::Task<std::optional<QString>> LongSessionFinalInsights::storedDisplayTitle(QString directory) const
{
    // The lambda owns its store and captures no this, so the read does not depend on this object
    // once it is handed to the writer.
    auto read
        = [store = LongSessionTranscriptStore(directory, m_storeEnvironment)]() -> std::optional<QString> {
        // A manifest that fails to load and a manifest without a title both end as no title; the
        // load error is not passed on.
        if (const auto manifest = store.load(); manifest && manifest->displayTitle)
            return *manifest->displayTitle;
        return std::nullopt;
    };
    co_return co_await m_storeWriter.run(std::move(read));
}

std::optional<LongSessionFinalInsights::PendingCloudRunFailure>
LongSessionFinalInsights::pendingCloudPersonalRunFailure(const QString& sessionDirectory, const QString& rawText) const
{
    // A pending run counts only while it differs from the active one. With pending P and no active
    // run the two optionals differ and the check goes on; with P in both places nothing is
    // returned.
    if (const auto manifest = LongSessionTranscriptStore(sessionDirectory, m_storeEnvironment).load();
        manifest && manifest->pendingAnalysisRunID
        && manifest->pendingAnalysisRunID != manifest->activeAnalysisRunID) {
        const std::optional<LongSessionAnalysisRun> run
            = loadAnalysisRun(sessionDirectory, *manifest->pendingAnalysisRunID);
        // The record must match on kind, provider group, session and the digest of rawText, so a
        // run made over another text is not reported. A completed run falls through to no failure,
        // while one still marked running is included.
        if (run && run->kind == LongSessionAnalysisRunKind::postPersonal
            && run->providerGroup == QLatin1String("cloud") && run->sessionID == manifest->sessionID
            && run->sourceRevisionSHA256 == LongSessionStableSHA256::hexDigest(rawText)
            && (run->status == LongSessionAnalysisRunStatus::running
                || run->status == LongSessionAnalysisRunStatus::partial
                || run->status == LongSessionAnalysisRunStatus::failed)) {
            return PendingCloudRunFailure { run->providerErrorMessage };
        }
    }
    return std::nullopt;
}

QList<LongSessionInsightItem> LongSessionFinalInsights::evidenceBacked(
    const QList<LongSessionInsightItem>& items, const QString& rawText)
{
    QList<LongSessionInsightItem> kept;
    // The order of the input is kept, and each item is judged on its own against rawText. An empty
    // input, or one where no item passes, gives an empty list.
    for (const LongSessionInsightItem& item : items) {
        if (LongSessionInsightService::isPublishableInsightItem(item, rawText))
            kept.push_back(item);
    }
    return kept;
}

} // namespace velmora
