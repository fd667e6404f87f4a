/*
 * Moves insights from the museum store into the manifests of the sessions they belong to.
 * migrateIfNeeded takes a snapshot of the store and passes it to a worker, where migrateEntries
 * picks the eligible sessions, persistToSession rewrites each manifest and publishArchive hands
 * the result on. The ids of finished sessions then come back, and their entries are removed from
 * the store only after the manifests are written. A stop in between therefore leaves an entry in
 * both places, never in neither.
 */
#include "VelmoraTrovik/museum/backfill/MuseumDerivedInsightMigration.h"

#include "VelmoraTrovik/museum/store/DiziRedizoStore.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordNaming.h"
#include "VelmoraTrovik/sessions/store/InsightPublishability.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightKind.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/log/LogFormat.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/GraphemeIndex.h"
#include "VelmoraBase/text/Graphemes.h"

#include <QDir>
#include <QFileInfo>

#include <set>

namespace velmora {

namespace {

using Entry = MuseumStore::DerivedRecordInsights;
using Manifest = LongSessionTranscriptStore::Manifest;

bool isBlank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

// The anchors of a viewpoint's quotes: each found as written, else trimmed;
// missing quotes dropped, repeated anchors kept once.
QList<LongSessionInsightSourceAnchor> anchorsFor(const QStringList& quotes, const GraphemeIndex& text)
{
    QList<LongSessionInsightSourceAnchor> anchors;
    // An anchor is a repeat only if start, end and text all agree. For a text with " plan" at 4,
    // the quotes " plan" and "plan" give the keys "4:9: plan" and "5:9:plan", so both stay.
    std::set<QString> keys;
    for (const QString& quote : quotes) {
        const QString trimmed = quote.trimmed();
        if (trimmed.isEmpty())
            continue;
        QString found = quote;
        std::optional<GraphemeIndex::Range> range = text.find(quote);
        if (!range) {
            found = trimmed;
            range = text.find(trimmed);
        }
        if (!range)
            continue;
        const qint64 start = range->start;
        // The length is that of the text actually found, which may be the trimmed quote, and the
        // end is exclusive: three characters found at 10 give 10 to 13.
        const qint64 end = start + GraphemeIndex(found).count();
        const QString key = QString::number(start) + u':' + QString::number(end) + u':' + found;
        if (keys.insert(key).second)
            anchors.push_back({ start, end, found });
    }
    return anchors;
}

// Gives separate details when the text has several non-blank lines, or one line above the
// threshold; otherwise nothing, also for an empty detail. "A", a blank line and "B" give two
// details. A single line of 1200 characters gives none, one of 1201 gives one.
std::optional<QList<LongSessionFinalNoteDetail>> finalDetailsFor(
    const QString& detail, const QList<LongSessionInsightSourceAnchor>& anchors)
{
    QStringList lines;
    for (const QString& line : detail.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.push_back(trimmed);
    }
    const bool split = lines.size() > 1
        || (lines.size() == 1
            && Graphemes::count(detail) > MuseumDerivedInsightMigration::kLongDetailThreshold);
    if (!split)
        return std::nullopt;
    QList<LongSessionFinalNoteDetail> details;
    // The quotes aren't matched to single lines, so each line carries the full anchor list of its
    // insight.
    for (const QString& line : lines)
        details.push_back({ line, anchors });
    return details;
}

} // namespace

// Tries each insight first with its quotes as evidence, then as a plain item, and drops it if
// neither form is publishable. The accepted items become the final ones, while the items and
// rolling progress of an existing state are carried over untouched.
LongSessionInsightState MuseumDerivedInsightMigration::makeInsightState(const Entry& entry,
    const QString& rawText, bool isManualNote, const std::optional<LongSessionInsightState>& existing)
{
    // A manual note is personal even when the entry says "meeting".
    const LongSessionPromptPurpose purpose = !isManualNote && entry.purpose == u"meeting"
        ? LongSessionPromptPurpose::meeting
        : LongSessionPromptPurpose::personal;
    const GraphemeIndex text(rawText);
    QList<LongSessionInsightItem> accepted;
    for (const MuseumReadingInsight& insight : entry.insights) {
        const QString point = insight.point.trimmed();
        const QString detail = insight.detail.trimmed();
        if (point.isEmpty())
            continue;
        LongSessionInsightItem item;
        // Numbered by what has been accepted so far, so a dropped insight leaves no gap: if the
        // second of three is dropped, the third gets 2.
        item.seq = accepted.size() + 1;
        item.point = point;
        item.detail = detail;
        item.createdAt = entry.updatedAt;
        item.revised = false;
        // A kind that is absent or not recognised falls back to discussion.
        item.kind = longSessionInsightKindFromString(insight.kind.value_or(QString()))
                        .value_or(LongSessionInsightKind::discussion);
        item.personalPlacement = insight.placement;
        item.isMeetingTopicPlaceholder = false;

        std::optional<LongSessionInsightItem> candidate;
        const QList<LongSessionInsightSourceAnchor> anchors = anchorsFor(insight.quotes, text);
        if (!anchors.isEmpty()) {
            LongSessionInsightItem anchored = item;
            // The item's own range is that of the first quote that was found, in the order of the
            // quotes, which need not be the earliest place in the text.
            anchored.startChar = anchors.front().startChar;
            anchored.endChar = anchors.front().endChar;
            anchored.sourceQuote = anchors.front().quote;
            anchored.evidencePolicy = LongSessionInsightEvidencePolicy::postMeetingSourceUnitsV1;
            anchored.sourceAnchors = anchors;
            anchored.finalDetails = finalDetailsFor(detail, anchors);
            if (LongSessionInsightService::isPublishableInsightItem(anchored, text))
                candidate = std::move(anchored);
        }
        // Reached when no quote was found, or when the anchored form was turned down. The copy
        // starts again from the bare item, so no anchors, source quote or split details leak into
        // it.
        if (!candidate) {
            LongSessionInsightItem plain = item;
            plain.startChar = 0;
            plain.endChar = 0;
            plain.evidencePolicy = LongSessionInsightEvidencePolicy::userAuthoredRecordV1;
            if (LongSessionInsightService::isPublishableInsightItem(plain, text))
                candidate = std::move(plain);
        }
        if (candidate)
            accepted.push_back(std::move(*candidate));
    }

    LongSessionInsightState state;
    state.version = 3;
    state.enabled = existing ? existing->enabled : true;
    state.phase = QStringLiteral("completed");
    state.items = existing ? existing->items : QList<LongSessionInsightItem>();
    // A blank overview sets neither the summary nor the overview state, and an existing summary
    // isn't carried over.
    if (!isBlank(entry.overview)) {
        state.summary = entry.overview->trimmed();
        LongSessionOverviewState overview;
        overview.status = LongSessionOverviewState::Status::completed;
        overview.completedBatchCount = 0;
        overview.totalBatchCount = 0;
        state.overview = overview;
    }
    state.rollingProgress = existing ? existing->rollingProgress : std::nullopt;
    const qint64 characters = text.count();
    // An earlier count is capped at the present length of the text: 500 digested characters with
    // 300 left give 300. Without an existing state the whole text counts as digested.
    state.digestedCharCount = existing ? std::min(characters, existing->digestedCharCount) : characters;
    state.updatedAt = entry.updatedAt;
    // Set even when nothing was accepted, because persistToSession dereferences the list without
    // checking for its presence.
    state.finalItems = std::move(accepted);
    state.finalNotesGenerated = true;
    state.promptPurpose = purpose;
    state.promptPurposeSelectedByUser = true;
    return state;
}

bool MuseumDerivedInsightMigration::entryMatchesRaw(const Entry& entry, const QString& rawText)
{
    // The forms are tried from the text as it stands to the most altered one. For "a\r\nb\r\n"
    // they are that text, "a\r\nb", "a\nb\n" and "a\nb".
    const auto matches
        = [&](const QString& text) { return entry.sourceSHA256 == LongSessionStableSHA256::hexDigest(text); };
    if (matches(rawText))
        return true;
    const QString trimmed = rawText.trimmed();
    // An empty result is not compared, so a text of nothing but whitespace can't match an entry
    // through the digest of the empty string.
    if (!trimmed.isEmpty() && matches(trimmed))
        return true;
    QString lineFeeds = rawText;
    lineFeeds.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (lineFeeds != rawText && matches(lineFeeds))
        return true;
    const QString trimmedLineFeeds = lineFeeds.trimmed();
    return !trimmedLineFeeds.isEmpty() && matches(trimmedLineFeeds);
}

Result<bool> MuseumDerivedInsightMigration::persistToSession(const Entry& entry,
    const QString& sessionDirectory, bool allowOverwriteExistingFinal,
    const LongSessionTranscriptStore::Environment& sessions)
{
    const LongSessionTranscriptStore store(sessionDirectory, sessions);
    bool written = false;
    // Each guard returns keep, which leaves `written` false, so the caller can tell a declined
    // entry from a failed update.
    auto updated
        = store.updateManifest([&](Manifest& manifest) -> Result<LongSessionTranscriptStore::ManifestChange> {
              using Change = LongSessionTranscriptStore::ManifestChange;
              if (manifest.sharedRecordDeletedAt
                  || !LongSessionRecordArchive::isReadyForReadableArchive(manifest))
                  return Change::keep;
              const bool hasFinal = manifest.insights && manifest.insights->finalItems
                  && !manifest.insights->finalItems->isEmpty();
              // Existing final insights are protected unless their source is marked stale or the
              // caller allows overwriting. An empty final list doesn't count as existing.
              if (manifest.insightsSourceStale != true && hasFinal && !allowOverwriteExistingFinal)
                  return Change::keep;
              const std::optional<QString> raw = store.recoverPresentedRaw();
              if (isBlank(raw))
                  return Change::keep;
              // Allowing an overwrite waives the digest check too. The quotes are then looked up
              // in the present text, and those not found simply give no anchor.
              if (!allowOverwriteExistingFinal && !entryMatchesRaw(entry, *raw))
                  return Change::keep;
              LongSessionInsightState state
                  = makeInsightState(entry, *raw, manifest.isManualNote == true, manifest.insights);
              // An entry that yields neither a publishable item nor a summary must not replace the
              // insights already there.
              if (state.finalItems->isEmpty() && isBlank(state.summary))
                  return Change::keep;
              manifest.insights = std::move(state);
              // Cleared in the same update as the new insights. If it stayed true, the guard above
              // would no longer protect them from the next write.
              manifest.insightsSourceStale = false;
              manifest.updatedAt = sessions.clock.wallNow();
              written = true;
              return Change::write;
          });
    // Checked before `written`, which is already true if the update failed after the callback had
    // asked for a write.
    if (!updated)
        return std::unexpected(updated.error());
    return written;
}

void MuseumDerivedInsightMigration::publishArchive(
    const QString& sessionDirectory, const ArchivePublisher& publisher, const Environment& environment)
{
    // A publisher replaces the submitter entirely, and the folder check below doesn't apply to it.
    if (publisher) {
        publisher(sessionDirectory);
        return;
    }
    if (!environment.submitter)
        return;
    QString base = CanonicalPath::resolved(QDir::cleanPath(environment.sessionsBaseDirectory));
    const QString session = CanonicalPath::resolved(QDir::cleanPath(sessionDirectory));
    // The closing slash makes the prefix test respect folder names: without it
    // "/x/LongSessions2/a" would pass as lying below "/x/LongSessions". The base folder itself is
    // ruled out by the second half of the test.
    if (!base.endsWith(u'/'))
        base += u'/';
    if (!session.startsWith(base) || session + u'/' == base)
        return;
    auto queued = environment.submitter->enqueueDerivedUpdate(sessionDirectory, std::nullopt, std::nullopt,
        environment.language(), environment.preferredLanguages());
    // Only logged: the manifest is already written, and a failed enqueue doesn't undo it or keep
    // the entry in the museum store.
    if (!queued) {
        TROVLOG_ERROR(Trovlog::general(), "DiziRedizo: archive enqueue skipped session=%s error=%s",
            logRedacted(QFileInfo(sessionDirectory).fileName()),
            logRedacted(queued.error().message(AppLanguage::en)));
    }
}

namespace {

// `migrated` holds the folders written in this run. `finished` holds record ids and also covers
// sessions that had final insights before, so it can be the longer of the two.
struct MigrationOutcome {
    QStringList migrated;
    MuseumStringSet finished;
};

// The file side of the migration: reads and writes the sessions' manifests
// and hands each written session on. Blocking; runs on a worker.
MigrationOutcome migrateEntries(const MuseumStore::DerivedInsightsMap& map,
    const MuseumDerivedInsightMigration::Environment& environment,
    const MuseumDerivedInsightMigration::ArchivePublisher& publisher)
{
    MigrationOutcome outcome;
    for (const auto& [sourceID, entry] : map) {
        // Looked at between entries only, so an entry once begun is carried through to its
        // hand-over.
        if (environment.cancellation.isCancelled())
            break;
        const std::optional<QUuid> uuid = UuidText::parse(sourceID);
        if (!uuid)
            continue;
        if (entry.insights.isEmpty() && isBlank(entry.overview))
            continue;
        // The folder name is formatted from the parsed UUID, not taken from the spelling used in
        // the map.
        const QString directory
            = QDir::cleanPath(environment.sessionsBaseDirectory) + u'/' + UuidText::format(*uuid);
        const LongSessionTranscriptStore session(directory, environment.sessions);
        if (!QFileInfo::exists(session.manifestURL()))
            continue;
        if (!publisher && environment.submitter && environment.submitter->hasActiveEditorOrDraft(directory))
            continue;
        const auto failed = [&](const Error& error) {
            TROVLOG_ERROR(Trovlog::general(), "DiziRedizo: failed to migrate derived insights for %s: %s",
                logRedacted(sourceID), logRedacted(error.message(AppLanguage::en)));
        };
        auto manifest = session.load();
        if (!manifest) {
            failed(manifest.error());
            continue;
        }
        // Such a session needs no write and isn't published again, but its entry may leave the
        // museum store. persistToSession repeats this test within its update, as the manifest can
        // change in between.
        if (manifest->insightsSourceStale != true && manifest->insights && manifest->insights->finalItems
            && !manifest->insights->finalItems->isEmpty()) {
            outcome.finished.insert(sourceID);
            continue;
        }
        auto written
            = MuseumDerivedInsightMigration::persistToSession(entry, directory, false, environment.sessions);
        if (!written) {
            failed(written.error());
            continue;
        }
        // A guard declined. The id isn't added to `finished`, so the entry stays in the museum
        // store.
        if (!*written)
            continue;
        outcome.migrated.push_back(directory);
        outcome.finished.insert(sourceID);
        MuseumDerivedInsightMigration::publishArchive(directory, publisher, environment);
    }
    return outcome;
}

} // namespace

QCoro::Task<QStringList> MuseumDerivedInsightMigration::migrateIfNeeded(
    DiziRedizoStore& store, Environment environment, ArchivePublisher publisher)
{
    MuseumStore::DerivedInsightsMap map = co_await store.snapshotDerivedInsightsMap();
    if (map.empty() || environment.cancellation.isCancelled())
        co_return QStringList();
    // Both are copied out first, because the environment is moved into the work below and is
    // needed again afterwards.
    SerialExecutor* const worker = environment.worker;
    const CancellationToken cancellation = environment.cancellation;
    // The work owns its map, environment and publisher. The environment's `sessions` is still a
    // reference, so its target must outlive the task.
    auto work = [map = std::move(map), environment = std::move(environment),
                    publisher = std::move(publisher)] { return migrateEntries(map, environment, publisher); };
    std::optional<MigrationOutcome> outcome;
    if (worker) {
        QCoro::Task<MigrationOutcome> running = worker->run(std::move(work));
        outcome = co_await std::move(running);
    } else {
        outcome = co_await runBlocking(std::move(work));
    }
    // Quitting: the store may be going; what was written stays in the
    // sessions, and the next launch drops the entries it finds finished.
    if (cancellation.isCancelled())
        co_return outcome->migrated;
    if (!outcome->finished.empty()) {
        // The result is dropped on purpose: if the removal fails, the entry stays, and a later run
        // finds its session finished and tries again.
        QCoro::Task<Result<void>> removal = store.removeDerivedInsights(std::move(outcome->finished));
        (void)co_await std::move(removal);
    }
    co_return outcome->migrated;
}

} // namespace velmora
