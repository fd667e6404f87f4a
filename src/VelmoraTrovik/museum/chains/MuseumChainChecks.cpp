/*
 * Runs two model-backed checks for the coordinator: comparing a seed insight with the rest of the
 * library, and screening short recordings for use in a chain. Both cut their material into
 * batches, send one call per batch and parse the answer on a worker. The coordinator may be gone
 * after a suspension, so the lifetime guard is tested before members are touched again. The
 * comparison stores a result only when no batch failed, while screening skips a failed batch and
 * archives verdicts as it goes, so a later run sends only entries without a current verdict.
 */
#include "VelmoraTrovik/museum/chains/MuseumChainCoordinatorSupport.h"
#include "VelmoraTrovik/museum/chains/MuseumChainPrompts.h"
#include "VelmoraTrovik/museum/chains/MuseumShortRecordReader.h"
#include "VelmoraTrovik/museum/chains/MuseumThinkingChainCoordinator.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/concurrency/LifetimeGuard.h"
#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/log/LogFormat.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <algorithm>

namespace velmora {

using chainchecks::chainError;
using chainchecks::checkPoint;

namespace {

// A batch closes at whichever limit comes first. Fifteen entries carry 15 * 12 = 180 of fixed
// cost, which leaves 3620 graphemes for text, or about 241 per entry.
constexpr qsizetype kScreeningBatchEntries = 15;
constexpr qsizetype kScreeningBatchBudget = 3800;

// An entry's share of a screening batch: its text up to the line cap, and
// room for its id and line break.
qsizetype screeningCost(const MuseumShortEntry& entry)
{
    return std::min(Graphemes::count(entry.text), MuseumChainPrompts::kShortEntryLimit) + 12;
}

// The screened point becomes the candidate's text, while the full dictation stays as its quote and
// as the source's title and text, so the original wording travels with the shortened claim.
MuseumChainMaterials::Candidate shortCandidate(const MuseumShortEntry& entry, const QString& point)
{
    MuseumSource source;
    source.id = entry.id;
    source.title = entry.text;
    source.text = entry.text;
    source.date = entry.date;
    source.fileURL = entry.fileURL;
    source.folder = QStringLiteral("短录音");
    MuseumChainMaterials::Candidate candidate;
    candidate.source = std::move(source);
    candidate.kind = MuseumChainMaterial::Kind::shortRecording;
    candidate.text = MuseumChainMaterials::clipped(point, MuseumChainMaterials::kTextLimit);
    candidate.quote = entry.text;
    candidate.date = entry.date;
    return candidate;
}

} // namespace

void MuseumThinkingChainCoordinator::runHistory(const MuseumReadingInsight& seed,
    const MuseumSource& seedSource, const QList<MuseumSource>& sources, const QList<MuseumKeyword>& keywords,
    AppSettings& settings, IsLive isLive)
{
    const QString key = historyKey(seed, seedSource);
    if (!admit(key, isLive))
        return;
    // The run is shared between the task lambda and the coroutine, because the reference
    // parameters of this method may be gone by the time the task resumes.
    auto run = std::make_shared<HistoryRun>();
    run->runtime = runtime(settings);
    run->key = key;
    run->seedKey = seedKey(seed, seedSource);
    run->seedPoint = seed.point;
    run->seedSourceID = seedSource.id;
    run->language = settings.appLanguage();
    // The tagger reads the seed here; the library is searched in the task.
    run->gather = seedGather(seed, seedSource, sources,
        MuseumChainMaterials::seedTerms(seed.point, seed.detail, keywords, *m_dependencies.tagger));
    // admit() has already used isLive above, so it can be moved away only from here on.
    run->isLive = std::move(isLive);
    setRunning(key, MuseumMessage { MuseumL10n::Key::chainStagePreparing, {} });
    startTask(key, [this, run](CancellationToken cancellation) { return historyTask(run, cancellation); });
}

QCoro::Task<> MuseumThinkingChainCoordinator::historyTask(
    std::shared_ptr<HistoryRun> run, CancellationToken cancellation)
{
    LifetimeGuard guard(this);
    // Returns void, so "co_return fail(...)" both reports the error and leaves the coroutine. It
    // does nothing once the coordinator is gone.
    const auto fail = [&](const Error& error) {
        if (guard)
            endWithError(run->key, error, QString(), cancellation, run->runtime.secrets());
    };
    // The worker gets its own copies of the gather function and the language, and so reads nothing
    // from the coordinator.
    auto search = [gather = run->gather, language = run->language] {
        return MuseumChainMaterials::finalize(gather(), language, 0);
    };
    const MuseumChainMaterials::Finalized all = co_await runBlocking(std::move(search), &m_searches);
    if (!guard || cancellation.isCancelled())
        co_return;
    // The seed must itself be among the finalized materials, since each prompt compares against
    // it. Without a seedID the predicate matches nothing, and the run ends with the no-materials
    // message.
    const auto now = std::find_if(all.materials.cbegin(), all.materials.cend(),
        [&](const MuseumChainMaterial& material) { return all.seedID && material.id == *all.seedID; });
    if (now == all.materials.cend()) {
        m_failures[run->key] = MuseumMessage { MuseumL10n::Key::chainNoMaterials, {} };
        Q_EMIT failuresChanged();
        co_return;
    }
    // Leaves out everything from the seed's source, not just the seed, so a recording is never
    // compared with itself. If no batches result, the loop below is skipped and a result without
    // findings is still stored.
    QList<MuseumChainMaterial> history;
    for (const MuseumChainMaterial& material : all.materials) {
        if (material.sourceID != run->seedSourceID)
            history.append(material);
    }
    const QTimeZone zone = m_dependencies.timeZone;
    const QList<QList<MuseumChainMaterial>> batches
        = MuseumChainPrompts::batches(history, kBatchBudget, zone);
    QList<MuseumHistoryFinding> findings;
    for (qsizetype index = 0; index < batches.size(); ++index) {
        // Checked before each call, so a live recording that starts midway stops the run between
        // batches instead of breaking into a call.
        if (const std::optional<Error> stop = checkPoint(cancellation, run->isLive))
            co_return fail(*stop);
        // Counts finished batches: with 4 batches the pairs are 0 of 4 up to 3 of 4.
        setRunning(run->key,
            MuseumMessage { MuseumL10n::Key::chainStageHistory,
                { MuseumL10n::percentString(int(index), int(batches.size())) } });
        const QString input = MuseumChainPrompts::historyInput(*now, batches[index], zone);
        const StructureMode mode
            = MuseumChainPrompts::historyMode(MuseumChainPrompts::inputCharacters(input));
        Result<QString> answer = co_await run->runtime.call(input, mode, cancellation);
        if (!guard)
            co_return;
        // One failed batch ends the whole check and drops the findings gathered so far, so a
        // stored result always covers the full history.
        if (!answer)
            co_return fail(answer.error());
        // Answers are read on a worker: one can run to the reader's size limit.
        auto readHistory = [text = std::move(*answer), batch = batches[index]] {
            return MuseumChainParser::history(text, batch);
        };
        const auto read = co_await runBlocking(std::move(readHistory));
        if (!guard)
            co_return;
        if (!read)
            co_return fail(chainError(read.error()));
        findings += *read;
    }
    // The loop's checkpoint does not run after the last batch, so a cancellation that arrived
    // during it is caught here, before anything is stored.
    if (cancellation.isCancelled())
        co_return;
    MuseumHistoryConflictResult result;
    result.seedKey = run->seedKey;
    result.seedPoint = run->seedPoint;
    // Hashes only the compared materials; the seed is identified separately by seedKey.
    result.materialHash = MuseumChainMaterials::hash(history);
    result.promptVersion = kPromptVersion;
    result.createdAt = m_dependencies.clock->wallNow();
    result.findings = findings;
    result.comparedCount = int(history.size());
    clearError(run->key);
    // Both the live map and the archive hold the result before the signal goes out, so a listener
    // that reads them at once sees the new entry.
    m_histories[run->key] = result;
    m_archive.histories[run->key] = result;
    Q_EMIT historiesChanged();
    persist();
}

// Takes entries from the injected list if there is one, otherwise from the record root on a
// worker. With no root the answer is an empty list, not an error.
QCoro::Task<QList<MuseumShortEntry>> MuseumThinkingChainCoordinator::readShortEntries(
    std::optional<QDateTime> since)
{
    if (m_dependencies.injectedShortEntries) {
        QList<MuseumShortEntry> entries = *m_dependencies.injectedShortEntries;
        // An entry dated exactly at the limit is kept.
        if (since)
            entries.removeIf([&](const MuseumShortEntry& entry) { return entry.date < *since; });
        co_return entries;
    }
    const std::optional<QString> root
        = m_dependencies.shortRecordRoot ? m_dependencies.shortRecordRoot() : std::optional<QString>();
    if (!root)
        co_return QList<MuseumShortEntry> {};
    auto read = [root = *root, since, zone = m_dependencies.timeZone] {
        return MuseumShortRecordReader::entries(root, since, zone);
    };
    co_return co_await runBlocking(std::move(read));
}

// An error result means the run was cancelled or paused for a live recording. Failed calls and
// unreadable answers do not end it; they are counted and at most reported through the failure
// field. The arguments are taken by value because they must outlive the suspensions.
QCoro::Task<Result<MuseumThinkingChainCoordinator::ShortScreening>>
MuseumThinkingChainCoordinator::screenShortRecordings(QString key, QString subject, QStringList keywordTerms,
    MuseumStringSet nouns, std::optional<QDateTime> since, Call call, IsLive isLive,
    CancellationToken cancellation)
{
    LifetimeGuard guard(this);
    const QList<MuseumShortEntry> entries = co_await readShortEntries(since);
    if (!guard || cancellation.isCancelled())
        co_return std::unexpected(Error::cancelled());
    const QList<MuseumShortEntry> chosen = MuseumShortRecordReader::candidates(
        entries, keywordTerms, nouns, MuseumShortRecordReader::kScreeningLimit);
    // A verdict from another prompt version counts as none, so the entry is screened again. A
    // verdict without a point is still a verdict: the entry was judged and turned down, and is not
    // sent again. The pointer leads into the archive, so use it before the map changes.
    const auto verdict
        = [this](const MuseumShortEntry& entry) -> const MuseumThinkingChainArchive::ShortScreen* {
        const auto found = m_archive.shortScreening.find(entry.id);
        if (found == m_archive.shortScreening.end() || found->second.promptVersion != kShortPromptVersion)
            return nullptr;
        return &found->second;
    };

    QList<QList<MuseumShortEntry>> batches;
    qsizetype cost = 0;
    for (const MuseumShortEntry& entry : chosen) {
        if (verdict(entry))
            continue;
        const qsizetype entryCost = screeningCost(entry);
        // The empty test must come first, as back() needs a batch. At a cost of 3700, an entry
        // costing 112 would reach 3812 and opens a new batch. An entry is appended even if it
        // alone exceeds the budget.
        if (batches.isEmpty() || batches.back().size() >= kScreeningBatchEntries
            || cost + entryCost > kScreeningBatchBudget) {
            batches.append(QList<MuseumShortEntry> {});
            cost = 0;
        }
        batches.back().append(entry);
        cost += entryCost;
    }

    qsizetype failed = 0;
    QString lastFailure;
    for (qsizetype index = 0; index < batches.size(); ++index) {
        if (const std::optional<Error> stop = checkPoint(cancellation, isLive))
            co_return std::unexpected(*stop);
        setRunning(key,
            MuseumMessage { MuseumL10n::Key::chainStageShort,
                { MuseumL10n::percentString(int(index), int(batches.size())) } });
        // Labels restart at S1 in each batch, so they mean something only together with this list,
        // which maps them back to entries. The set tells the parser which labels were sent.
        QList<std::pair<QString, MuseumShortEntry>> numbered;
        QSet<QString> ids;
        for (qsizetype position = 0; position < batches[index].size(); ++position) {
            const QString id = QStringLiteral("S%1").arg(position + 1);
            numbered.append({ id, batches[index][position] });
            ids.insert(id);
        }
        const QString input = MuseumChainPrompts::shortInput(subject, numbered);
        const StructureMode mode = MuseumChainPrompts::shortMode(MuseumChainPrompts::inputCharacters(input));
        Result<QString> answer = co_await call(input, mode, cancellation);
        if (!guard)
            co_return std::unexpected(Error::cancelled());
        if (!answer) {
            // A cancelled call may show in the token or only in the returned error, so both are
            // tested; otherwise a cancellation would be counted as a failed batch.
            if (cancellation.isCancelled()
                || LongSessionPostMeetingAnalysis::isCancellationError(answer.error()))
                co_return std::unexpected(Error::cancelled());
            lastFailure = chainchecks::describedForLog(answer.error());
            TROVLOG_ERROR(
                Trovlog::general, "DiziRedizo short screening batch skipped: %{public}s", lastFailure);
            ++failed;
            continue;
        }
        auto readVerdicts
            = [text = std::move(*answer), ids] { return MuseumChainParser::shortScreening(text, ids); };
        const auto verdicts = co_await runBlocking(std::move(readVerdicts));
        if (!guard)
            co_return std::unexpected(Error::cancelled());
        if (!verdicts) {
            lastFailure = toString(verdicts.error());
            TROVLOG_ERROR(
                Trovlog::general, "DiziRedizo short screening batch skipped: %{public}s", lastFailure);
            ++failed;
            continue;
        }
        // An entry the verdicts leave out gets no archive record, so it is not kept now and is
        // sent again next time.
        for (const auto& [id, entry] : numbered) {
            const auto found = verdicts->find(id);
            if (found != verdicts->end())
                m_archive.shortScreening[entry.id] = { found->second, kShortPromptVersion };
        }
        // Saving after each batch preserves its verdicts even if a later checkpoint stops the run.
        persist();
    }

    ShortScreening screening;
    // Reads back from the archive instead of the answers, which joins verdicts of earlier runs
    // with new ones in the order of the chosen list.
    for (const MuseumShortEntry& entry : chosen) {
        const MuseumThinkingChainArchive::ShortScreen* screen = verdict(entry);
        if (screen && screen->point)
            screening.kept.append(shortCandidate(entry, *screen->point));
    }
    // Set only if nothing sent was judged: 2 failures in 3 batches leave it empty. Without the
    // isEmpty test, a run with all verdicts already archived would compare 0 with 0 and report a
    // failure.
    if (!batches.isEmpty() && failed == batches.size())
        screening.failure = QStringLiteral("short: every screening batch failed: ") + lastFailure;
    co_return screening;
}

} // namespace velmora
