/*
 * Turns the loaded records and the current filters into a laid-out graph and brings the view state
 * into line with it. The inputs are copied, and a worker scopes the records, builds and groups the
 * graph, and computes positions. Back on the model, the result is published in a fixed order:
 * scoped records, vocabulary, graph, workspace, then selection, visible set and routes, which are
 * checked against the new node ids. A newer rebuild replaces an older one through m_request, and a
 * replaced run publishes no part of its result.
 */
#include "VelmoraTrovik/museum/model/DiziRedizoModel.h"

#include "VelmoraTrovik/museum/graph/MuseumGraphCommunities.h"
#include "VelmoraTrovik/museum/graph/MuseumGraphLayout.h"

#include "VelmoraBase/concurrency/RunBlocking.h"

#include <QPointer>

namespace velmora {

namespace {

constexpr int kLayoutIterations = 100;

} // namespace

// The worker's whole product, handed over as one value so that the model never combines the graph
// of one run with the positions of another.
struct DiziRedizoModel::LayoutResult {
    MuseumSnapshot scoped;
    MuseumGraph graph;
    MuseumPositions positions;
    MuseumVocabularyPresentation presentation;
};

// With reset, the layout starts without saved positions or pins, and the pins are cleared at the
// end. Without it, saved positions feed the new layout and pinned nodes stay where they are.
QCoro::Task<> DiziRedizoModel::rebuild(bool reset)
{
    if (m_layoutTask)
        m_layoutTask->cancel();
    // Candidates found, or being found, from the same records, rules and
    // scope still hold.
    if (!m_candidateInputs || !(*m_candidateInputs == candidateInputs()))
        dropCandidates();
    // From here on an older run that resumes sees a different token and returns, even if its job
    // had finished before the cancellation reached it.
    const QUuid token = QUuid::createUuid();
    m_request = token;
    publish(m_arranging, true, &DiziRedizoModel::arrangingChanged);

    // Copies only: the job shares nothing with the model.
    MuseumSnapshot source = m_snapshot;
    const std::optional<MuseumStringSet> folders = capturedFolders();
    const MuseumSourceFilter filter = m_sourceFilter;
    const bool showsInstructions = m_showsInstructions;
    const AppLanguage language = m_language;
    const bool onlyCross = m_onlyCrossProject;
    const std::optional<QDateTime> since = periodStart();
    MuseumPositions previous = reset ? MuseumPositions() : m_workspace.positions;
    MuseumStringSet pinned = reset ? MuseumStringSet() : m_workspace.pinned;
    // Saved positions can be kept as they are only when the same layout version produced them.
    // With another version they merely seed the layout, and the canvas is fitted afterwards
    // because nodes may have moved far.
    const bool keepIfUnchanged = !reset && m_workspace.layoutVersion == MuseumWorkspace::kLayoutVersion;
    const bool refit = !reset && !keepIfUnchanged;
    const std::optional<QString> savedSignature = m_workspace.layoutSignature;

    TaskHandle handle;
    m_layoutTask = handle;
    auto work = [source = std::move(source), folders, filter, showsInstructions, language, onlyCross, since,
                    previous = std::move(previous), pinned = std::move(pinned), keepIfUnchanged,
                    savedSignature, cancellation = handle.token()]() -> Result<LayoutResult> {
        Result<MuseumSnapshot> scoped
            = source.scoped(folders, since, filter, showsInstructions, false, cancellation);
        if (!scoped)
            return std::unexpected(scoped.error());
        MuseumGraph graph = MuseumGraph::build(*scoped, std::nullopt, std::nullopt, language);
        if (onlyCross)
            graph = graph.crossProjectFiltered();
        Result<MuseumLayoutGroups> groups = MuseumGraphCommunities::effectiveNodeGroups(graph, cancellation);
        if (!groups)
            return std::unexpected(groups.error());
        // The groups are stored before the signature is taken, here as well as after publishing,
        // so both signatures are computed from a graph in the same state.
        graph.layoutGroups = std::move(*groups);
        // The same node set as the saved positions: every node keeps its place.
        MuseumStringSet layoutPinned = pinned;
        // Pinning each saved node for this run holds the picture still when, for example, only
        // record texts changed. These extra pins live in layoutPinned and do not reach the
        // workspace.
        if (keepIfUnchanged && savedSignature && *savedSignature == MuseumGraphLayout::signature(graph)) {
            for (const auto& entry : previous)
                layoutPinned.insert(entry.first);
        }
        Result<MuseumPositions> positions = MuseumGraphLayout::clusteredPositions(
            graph, previous, layoutPinned, kLayoutIterations, cancellation);
        if (!positions)
            return std::unexpected(positions.error());
        if (cancellation.isCancelled())
            return std::unexpected(Error::cancelled());
        // Built before the return statement moves the scoped snapshot away.
        MuseumVocabularyPresentation presentation(*scoped);
        return LayoutResult { std::move(*scoped), std::move(graph), std::move(*positions),
            std::move(presentation) };
    };
    QPointer<DiziRedizoModel> self(this);
    Result<LayoutResult> result = co_await runBlocking(std::move(work));
    handle.markFinished();
    if (!self)
        co_return;
    // A failed or cancelled job publishes no error, and the previous graph stays. The flag is
    // lowered only by the latest run, as a newer one has raised it for itself.
    if (!result) {
        if (m_request == token)
            publish(m_arranging, false, &DiziRedizoModel::arrangingChanged);
        co_return;
    }
    if (m_request != token || handle.isCancelled())
        co_return;

    // The folded search texts match the scoped sources by index, so they have to go before those
    // sources are replaced. The next search folds them again.
    m_searchTexts.reset();
    publish(m_scopedSnapshot, std::move(result->scoped), &DiziRedizoModel::scopedSnapshotChanged);
    // Loaded candidates are of these inputs and hold this vocabulary too.
    if (!m_vocabularyLoaded) {
        m_vocabularyPresentation = std::move(result->presentation);
        Q_EMIT vocabularyPresentationChanged();
    }
    publish(m_vocabularyRevision, m_vocabularyRevision + 1, &DiziRedizoModel::vocabularyRevisionChanged);
    publish(m_graph, std::move(result->graph), &DiziRedizoModel::graphChanged);

    // Starts from the workspace as it is now, not from the copy the worker got, so a node pinned
    // during the layout keeps its current place. Positions are merged in, so nodes outside this
    // scope keep their saved ones for when they return.
    MuseumWorkspace workspace = m_workspace;
    for (const auto& [id, point] : result->positions) {
        if (reset || !workspace.pinned.contains(id))
            workspace.positions[id] = point;
    }
    if (reset)
        workspace.pinned.clear();
    workspace.layoutVersion = MuseumWorkspace::kLayoutVersion;
    workspace.layoutSignature = MuseumGraphLayout::signature(m_graph);
    publish(m_workspace, std::move(workspace), &DiziRedizoModel::workspaceChanged);

    // The view state against the new graph.
    MuseumStringSet ids;
    for (const MuseumGraphNode& node : m_graph.nodes)
        ids.insert(node.id);
    // The id is taken out before select is called, so a topic is reopened once and not again by
    // the next rebuild.
    const MuseumOptionalString reopen = m_readingTopicAfterFilter;
    m_readingTopicAfterFilter.reset();
    if (reopen && ids.contains(QStringLiteral("k:") + *reopen))
        select(QStringLiteral("k:") + *reopen);
    if (m_selectedID && !ids.contains(*m_selectedID))
        select(std::nullopt);
    if (m_pathStart && !ids.contains(*m_pathStart))
        publish(m_pathStart, MuseumOptionalString(), &DiziRedizoModel::pathStartChanged);
    // The set stays present even if no id survives. An empty set is not the same as no set, which
    // is the state showAll publishes.
    if (m_visibleIDs) {
        MuseumStringSet kept;
        for (const QString& id : *m_visibleIDs) {
            if (ids.contains(id))
                kept.insert(id);
        }
        publish(m_visibleIDs, MuseumOptionalStringSet(std::move(kept)), &DiziRedizoModel::visibleIDsChanged);
    }
    // A route holds if each stop still exists and each neighbouring pair is still linked. For a,
    // b, c that means three ids present and the links a to b and b to c. An empty route passes and
    // is left alone.
    bool routeValid = true;
    for (qsizetype index = 0; index < m_route.size() && routeValid; ++index) {
        if (!ids.contains(m_route[index])) {
            routeValid = false;
        } else if (index + 1 < m_route.size()) {
            const auto neighbors = m_graph.neighbors.find(m_route[index]);
            routeValid
                = neighbors != m_graph.neighbors.end() && neighbors->second.contains(m_route[index + 1]);
        }
    }
    if (!routeValid) {
        clearRoutes();
    } else if (!m_route.isEmpty()) {
        // The alternatives are searched again in the new graph. The route on screen goes to the
        // front if the search did not return it, so the index below always finds it.
        MuseumRoutes found = m_graph.paths(m_route.first(), m_route.last());
        if (!found.contains(m_route))
            found.insert(0, m_route);
        // The index is worked out before found is moved into m_routes on the next step.
        publish(
            m_routeIndex, std::max<int>(0, int(found.indexOf(m_route))), &DiziRedizoModel::routeIndexChanged);
        publish(m_routes, std::move(found), &DiziRedizoModel::routesChanged);
    }

    publish(m_layoutRevision, m_layoutRevision + 1, &DiziRedizoModel::layoutRevisionChanged);
    publish(m_arranging, false, &DiziRedizoModel::arrangingChanged);
    // Written last, once the positions, pins and signature are in the workspace.
    writeWorkspace(m_workspace);
    if (refit)
        sendCommand(MuseumCanvasCommand::Fit {});
}

QCoro::Task<> DiziRedizoModel::setLanguage(AppLanguage language)
{
    if (language == m_language)
        co_return;
    m_language = language;
    // With no records loaded there is nothing to lay out. The stored language is picked up by the
    // first rebuild.
    if (!m_loadedSnapshot && m_snapshot.sources.isEmpty())
        co_return;
    co_await rebuild(false);
}

} // namespace velmora
