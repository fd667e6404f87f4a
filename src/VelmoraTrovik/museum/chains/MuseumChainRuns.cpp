/*
 * Builds a reasoning chain for a topic or a seed insight and saves it. The public entry points
 * copy what a run needs into a shared run object on the caller's side, then start a coroutine.
 * That coroutine gathers candidates, may add screened short recordings, splits the materials into
 * batches, asks the model for nodes batch by batch, and asks once more to link them. Extending a
 * saved chain follows the same path for new materials alone and merges the answer into the saved
 * result. After each suspension the coordinator may be gone, so the lifetime guard is checked
 * before its members are used again.
 */
#include "VelmoraTrovik/museum/chains/MuseumChainCoordinatorSupport.h"
#include "VelmoraTrovik/museum/chains/MuseumChainPrompts.h"
#include "VelmoraTrovik/museum/chains/MuseumThinkingChainCoordinator.h"
#include "VelmoraTrovik/museum/text/MuseumViewpointEditorial.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/concurrency/LifetimeGuard.h"
#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/core/Clock.h"

#include <algorithm>

namespace velmora {

using chainchecks::chainError;
using chainchecks::checkPoint;

namespace {

MuseumMessage message(MuseumL10n::Key key, QStringList arguments = {})
{
    return MuseumMessage { key, std::move(arguments) };
}

// Taken over one fixed wording of the materials, so a saved result's hash
// does not change with the interface language.
QString hashOf(const QList<MuseumChainMaterials::Candidate>& candidates)
{
    // Only the finalized materials are hashed; the omitted count plays no part. The fixed 0 keeps
    // the hash the same whether the caller is a full run or an extension.
    return MuseumChainMaterials::hash(
        MuseumChainMaterials::finalize(candidates, AppLanguage::zhCN, 0).materials);
}

bool holdsShortRecording(const QList<MuseumChainMaterial>& materials)
{
    // An empty list gives false.
    return std::any_of(materials.cbegin(), materials.cend(), [](const MuseumChainMaterial& material) {
        return material.kind == MuseumChainMaterial::Kind::shortRecording;
    });
}

} // namespace

void MuseumThinkingChainCoordinator::runTopicChain(const MuseumTopic& topic,
    const QList<MuseumReadingCard>& cards, const std::optional<QDateTime>& since, AppSettings& settings,
    IsLive isLive)
{
    const MuseumChainScope scope { MuseumChainScope::Kind::topic, topic.keyword.id, topic.keyword.name };
    // The gather owns a copy of the cards because it runs later on a worker, after this call has
    // returned. A topic passes no nouns; only a seed has them.
    startChain(
        topicKey(topic), scope, [cards] { return MuseumChainMaterials::candidates(cards); },
        MuseumAliasPolicy::strongTerms(topic.keyword.name, topic.keyword.aliases), {}, since, settings,
        std::move(isLive));
}

void MuseumThinkingChainCoordinator::runSeedChain(const MuseumReadingInsight& seed,
    const MuseumSource& seedSource, const QList<MuseumSource>& sources, const QList<MuseumKeyword>& keywords,
    const std::optional<QDateTime>& since, AppSettings& settings, IsLive isLive)
{
    // The tagger reads the seed here; the library is searched in the task.
    const MuseumChainMaterials::SeedTerms terms
        = MuseumChainMaterials::seedTerms(seed.point, seed.detail, keywords, *m_dependencies.tagger);
    const MuseumChainScope scope { MuseumChainScope::Kind::seed, seedSource.id, seed.point };
    startChain(seedKey(seed, seedSource), scope, seedGather(seed, seedSource, sources, terms), terms.keywords,
        terms.nouns, since, settings, std::move(isLive));
}

MuseumThinkingChainCoordinator::Gather MuseumThinkingChainCoordinator::seedGather(
    const MuseumReadingInsight& seed, const MuseumSource& seedSource, const QList<MuseumSource>& sources,
    const MuseumChainMaterials::SeedTerms& terms) const
{
    // Everything is captured by value, the probe included, so the search on the worker reads
    // neither the caller's lists nor the coordinator's members. The probe, when one is set, is
    // called just before the search.
    return [seed, seedSource, sources, terms, probe = m_dependencies.onLibrarySearch] {
        if (probe)
            probe();
        return MuseumChainMaterials::candidates(seed, seedSource, sources, terms);
    };
}

void MuseumThinkingChainCoordinator::startChain(const QString& key, const MuseumChainScope& scope,
    Gather base, const QStringList& keywordTerms, const MuseumStringSet& nouns,
    const std::optional<QDateTime>& since, AppSettings& settings, IsLive isLive)
{
    // Must come before the run object is filled, since isLive is moved into it further down. A
    // refused key leaves no trace: no running state is set and no task starts.
    if (!admit(key, isLive))
        return;
    auto run = std::make_shared<ChainRun>();
    run->runtime = runtime(settings);
    run->language = settings.appLanguage();
    // With a local model the first permission is enough; with a cloud model both are needed. For
    // example, short recordings switched on but not allowed for the cloud gives false as soon as
    // the runtime uses the cloud.
    run->allowShort = includesShortRecordings() && (!run->runtime.usesCloud || allowsCloudShortRecordings());
    run->key = key;
    run->scope = scope;
    run->gather = std::move(base);
    run->isLive = std::move(isLive);
    run->keywordTerms = keywordTerms;
    run->nouns = nouns;
    run->since = since;
    setRunning(key, message(MuseumL10n::Key::chainStagePreparing));
    // The lambda only calls the coroutine. The run is handed over as a by-value parameter, so the
    // coroutine holds its own share of it and does not depend on the lambda's captures.
    startTask(key, [this, run](CancellationToken cancellation) { return chainTask(run, cancellation); });
}

QCoro::Task<> MuseumThinkingChainCoordinator::chainTask(
    std::shared_ptr<ChainRun> run, CancellationToken cancellation)
{
    LifetimeGuard guard(this);
    QString step = QStringLiteral("prepare");
    // Reads step by reference, so a failure is reported under whatever step was set last. It does
    // nothing once the coordinator is gone, which lets every exit below call it without a check of
    // its own.
    const auto fail = [&](const Error& error) {
        if (guard)
            endWithError(run->key, error, step, cancellation, run->runtime.secrets());
    };
    // Search and hash are done in one trip to the worker. The hash is taken here, before short
    // recordings join, so it covers the gathered base alone and does not depend on what the
    // screening keeps.
    auto search = [gather = run->gather] {
        QList<MuseumChainMaterials::Candidate> base = gather();
        QString hash = hashOf(base);
        return std::pair { std::move(base), std::move(hash) };
    };
    const std::pair<QList<MuseumChainMaterials::Candidate>, QString> gathered
        = co_await runBlocking(std::move(search), &m_searches);
    if (!guard || cancellation.isCancelled())
        co_return;
    QList<MuseumChainMaterials::Candidate> candidates = gathered.first;
    std::optional<QString> shortFailure;
    if (run->allowShort) {
        step = QStringLiteral("short");
        if (const std::optional<Error> stop = checkPoint(cancellation, run->isLive))
            co_return fail(*stop);
        Result<ShortScreening> kept = co_await screenShortRecordings(run->key, run->scope.subject,
            run->keywordTerms, run->nouns, run->since, run->runtime.call, run->isLive, cancellation);
        if (!guard)
            co_return;
        // Screening can go wrong in two ways. An error result ends the whole run here, while a
        // failure text inside a good result lets the run go on with what was kept and is passed to
        // saveChain at the end.
        if (!kept)
            co_return fail(kept.error());
        candidates += kept->kept;
        shortFailure = kept->failure;
    }
    // Folding every candidate's text for its key costs as much as the search:
    // on the worker too.
    auto finalize = [candidates = std::move(candidates), language = run->language] {
        return MuseumChainMaterials::finalize(candidates, language, 0);
    };
    const MuseumChainMaterials::Finalized finalized = co_await runBlocking(std::move(finalize), &m_searches);
    if (!guard || cancellation.isCancelled())
        co_return;
    // Tested only after short recordings have been added, so a topic without cards can still get a
    // chain from them.
    if (finalized.materials.isEmpty())
        co_return fail(chainError(MuseumChainError::noMaterials));
    // One local copy of the zone serves the batching and every prompt, so a material carries the
    // same day throughout the run, and no member is read for it after a suspension.
    const QTimeZone zone = m_dependencies.timeZone;
    const QList<QList<MuseumChainMaterial>> batches
        = MuseumChainPrompts::batches(finalized.materials, kBatchBudget, zone);
    QList<MuseumChainStage> nodes;
    for (qsizetype index = 0; index < batches.size(); ++index) {
        if (const std::optional<Error> stop = checkPoint(cancellation, run->isLive))
            co_return fail(*stop);
        // Progress counts finished batches while the step name counts from one: for the second of
        // four batches, 1 of 4 goes to the percentage and the step reads "nodes 2/4".
        setRunning(run->key,
            message(MuseumL10n::Key::chainStageNodes,
                { MuseumL10n::percentString(int(index), int(batches.size())) }));
        step = QStringLiteral("nodes %1/%2").arg(index + 1).arg(batches.size());
        const QString input = MuseumChainPrompts::nodesInput(run->scope.subject, batches[index], zone);
        const StructureMode mode = MuseumChainPrompts::nodesMode(MuseumChainPrompts::inputCharacters(input));
        Result<QString> answer = co_await run->runtime.call(input, mode, cancellation);
        if (!guard)
            co_return;
        if (!answer)
            co_return fail(answer.error());
        // Answers are read on a worker: one can run to the reader's size limit.
        auto readNodes = [text = std::move(*answer), batch = batches[index]] {
            // The parser gets just the batch that was sent, not the full list, so an answer is
            // read against the materials its prompt showed. The link answer below is read against
            // all of them.
            return MuseumChainParser::nodes(text, batch);
        };
        const auto read = co_await runBlocking(std::move(readNodes));
        if (!guard)
            co_return;
        if (!read)
            co_return fail(chainError(read.error()));
        // Nodes collect in batch order. A failed batch ends the run before this point, so a chain
        // is never saved from some of the batches only.
        nodes += *read;
    }

    MuseumThinkingChainResult chain;
    chain.scopeKey = run->key;
    chain.scopeTitle = run->scope.subject;
    chain.materialHash = gathered.second;
    chain.promptVersion = kPromptVersion;
    chain.materials = finalized.materials;
    chain.omittedCount = finalized.omitted;
    // A complete screening counts as included even if it kept nothing. After a failed one the flag
    // is true only if a short recording did reach the materials, for instance when two were kept
    // before the failure.
    chain.includesShortRecordings
        = (run->allowShort && !shortFailure) || holdsShortRecording(finalized.materials);
    chain.edges = QList<MuseumChainEdge> {};
    // When no batch yields a node there is nothing to link, so the second model call is skipped
    // and the chain is saved with its materials and an empty edge list.
    if (!nodes.isEmpty()) {
        if (const std::optional<Error> stop = checkPoint(cancellation, run->isLive))
            co_return fail(*stop);
        setRunning(run->key, message(MuseumL10n::Key::chainStageLink));
        step = QStringLiteral("link(%1 nodes)").arg(nodes.size());
        const QString input
            = MuseumChainPrompts::linkInput(run->scope.subject, nodes, finalized.materials, zone);
        const StructureMode mode = MuseumChainPrompts::linkMode(MuseumChainPrompts::inputCharacters(input));
        Result<QString> answer = co_await run->runtime.call(input, mode, cancellation);
        if (!guard)
            co_return;
        if (!answer)
            co_return fail(answer.error());
        auto readLink = [text = std::move(*answer), materials = finalized.materials] {
            return MuseumChainParser::link(text, materials);
        };
        const auto linked = co_await runBlocking(std::move(readLink));
        if (!guard)
            co_return;
        if (!linked)
            co_return fail(chainError(linked.error()));
        chain.stages = linked->stages;
        chain.conflicts = linked->conflicts;
        chain.edges = linked->edges;
    }
    // The checks after the link call look only at the guard, so this is the last chance to keep a
    // cancelled run from being saved. It ends quietly, without an error.
    if (cancellation.isCancelled())
        co_return;
    chain.createdAt = m_dependencies.clock->wallNow();
    saveChain(run->key, chain, shortFailure);
}

int MuseumThinkingChainCoordinator::newMaterialCount(
    const MuseumTopic& topic, const QList<MuseumReadingCard>& cards) const
{
    const auto found = m_chains.find(topicKey(topic));
    // Zero also stands for "no chain yet" and for a chain made under another prompt version. In
    // both cases extending would mean a full run, so there is no count to offer. Short recordings
    // are not counted, as only cards are compared.
    if (found == m_chains.end() || found->second.promptVersion != kPromptVersion)
        return 0;
    return int(
        MuseumChainMaterials::newCandidates(MuseumChainMaterials::candidates(cards), found->second).size());
}

void MuseumThinkingChainCoordinator::extendTopicChain(const MuseumTopic& topic,
    const QList<MuseumReadingCard>& cards, const std::optional<QDateTime>& since, AppSettings& settings,
    IsLive isLive)
{
    const QString key = topicKey(topic);
    const auto found = m_chains.find(key);
    // Falls back to a full run when there is nothing usable to extend. This has to come before
    // admit, because the full run asks for admission itself and would otherwise do so twice for
    // one key.
    if (found == m_chains.end() || found->second.promptVersion != kPromptVersion)
        return runTopicChain(topic, cards, since, settings, std::move(isLive));
    if (!admit(key, isLive))
        return;
    auto run = std::make_shared<ExtendRun>();
    run->key = key;
    run->subject = topic.keyword.name;
    run->cardCandidates = MuseumChainMaterials::candidates(cards);
    run->strongTerms = MuseumAliasPolicy::strongTerms(topic.keyword.name, topic.keyword.aliases);
    run->runtime = runtime(settings);
    run->allowShort = includesShortRecordings() && (!run->runtime.usesCloud || allowsCloudShortRecordings());
    // A copy, not a reference into m_chains, so the task keeps working from the same saved result
    // even if the map changes while it is suspended.
    run->saved = found->second;
    run->language = settings.appLanguage();
    // Covers all current cards, not just the new ones, exactly as a full run of the topic does, so
    // hashes from both kinds of run can be compared.
    run->materialHash = hashOf(run->cardCandidates);
    run->since = since;
    run->isLive = std::move(isLive);
    setRunning(key, message(MuseumL10n::Key::chainStagePreparing));
    startTask(key, [this, run](CancellationToken cancellation) { return extendTask(run, cancellation); });
}

QCoro::Task<> MuseumThinkingChainCoordinator::extendTask(
    std::shared_ptr<ExtendRun> run, CancellationToken cancellation)
{
    LifetimeGuard guard(this);
    QString step = QStringLiteral("prepare");
    const auto fail = [&](const Error& error) {
        if (guard)
            endWithError(run->key, error, step, cancellation, run->runtime.secrets());
    };
    QList<MuseumChainMaterials::Candidate> candidates = run->cardCandidates;
    std::optional<QString> shortFailure;
    if (run->allowShort) {
        step = QStringLiteral("short");
        if (const std::optional<Error> stop = checkPoint(cancellation, run->isLive))
            co_return fail(*stop);
        auto screening = screenShortRecordings(run->key, run->subject, run->strongTerms, {}, run->since,
            run->runtime.call, run->isLive, cancellation);
        Result<ShortScreening> kept = co_await std::move(screening);
        if (!guard)
            co_return;
        if (!kept)
            co_return fail(kept.error());
        candidates += kept->kept;
        shortFailure = kept->failure;
    }
    // Starts from the saved result. If nothing is new, no node or link call is made, and the same
    // stages are saved again with a fresh hash and creation time.
    MuseumThinkingChainResult chain = run->saved;
    const QList<MuseumChainMaterials::Candidate> fresh
        = MuseumChainMaterials::newCandidates(candidates, run->saved);
    if (!fresh.isEmpty()) {
        // The last argument is the number of materials already saved, where a full run passes 0:
        // extending a chain of 12 materials passes 12, since the new ones join that list.
        const MuseumChainMaterials::Finalized finalized
            = MuseumChainMaterials::finalize(fresh, run->language, int(run->saved.materials.size()));
        const QTimeZone zone = m_dependencies.timeZone;
        const QList<QList<MuseumChainMaterial>> batches
            = MuseumChainPrompts::batches(finalized.materials, kBatchBudget, zone);
        QList<MuseumChainStage> nodes;
        for (qsizetype index = 0; index < batches.size(); ++index) {
            if (const std::optional<Error> stop = checkPoint(cancellation, run->isLive))
                co_return fail(*stop);
            setRunning(run->key,
                message(MuseumL10n::Key::chainStageNodes,
                    { MuseumL10n::percentString(int(index), int(batches.size())) }));
            step = QStringLiteral("extend-nodes %1/%2").arg(index + 1).arg(batches.size());
            const QString input = MuseumChainPrompts::nodesInput(run->subject, batches[index], zone);
            const StructureMode mode
                = MuseumChainPrompts::nodesMode(MuseumChainPrompts::inputCharacters(input));
            Result<QString> answer = co_await run->runtime.call(input, mode, cancellation);
            if (!guard)
                co_return;
            if (!answer)
                co_return fail(answer.error());
            auto readNodes = [text = std::move(*answer), batch = batches[index]] {
                return MuseumChainParser::nodes(text, batch);
            };
            const auto read = co_await runBlocking(std::move(readNodes));
            if (!guard)
                co_return;
            if (!read)
                co_return fail(chainError(read.error()));
            nodes += *read;
        }
        if (nodes.isEmpty()) {
            // New materials that gave no nodes still join the list, while the saved stages stay as
            // they are. The next search for new candidates then compares against a result that
            // includes them.
            chain.materials += finalized.materials;
        } else {
            if (const std::optional<Error> stop = checkPoint(cancellation, run->isLive))
                co_return fail(*stop);
            setRunning(run->key, message(MuseumL10n::Key::chainStageLink));
            step = QStringLiteral("extend(%1 nodes)").arg(nodes.size());
            const QString input = MuseumChainPrompts::extendInput(
                run->subject, run->saved.stages, nodes, finalized.materials, run->saved.materials, zone);
            const StructureMode mode
                = MuseumChainPrompts::extendMode(MuseumChainPrompts::inputCharacters(input));
            Result<QString> answer = co_await run->runtime.call(input, mode, cancellation);
            if (!guard)
                co_return;
            if (!answer)
                co_return fail(answer.error());
            // The worker gets its own copies, and the time is read here, before the hand-over, so
            // the clock member is not touched from the worker.
            auto readExtension = [text = std::move(*answer), saved = run->saved,
                                     materials = finalized.materials, now = m_dependencies.clock->wallNow()] {
                return MuseumChainParser::extend(text, saved, materials, now);
            };
            const auto extended = co_await runBlocking(std::move(readExtension));
            if (!guard)
                co_return;
            if (!extended)
                co_return fail(chainError(extended.error()));
            chain = *extended;
        }
        // Added to the saved count, not to the one in chain, because chain may just have been
        // replaced by the parser's result. With 3 omitted before and 2 now, the total is 5 on
        // either branch.
        chain.omittedCount = run->saved.omittedCount + finalized.omitted;
    }
    if (cancellation.isCancelled())
        co_return;
    // Once true the flag stays true: a chain that already included short recordings keeps it even
    // when this run was not allowed to read them. The hash and time below are also set after the
    // merge, so the parser's result cannot override them.
    chain.includesShortRecordings = chain.includesShortRecordings || (run->allowShort && !shortFailure);
    chain.materialHash = run->materialHash;
    chain.createdAt = m_dependencies.clock->wallNow();
    saveChain(run->key, chain, shortFailure);
}

} // namespace velmora
