/*
 * Holds the state of the museum page: the loaded snapshot, the scope filters, the selection and
 * open keyword, the routes, the workspace and copies of the backfill's progress. Setters hand the
 * new value to publish() with its change signal; a changed filter also runs invalidateScope(),
 * which empties what was derived from the old scope. Fresh request ids and cancelled task handles
 * set old work apart from new. writeWorkspace() merges and saves the workspace.
 * releaseIdleContent() empties the loaded data, but only while the page is hidden and nothing is
 * being extracted or saved.
 */
#include "VelmoraTrovik/museum/model/DiziRedizoModel.h"

#include "VelmoraTrovik/museum/backfill/MuseumInsightBackfillCoordinator.h"

#include <QPointer>

#include <algorithm>

namespace velmora {

namespace {

// Node ids on the canvas are one of these prefixes followed by the keyword or record id. select()
// cuts the prefix off with mid(2), so both must stay two characters long.
const QString kKeywordPrefix = QStringLiteral("k:");
const QString kRecordPrefix = QStringLiteral("r:");

} // namespace

DiziRedizoModel::DiziRedizoModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_store(std::move(dependencies.store))
    , m_backfill(dependencies.backfill)
    , m_calendar(Calendar::current(dependencies.clock))
    , m_appSettings(dependencies.appSettings)
    , m_isLiveCaptureActive(std::move(dependencies.isLiveCaptureActive))
    , m_language(dependencies.language)
{
    // With a default in place the member can be called without testing it for being empty.
    if (!m_isLiveCaptureActive)
        m_isLiveCaptureActive = [] { return false; };
    m_usesStoreSnapshot = !dependencies.loadSnapshot.has_value();
    if (dependencies.loadSnapshot) {
        m_loadSnapshot = std::move(*dependencies.loadSnapshot);
    } else {
        // Taken from m_store, since dependencies.store has been moved from. The loader captures a
        // copy of the function and not `this`, so it does not depend on the model's lifetime.
        auto refresh = m_store.refresh;
        m_loadSnapshot = [refresh](CancellationToken cancellation) { return refresh(cancellation); };
    }
    // The value delivered when the subscription starts must not refresh.
    m_lastHandledCompletionRevision = m_backfill.completionRevision();
    // Comes last because binding applies the current values at once and can already reach
    // releaseIdleContent(), which uses m_store and m_jobs.
    bindBackfillCoordinator();
}

DiziRedizoModel::~DiziRedizoModel() = default;

// Runs `work` from the event loop of the model's thread, after the present call has returned. If
// the model is destroyed first, the work is dropped.
void DiziRedizoModel::later(std::function<void(DiziRedizoModel&)> work)
{
    QPointer<DiziRedizoModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, work = std::move(work)] {
            if (self)
                work(*self);
        },
        Qt::QueuedConnection);
}

// MARK: Scope

void DiziRedizoModel::setSelectedFolders(MuseumOptionalStringSet folders)
{
    // Compared before publishing, because afterwards the member holds the new value and the
    // argument has been moved from. The other scope setters follow the same order.
    const bool changed = folders != m_selectedFolders;
    publish(m_selectedFolders, std::move(folders), &DiziRedizoModel::selectedFoldersChanged);
    // While invalidation is suppressed the new value is still published, but the derived content
    // stays.
    if (!m_suppressingScopeInvalidation && changed)
        invalidateScope();
}

void DiziRedizoModel::setPeriod(int days)
{
    const bool changed = days != m_period;
    publish(m_period, days, &DiziRedizoModel::periodChanged);
    if (!m_suppressingScopeInvalidation && changed)
        invalidateScope();
}

void DiziRedizoModel::setOnlyCrossProject(bool only)
{
    const bool changed = only != m_onlyCrossProject;
    publish(m_onlyCrossProject, only, &DiziRedizoModel::onlyCrossProjectChanged);
    if (!m_suppressingScopeInvalidation && changed)
        invalidateScope();
}

void DiziRedizoModel::setShowsInstructions(bool shows)
{
    const bool changed = shows != m_showsInstructions;
    publish(m_showsInstructions, shows, &DiziRedizoModel::showsInstructionsChanged);
    if (!m_suppressingScopeInvalidation && changed)
        invalidateScope();
}

