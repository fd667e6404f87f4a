/*
 * Gives the museum backfill tests one fixture in which the service runs over a store in a private
 * home and a scripted analysis. A test builds a MuseumSource, either free-standing or backed by a
 * written session folder, wraps it in a request and passes it to the service. The coroutine
 * results are waited for inside the helpers, so test bodies stay synchronous. Saved insights are
 * then read back from the same store the service was given.
 */
#pragma once

#include "VelmoraTrovik/longsessionflow/ScriptedPostMeetingAnalysis.h"
#include "VelmoraTrovik/museumstore/MuseumStoreTestSupport.h"

#include "VelmoraTrovik/museum/backfill/MuseumInsightBackfillService.h"
#include "VelmoraTrovik/museum/store/DiziRedizoStore.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunTable.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/notifications/NotificationCenter.h"

#include <QCoro/QCoroTask>
#include <QUrl>

namespace velmora::test {

// An insight item of the activated state that cites `quote`.
inline LongSessionInsightItem anchoredItem(const QString& point, const QString& quote, qint64 start)
{
    LongSessionInsightItem item;
    item.seq = 1;
    item.point = point;
    item.detail = QStringLiteral("Why it matters.");
    item.createdAt = utc(2026, 3, 1, 10);
    item.startChar = start;
    // The end is exclusive and counts UTF-16 units: the quote "beta" at 14 ends at 18. The start
    // is taken as given and not checked against a text.
    item.endChar = start + quote.size();
    item.sourceQuote = quote;
    item.evidencePolicy = LongSessionInsightEvidencePolicy::postMeetingSourceUnitsV1;
    item.sourceAnchors = QList<LongSessionInsightSourceAnchor> { { start, start + quote.size(), quote } };
    return item;
}

// The museum store over a private home, the real long-session store, a
// scripted post-meeting analysis and the backfill service over all of them.
class MuseumBackfillTest : public MuseumStoreTest {
protected:
    QString derivedRoot() const { return museumFolder() + QStringLiteral("/DerivedSessions"); }

    // A record with no session folder of its own.
    static MuseumSource isolatedSource(const QString& id, const QString& text,
        const QString& title = QStringLiteral("Notes"), const QString& folder = QStringLiteral("Ideas"))
    {
        MuseumSource source;
        source.id = id;
        source.title = title;
        source.text = text;
        source.date = utc(2026, 2, 1, 8);
        source.folder = folder;
        return source;
    }

    // A record of a session written by the real transcript store.
    MuseumSource managedSource(const QString& text)
    {
        const QString directory = writeSession(text);
        // The record id is the session folder's name, which ties the record to its session.
        MuseumSource source = isolatedSource(QFileInfo(directory).fileName(), text);
        source.sessionDirectory = QUrl::fromLocalFile(directory);
        return source;
    }

    Result<MuseumStore::DerivedRecordInsights> extract(
        MuseumInsightBackfillService::Request request, CancellationToken cancel = {})
    {
        // waitFor runs an event loop until the task ends, so completions delivered to this thread
        // can still arrive.
        return QCoro::waitFor(service.extractAndSave(std::move(request), settings, cancel));
    }

    MuseumInsightBackfillService::Request requestFor(const MuseumSource& source)
    {
        MuseumInsightBackfillService::Request request;
        request.source = source;
        return request;
    }

    MuseumStore::DerivedInsightsMap derivedMap()
    {
        return QCoro::waitFor(store.snapshotDerivedInsightsMap());
    }

    DiziRedizoStore store { setup() };
    LongSessionAnalysisRunTable runTable { [] { return AppLanguage::en; } };
    ScriptedPostMeetingAnalysis analysis { sessionEnvironment };
    NotificationCenter notifications;
    AppSettings settings { defaults };
    // Members are built in declaration order, so the service stays last: its dependencies name the
    // store, analysis, run table and notification center above. The pipeline callback hands out a
    // null pointer.
    MuseumInsightBackfillService service { MuseumInsightBackfillService::Dependencies { store, analysis,
        runTable, [] { return std::shared_ptr<StructurePipeline>(); },
        MuseumDerivedInsightMigration::Environment { sessionEnvironment, base() }, files, clock,
        &notifications } };
};

} // namespace velmora::test