void DiziRedizoModel::setSourceFilter(MuseumSourceFilter filter)
{
    const bool changed = filter != m_sourceFilter;
    publish(m_sourceFilter, filter, &DiziRedizoModel::sourceFilterChanged);
    if (m_suppressingScopeInvalidation || !changed)
        return;
    // The open keyword is reopened by the rebuild for the new filter.
    const MuseumOptionalString topic = m_readingTopicID;
    invalidateScope();
    // Has to follow invalidateScope(), which clears this member and closes the open keyword; that
    // is also why the topic is copied out beforehand.
    m_readingTopicAfterFilter = topic;
}

void DiziRedizoModel::setPathStart(MuseumOptionalString nodeID)
{
    publish(m_pathStart, std::move(nodeID), &DiziRedizoModel::pathStartChanged);
}

void DiziRedizoModel::clearPathStart()
{
    publish(m_pathStart, MuseumOptionalString(), &DiziRedizoModel::pathStartChanged);
    publish(m_route, QStringList(), &DiziRedizoModel::routeChanged);
    publish(m_routeMessage, MuseumOptionalMessage(), &DiziRedizoModel::routeMessageChanged);
}

// Empties what depends on the filters but keeps m_snapshot, so a new scope can be built without
// loading the sources again. The selection, the visible set, the path and the open keyword go too,
// as they may name nodes that the new scope lacks.
void DiziRedizoModel::invalidateScope()
{
    // A new id lets a result begun under the old one be recognised as outdated, even if its task
    // finished before the cancellation reached it.
    m_request = QUuid::createUuid();
    if (m_layoutTask)
        m_layoutTask->cancel();
    m_readingTopicAfterFilter.reset();
    dropCandidates();
    publish(m_graph, MuseumGraph(), &DiziRedizoModel::graphChanged);
    m_searchTexts.reset();
    publish(m_scopedSnapshot, MuseumSnapshot(), &DiziRedizoModel::scopedSnapshotChanged);
    publish(m_vocabularyPresentation, MuseumVocabularyPresentation(MuseumSnapshot()),
        &DiziRedizoModel::vocabularyPresentationChanged);
    if (m_semanticSearchTask)
        m_semanticSearchTask->cancel();
    m_semanticSearchTask.reset();
    publish(m_semanticSearchResults, MuseumGraphNodes(), &DiziRedizoModel::semanticSearchResultsChanged);
    publish(m_selectedID, MuseumOptionalString(), &DiziRedizoModel::selectedIDChanged);
    publish(m_visibleIDs, MuseumOptionalStringSet(), &DiziRedizoModel::visibleIDsChanged);
    publish(m_pathStart, MuseumOptionalString(), &DiziRedizoModel::pathStartChanged);
    closeReading();
    clearRoutes();
}

// The list of routes, the index into it and the shown route are reset together, so that the index
// does not outlive the list it belongs to.
void DiziRedizoModel::clearRoutes()
{
    publish(m_route, QStringList(), &DiziRedizoModel::routeChanged);
    publish(m_routes, MuseumRoutes(), &DiziRedizoModel::routesChanged);
    publish(m_routeIndex, 0, &DiziRedizoModel::routeIndexChanged);
    publish(m_routeMessage, MuseumOptionalMessage(), &DiziRedizoModel::routeMessageChanged);
}

// The serial makes two equal commands in a row distinct: a second Fit after one with serial 4
// carries 5 and still counts as a change.
void DiziRedizoModel::sendCommand(MuseumCanvasCommand::Action action)
{
    publish(m_command, MuseumCanvasCommand { std::move(action), m_command.serial + 1 },
        &DiziRedizoModel::commandChanged);
}

void DiziRedizoModel::fitCanvas()
{
    sendCommand(MuseumCanvasCommand::Fit {});
}

void DiziRedizoModel::clearVisibleIDs()
{
    publish(m_visibleIDs, MuseumOptionalStringSet(), &DiziRedizoModel::visibleIDsChanged);
}

// A period of 0 days means no lower bound. Otherwise the start is counted back from the clock at
// each call: a period of 7 gives the moment seven days before now, so later calls give later
// starts.
std::optional<QDateTime> DiziRedizoModel::periodStart() const
{
    if (m_period == 0)
        return std::nullopt;
    return m_calendar.addingDays(m_calendar.now(), -m_period);
}

std::optional<MuseumStringSet> DiziRedizoModel::capturedFolders() const
{
    // Without a selection, or before the snapshot has any folders to normalise against, the
    // selection is passed on as it stands.
    if (!m_selectedFolders || m_snapshot.folders.isEmpty())
        return m_selectedFolders;
    return MuseumSnapshot::normalizeSelectedFolders(m_selectedFolders, m_snapshot.folders);
}

// MARK: Backfill mirrors

void DiziRedizoModel::bindBackfillCoordinator()
{
    // A second binding would connect the mirrors again and apply each announcement twice.
    if (!m_backfillConnections.isEmpty())
        return;
    // The closures below refer to the coordinator itself and not to this local name, so they stay
    // valid after the function returns, for as long as the coordinator lives.
    MuseumInsightBackfillCoordinator& source = m_backfill;
    // Each mirror takes the current value now and every announced value
    // after; the connection ends with the model.
    auto subscribe = [this, &source](auto signal, std::function<void(DiziRedizoModel&)> apply) {
        apply(*this);
        QPointer<DiziRedizoModel> held(this);
        m_backfillConnections.push_back(QObject::connect(&source, signal, this, [held, apply] {
            if (held)
                apply(*held);
        }));
    };
    using C = MuseumInsightBackfillCoordinator;
    subscribe(&C::progressChanged, [&source](DiziRedizoModel& model) {
        model.publish(model.m_isExtractingInsights, source.isExtracting(),
            &DiziRedizoModel::isExtractingInsightsChanged);
        // The flag has been updated just above, which matters because releaseIdleContent() refuses
        // while it is set. Content that stop() had to leave in place during an extraction is
        // released here once the extraction ends.
        if (!source.isExtracting())
            model.releaseIdleContent();
    });
    subscribe(&C::progressChanged, [&source](DiziRedizoModel& model) {
        model.publish(model.m_extractingSourceIDs, source.extractingSourceIDs(),
            &DiziRedizoModel::extractingSourceIDsChanged);
    });
    subscribe(&C::progressChanged, [&source](DiziRedizoModel& model) {
        model.publish(model.m_extractCompletedCount, source.completedCount(),
            &DiziRedizoModel::extractCompletedCountChanged);
    });
    subscribe(&C::progressChanged, [&source](DiziRedizoModel& model) {
        model.publish(
            model.m_extractTotalCount, source.totalCount(), &DiziRedizoModel::extractTotalCountChanged);
    });
    subscribe(&C::stageChanged, [&source](DiziRedizoModel& model) {
        model.publish(model.m_extractActiveStageMessage, source.activeStageMessage(),
            &DiziRedizoModel::extractActiveStageMessageChanged);
    });
    subscribe(&C::stageChanged, [&source](DiziRedizoModel& model) {
        model.publish(model.m_extractStageBySourceID, MuseumMessageMap(source.stageBySourceID()),
            &DiziRedizoModel::extractStageBySourceIDChanged);
    });
    subscribe(&C::statusMessageChanged, [&source](DiziRedizoModel& model) {
        model.publish(model.m_extractStatusMessage, source.statusMessage(),
            &DiziRedizoModel::extractStatusMessageChanged);
    });
    subscribe(&C::completionRevisionChanged, [&source](DiziRedizoModel& model) {
        const int revision = source.completionRevision();
        // With revision 3 at construction, the immediate first call sees 3 again and returns; the
        // announcement of 4 passes and is handled once, however often it is repeated.
        if (revision == model.m_lastHandledCompletionRevision)
            return;
        model.m_lastHandledCompletionRevision = revision;
        // A completion while the page is hidden is only recorded.
        if (!model.m_pageVisible)
            return;
        QPointer<DiziRedizoModel> self(&model);
        // The job checks the model and its visibility again, because the page may have been hidden
        // or the model destroyed before the job gets to run.
        model.m_jobs.start([self]() -> QCoro::Task<> {
            if (self && self->m_pageVisible)
                co_await self->refresh();
        });
    });
}

// MARK: Page life

void DiziRedizoModel::setPageVisible(bool visible)
{
    // Sets the flag alone. Hiding the page this way neither cancels tasks nor releases content;
    // stop() does that.
    m_pageVisible = visible;
}

// Unlike invalidateScope(), this leaves the filters, the selection, the visible set, the route and
// the open keyword's id alone, so the page can return to the same place after the data is loaded
// again.
void DiziRedizoModel::emptyContent()
{
    publish(m_snapshot, MuseumSnapshot(), &DiziRedizoModel::snapshotChanged);
    m_searchTexts.reset();
    publish(m_scopedSnapshot, MuseumSnapshot(), &DiziRedizoModel::scopedSnapshotChanged);
    publish(m_vocabularyPresentation, MuseumVocabularyPresentation(MuseumSnapshot()),
        &DiziRedizoModel::vocabularyPresentationChanged);
    publish(m_graph, MuseumGraph(), &DiziRedizoModel::graphChanged);
    publish(m_readingCards, MuseumReadingCards(), &DiziRedizoModel::readingCardsChanged);
    if (m_semanticSearchTask)
        m_semanticSearchTask->cancel();
    m_semanticSearchTask.reset();
    publish(m_semanticSearchResults, MuseumGraphNodes(), &DiziRedizoModel::semanticSearchResultsChanged);
}

// Gathers the state that the vocabulary candidates are computed from. The cross-project filter is
// not part of it. The period is already resolved to a moment in time, so inputs taken later can
// differ without any setting having changed.
DiziRedizoModel::CandidateInputs DiziRedizoModel::candidateInputs() const
{
    return CandidateInputs { m_snapshot.sources, m_snapshot.rules, capturedFolders(), periodStart(),
        m_sourceFilter, m_showsInstructions };
}

// The inputs and the loaded flag are cleared together with the request, so that nothing still
// presents the old candidates as current.
void DiziRedizoModel::dropCandidates()
{
    m_candidateRequest = QUuid::createUuid();
    m_candidateInputs.reset();
    if (m_vocabularyTask)
        m_vocabularyTask->cancel();
    m_vocabularyTask.reset();
    m_vocabularyLoaded = false;
    publish(m_vocabularyIsLoading, false, &DiziRedizoModel::vocabularyIsLoadingChanged);
}

void DiziRedizoModel::releaseIdleContent()
{
    if (m_pageVisible || m_isExtractingInsights || m_saving)
        return;
    // Remembered so that the keyword can be opened again once there is data; without an open
    // keyword, a topic remembered earlier is kept.
    if (m_readingTopicID)
        m_readingTopicAfterFilter = m_readingTopicID;
    // The snapshot emptied below must not pass for a loaded one.
    publish(m_loadedSnapshot, false, &DiziRedizoModel::loadedSnapshotChanged);
    dropCandidates();
    emptyContent();
    // The job captures the function alone, so it does not touch the model while it waits.
    auto release = m_store.releaseSourceCache;
    m_cacheReleaseTask = m_jobs.start([release]() -> QCoro::Task<> { co_await release(); });
}

void DiziRedizoModel::stop()
{
    // Must be cleared before releaseIdleContent() at the end, which does nothing for a visible
    // page.
    m_pageVisible = false;
    // The ids are renewed before the tasks are cancelled, so that work finishing in between
    // already counts as outdated.
    m_lifecycleRevision = QUuid::createUuid();
    m_refreshRevision = QUuid::createUuid();
    m_request = QUuid::createUuid();
    m_readingRequest = QUuid::createUuid();
    for (std::optional<TaskHandle>* task : { &m_refreshTask, &m_layoutTask, &m_readingTask }) {
        if (*task)
            (*task)->cancel();
        task->reset();
    }
    dropCandidates();
    publish(m_loading, false, &DiziRedizoModel::loadingChanged);
    publish(m_refreshing, false, &DiziRedizoModel::refreshingChanged);
    publish(m_arranging, false, &DiziRedizoModel::arrangingChanged);
    publish(m_readingLoading, false, &DiziRedizoModel::readingLoadingChanged);
    publish(m_vocabularyIsLoading, false, &DiziRedizoModel::vocabularyIsLoadingChanged);
    // Before the saved workspace was read, the model holds only the default
    // one: writing it would replace the user's positions, pins and camera.
    if (m_loadedWorkspace || m_workspaceReported)
        writeWorkspace(m_workspace);
    // Does nothing while an extraction is running; the progress mirror calls it again when that
    // ends.
    releaseIdleContent();
}

// MARK: Selection and reading

void DiziRedizoModel::select(MuseumOptionalString nodeID)
{
    // An explicit selection overrides a keyword that was waiting to be reopened after a filter
    // change.
    m_readingTopicAfterFilter.reset();
    publish(m_selectedID, nodeID, &DiziRedizoModel::selectedIDChanged);
    // Clearing the selection closes the reading but returns before the route check, so a shown
    // route stays.
    if (!nodeID) {
        closeReading();
        return;
    }
    const QString& id = *nodeID;
    if (id.startsWith(kKeywordPrefix)) {
        const QString topic = id.mid(2);
        // Selecting the keyword that is already open keeps its cards and focused record. For
        // another one, the new request id sets earlier card loads apart, and the old cards are
        // emptied so that they do not appear under the new keyword.
        if (m_readingTopicID != topic) {
            m_readingRequest = QUuid::createUuid();
            publish(m_readingTopicID, MuseumOptionalString(topic), &DiziRedizoModel::readingTopicIDChanged);
            publish(m_readingCards, MuseumReadingCards(), &DiziRedizoModel::readingCardsChanged);
            publish(m_readingRecordID, MuseumOptionalString(), &DiziRedizoModel::readingRecordIDChanged);
            publish(m_readingLoading, true, &DiziRedizoModel::readingLoadingChanged);
        }
    } else if (id.startsWith(kRecordPrefix)) {
        const QString record = id.mid(2);
        // A record that belongs to the open keyword is focused within it; any other record closes
        // the reading.
        const std::optional<MuseumTopic> topic = readingTopic();
        if (topic && topic->recordIDs().contains(record))
            focusReadingRecord(record, true);
        else
            closeReading();
    } else {
        closeReading();
    }
    // Stepping along a route keeps it: with the route k:a, r:1, k:b, selecting r:1 changes nothing
    // here, while selecting k:c clears the routes.
    if (!m_route.contains(id))
        clearRoutes();
}

// Leaves m_selectedID and m_readingTopicAfterFilter alone; callers rely on this to close the
// reading without losing the selection they have just set.
void DiziRedizoModel::closeReading()
{
    m_readingRequest = QUuid::createUuid();
    publish(m_readingTopicID, MuseumOptionalString(), &DiziRedizoModel::readingTopicIDChanged);
    publish(m_readingCards, MuseumReadingCards(), &DiziRedizoModel::readingCardsChanged);
    publish(m_readingRecordID, MuseumOptionalString(), &DiziRedizoModel::readingRecordIDChanged);
    publish(m_readingLoading, false, &DiziRedizoModel::readingLoadingChanged);
}

void DiziRedizoModel::focusReadingRecord(const QString& recordID, bool scroll)
{
    const std::optional<MuseumTopic> topic = readingTopic();
    // A record outside the open keyword's topic, or a call with no keyword open, is ignored.
    if (!topic || !topic->recordIDs().contains(recordID))
        return;
    // The canvas is moved just when the record changes, so focusing the same record again does not
    // shift the view.
    if (m_readingRecordID != recordID) {
        publish(m_readingRecordID, MuseumOptionalString(recordID), &DiziRedizoModel::readingRecordIDChanged);
        sendCommand(MuseumCanvasCommand::EnsureVisible { kRecordPrefix + recordID });
    }
    // Counts up even for the record already in focus, so that a repeated request scrolls again: 3
    // becomes 4 although the record id is the same.
    if (scroll)
        publish(m_readingScrollRevision, m_readingScrollRevision + 1,
            &DiziRedizoModel::readingScrollRevisionChanged);
}

void DiziRedizoModel::saveWorkspace(const MuseumWorkspace& next)
{
    // From here on stop() may write the workspace even if the saved one was never read, as real
    // positions have been reported.
    m_workspaceReported = true;
    writeWorkspace(next);
}

// Merges `next` into the current workspace, publishes the result and then saves it. stop() passes
// m_workspace itself, in which case the exploration is the one part that can change.
void DiziRedizoModel::writeWorkspace(const MuseumWorkspace& next)
{
    MuseumWorkspace merged;
    // Old positions are the base, so nodes missing from `next` keep theirs: a at (0,0) and b at
    // (5,5), merged with b at (9,9), give a at (0,0) and b at (9,9). Pins are replaced as a whole,
    // since merging would bring removed pins back.
    merged.positions = m_workspace.positions;
    for (const auto& [id, point] : next.positions)
        merged.positions[id] = point;
    merged.pinned = next.pinned;
    merged.scale = next.scale;
    merged.offset = next.offset;
    merged.hasCamera = next.hasCamera;
    merged.exploration = exploration();
    // The layout version and signature come from the current workspace; what `next` holds in them
    // is ignored.
    merged.layoutVersion = m_workspace.layoutVersion;
    merged.layoutSignature = m_workspace.layoutSignature;
    publish(m_workspace, merged, &DiziRedizoModel::workspaceChanged);

    QPointer<DiziRedizoModel> self(this);
    auto save = m_store.saveWorkspace;
    // The job works on its own copies and needs the model just to report an error. A failed save
    // does not roll back the workspace published above.
    m_jobs.start([self, save, merged]() -> QCoro::Task<> {
        const Result<void> saved = co_await save(merged);
        if (!saved && self)
            self->publish(self->m_error,
                MuseumOptionalMessage(MuseumMessage { MuseumL10n::Key::layoutSaveError, {} }),
                &DiziRedizoModel::errorChanged);
    });
}

// MARK: Derived values

MuseumExploration DiziRedizoModel::exploration() const
{
    MuseumExploration result;
    result.folders = m_selectedFolders;
    result.period = m_period;
    result.visibleIDs = m_visibleIDs;
    result.selectedID = m_selectedID;
    // While the reading is closed and waits to be reopened, the remembered topic stands in, so a
    // save in that interval does not lose the open keyword.
    result.readingTopicID = m_readingTopicID ? m_readingTopicID : m_readingTopicAfterFilter;
    result.pathStart = m_pathStart;
    result.route = m_route;
    result.sourceFilter = m_sourceFilter;
    result.showsInstructions = m_showsInstructions;
    result.onlyCrossProject = m_onlyCrossProject;
    return result;
}

MuseumGraph DiziRedizoModel::displayed() const
{
    // No set means the whole graph; an empty set is different and goes through subset().
    if (!m_visibleIDs)
        return m_graph;
    return m_graph.subset(*m_visibleIDs);
}

// Searches the whole graph and not displayed(), so a selected node outside the visible set is
// still found. Empty once the graph has been cleared, even if an id is still selected.
std::optional<MuseumGraphNode> DiziRedizoModel::selectedNode() const
{
    if (!m_selectedID)
        return std::nullopt;
    for (const MuseumGraphNode& node : m_graph.nodes) {
        if (node.id == *m_selectedID)
            return node;
    }
    return std::nullopt;
}

// Looks the open keyword up in the scoped snapshot. One that is disabled, pending or out of scope
// gives nothing although m_readingTopicID is set, and callers then treat its records as not
// belonging to the reading.
std::optional<MuseumTopic> DiziRedizoModel::readingTopic() const
{
    if (!m_readingTopicID)
        return std::nullopt;
    for (const MuseumTopic& topic : m_scopedSnapshot.topics) {
        if (topic.keyword.id == *m_readingTopicID && topic.keyword.enabled && !topic.keyword.isPending())
            return topic;
    }
    return std::nullopt;
}

// With a route shown, the selected node itself is marked. Otherwise an open keyword takes
// precedence over a record selected within it: with keyword abc open and r:7 selected, the result
// is k:abc, but r:7 on a route.
MuseumOptionalString DiziRedizoModel::canvasSelection() const
{
    if (!m_route.isEmpty())
        return m_selectedID;
    if (m_readingTopicID)
        return kKeywordPrefix + *m_readingTopicID;
    return m_selectedID;
}

QList<MuseumSource> DiziRedizoModel::unorganizedInScope() const
{
    QList<MuseumSource> result;
    for (const MuseumSource& source : m_scopedSnapshot.sources) {
        if (source.isUnorganizedRawTranscript)
            result.push_back(source);
    }
    // Newest first; sources of the same date are ordered by id, so the list does not depend on the
    // order in the snapshot.
    std::stable_sort(result.begin(), result.end(), [](const MuseumSource& a, const MuseumSource& b) {
        if (a.date != b.date)
            return a.date > b.date;
        return CodePointOrder()(a.id, b.id);
    });
    return result;
}

} // namespace velmora
