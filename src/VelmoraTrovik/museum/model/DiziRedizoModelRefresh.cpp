/*
 * Brings records from the store into the model and restores a saved view. A refresh waits for a
 * pending cache release, loads the workspace once, shows the cached snapshot if there is one, then
 * loads the fresh snapshot and rebuilds only if it differs. The model may be stopped or destroyed
 * during any wait, so each co_await that leads back to members is followed by a check. Applying a
 * snapshot and restoring a view both set folders through the ordinary setters, with suppression
 * flags raised so that those setters do not start work of their own.
 */
#include "VelmoraTrovik/museum/model/DiziRedizoModel.h"

#include <QPointer>

namespace velmora {

QCoro::Task<> DiziRedizoModel::refresh()
{
    // A call made during a refresh or a save returns at once and is not queued.
    if (m_refreshTask || m_saving)
        co_return;
    const QUuid ticket = QUuid::createUuid();
    m_refreshRevision = ticket;
    TaskHandle handle;
    m_refreshTask = handle;
    QPointer<DiziRedizoModel> self(this);
    co_await performRefresh(handle.token());
    handle.markFinished();
    // stop() renews the ticket and clears the handle itself.
    if (self && self->m_refreshRevision == ticket)
        self->m_refreshTask.reset();
}

QCoro::Task<> DiziRedizoModel::performRefresh(CancellationToken cancellation)
{
    QPointer<DiziRedizoModel> self(this);
    // The lifecycle revision tells one life of the page from the next. A run begun in an earlier
    // life must not change the flags of the current one, even though the model object is the same.
    const QUuid revision = m_lifecycleRevision;
    const auto samePageLife = [&] { return self && self->m_lifecycleRevision == revision; };
    // Lowers both progress flags. The exits after the flags are raised go through it, except where
    // the model is known to be gone, and it checks the page's life itself, so it may be called
    // when stale.
    const auto finish = [&] {
        if (!samePageLife())
            return;
        publish(m_loading, false, &DiziRedizoModel::loadingChanged);
        publish(m_refreshing, false, &DiziRedizoModel::refreshingChanged);
    };
    const auto stale = [&] { return !samePageLife() || cancellation.isCancelled(); };

    // A release of the store's caches ends before anything is read again.
    if (m_cacheReleaseTask) {
        // Waits on a copy of the handle, since the member can be reset or the model destroyed in
        // the meantime.
        const TaskHandle release = *m_cacheReleaseTask;
        co_await release.finished();
    }
    if (stale())
        co_return;
    m_cacheReleaseTask.reset();
    // The loading state is shown only while there are no records yet. Later refreshes raise just
    // the refreshing flag.
    publish(m_loading, !m_loadedSnapshot, &DiziRedizoModel::loadingChanged);
    publish(m_refreshing, true, &DiziRedizoModel::refreshingChanged);

    // The saved workspace is read once per model; afterwards the model's
    // own workspace is the one that counts.
    if (!m_loadedWorkspace) {
        // The function is copied into this frame so that the callable outlives the wait even if
        // the model that holds it does not. The two loads below do the same.
        auto load = m_store.loadWorkspace;
        MuseumWorkspace loaded = co_await load();
        if (stale()) {
            finish();
            co_return;
        }
        publish(m_workspace, loaded, &DiziRedizoModel::workspaceChanged);
        // Set only after the load was accepted, so a run that went stale leaves the next refresh
        // to read the workspace again.
        m_loadedWorkspace = true;
        // Restored before the first snapshot is applied, so the first rebuild already uses the
        // saved filters. Saved folders that no longer fit are normalized once the snapshot's
        // folders are known.
        if (loaded.exploration)
            restore(*loaded.exploration);
    }

    if (!m_loadedSnapshot && m_usesStoreSnapshot) {
        auto cachedSnapshot = m_store.cachedSnapshot;
        const std::optional<MuseumSnapshot> cached = co_await cachedSnapshot();
        if (cached) {
            if (stale()) {
                finish();
                co_return;
            }
            // The cached records give a usable graph before the slower fresh load begins. If the
            // fresh ones turn out equal, the second apply below returns false and there is no
            // second layout.
            if (applyLoadedSnapshot(*cached)) {
                co_await rebuild(false);
                if (stale()) {
                    finish();
                    co_return;
                }
            }
            publish(m_loading, false, &DiziRedizoModel::loadingChanged);
        }
    }

    auto loadSnapshot = m_loadSnapshot;
    const Result<MuseumSnapshot> fresh = co_await loadSnapshot(cancellation);
    if (!fresh) {
        // Cancellation is not reported as an error. After a real failure the records already shown
        // stay in place.
        if (!fresh.error().isCancelled() && samePageLife())
            publish(m_error, MuseumOptionalMessage(MuseumMessage { MuseumL10n::Key::readError, {} }),
                &DiziRedizoModel::errorChanged);
        finish();
        co_return;
    }
    if (stale()) {
        finish();
        co_return;
    }
    if (applyLoadedSnapshot(*fresh)) {
        co_await rebuild(false);
        if (!self)
            co_return;
    }
    finish();
}

// Takes over a loaded snapshot and returns whether the graph must be rebuilt. The caller does the
// rebuild, as this function cannot wait.
bool DiziRedizoModel::applyLoadedSnapshot(const MuseumSnapshot& loaded)
{
    // No selection needs no normalizing, and an empty folder list offers nothing to normalize
    // against, so the selection is then left as it is.
    if (m_selectedFolders && !loaded.folders.isEmpty()) {
        const MuseumOptionalStringSet normalized
            = MuseumSnapshot::normalizeSelectedFolders(m_selectedFolders, loaded.folders);
        if (normalized != m_selectedFolders) {
            m_suppressingScopeInvalidation = true;
            m_suppressingFilterAutoFit = true;
            setSelectedFolders(normalized);
            m_suppressingScopeInvalidation = false;
            // The page's reaction to the folder change still sees the flag
            // in this turn and starts no second rebuild.
            later([](DiziRedizoModel& model) { model.m_suppressingFilterAutoFit = false; });
        }
    }
    // Compared before m_snapshot is replaced below; afterwards the two sides would be equal.
    const bool unchanged = m_snapshot.sources == loaded.sources && m_snapshot.rules == loaded.rules;
    // An empty graph asks for a rebuild even when the records are unchanged, for instance when an
    // earlier layout was cancelled.
    const bool needsRebuild = !unchanged || m_graph.nodes.isEmpty();
    publish(m_loadedSnapshot, true, &DiziRedizoModel::loadedSnapshotChanged);
    const bool sameShape
        = m_snapshot.folders == loaded.folders && m_snapshot.skippedCount == loaded.skippedCount;
    // A change in folders or skipped count alone is published but does not cause a new layout.
    if (needsRebuild || !sameShape) {
        m_snapshot = loaded;
        Q_EMIT snapshotChanged();
    }
    publish(m_error, MuseumOptionalMessage(), &DiziRedizoModel::errorChanged);
    return needsRebuild;
}

// Applies a saved exploration and returns whether it changed the scope. goBack uses the answer to
// decide on a rebuild, while performRefresh ignores it because the snapshot step that follows
// decides there.
bool DiziRedizoModel::restore(const MuseumExploration& saved)
{
    MuseumOptionalStringSet folders = saved.resolvedFolders();
    if (!m_snapshot.folders.isEmpty() && folders)
        folders = MuseumSnapshot::normalizeSelectedFolders(folders, m_snapshot.folders);
    const bool cross = saved.onlyCrossProject.value_or(false);
    const MuseumSourceFilter filter = saved.sourceFilter.value_or(MuseumSourceFilter::all);
    const bool shows = saved.showsInstructions.value_or(false);
    // Compared before the setters run, since they overwrite the values on the left.
    const bool scopeChanged = m_selectedFolders != folders || m_period != saved.period
        || m_onlyCrossProject != cross || m_sourceFilter != filter || m_showsInstructions != shows;

    m_suppressingScopeInvalidation = true;
    m_suppressingFilterAutoFit = true;
    setSelectedFolders(folders);
    setPeriod(saved.period);
    setOnlyCrossProject(cross);
    setSourceFilter(filter);
    setShowsInstructions(shows);
    publish(m_visibleIDs, saved.visibleIDs, &DiziRedizoModel::visibleIDsChanged);
    publish(m_selectedID, saved.selectedID, &DiziRedizoModel::selectedIDChanged);
    publish(m_pathStart, saved.pathStart, &DiziRedizoModel::pathStartChanged);
    publish(m_route, saved.route, &DiziRedizoModel::routeChanged);
    // The alternatives are not saved with the view. The next rebuild finds them again from the
    // restored route.
    publish(m_routes, MuseumRoutes(), &DiziRedizoModel::routesChanged);
    publish(m_routeIndex, 0, &DiziRedizoModel::routeIndexChanged);

    if (saved.route.isEmpty()) {
        publish(m_routeMessage, MuseumOptionalMessage(), &DiziRedizoModel::routeMessageChanged);
    } else {
        const auto records = std::count_if(
            saved.route.cbegin(), saved.route.cend(), [](const QString& id) { return id.startsWith(u"r:"); });
        publish(m_routeMessage,
            MuseumOptionalMessage(MuseumMessage { MuseumL10n::Key::pathFiles, { QString::number(records) } }),
            &DiziRedizoModel::routeMessageChanged);
    }

    // If no topic was saved, a selected keyword stands in for it: the selection "k:abc" gives the
    // topic "abc", while a record selection gives none.
    MuseumOptionalString topic = saved.readingTopicID;
    if (!topic && saved.selectedID && saved.selectedID->startsWith(u"k:"))
        topic = saved.selectedID->mid(2);
    if (!topic) {
        m_readingTopicAfterFilter.reset();
        closeReading();
    } else {
        // Kept for the next rebuild, which reopens the topic if its keyword is in the new graph.
        m_readingTopicAfterFilter = topic;
        // With a graph present and the scope unchanged no rebuild need follow, so the panel is
        // switched here: empty cards, the loading flag, and the selected record as focus.
        if (!m_graph.nodes.isEmpty() && !scopeChanged && m_readingTopicID != topic) {
            // A new request id disowns a prepareReading still running for the previous topic.
            m_readingRequest = QUuid::createUuid();
            publish(m_readingTopicID, topic, &DiziRedizoModel::readingTopicIDChanged);
            publish(m_readingCards, MuseumReadingCards(), &DiziRedizoModel::readingCardsChanged);
            MuseumOptionalString record;
            if (saved.selectedID && saved.selectedID->startsWith(u"r:"))
                record = saved.selectedID->mid(2);
            publish(m_readingRecordID, record, &DiziRedizoModel::readingRecordIDChanged);
            publish(m_readingLoading, true, &DiziRedizoModel::readingLoadingChanged);
        }
    }

    m_suppressingScopeInvalidation = false;
    later([](DiziRedizoModel& model) { model.m_suppressingFilterAutoFit = false; });
    return scopeChanged;
}

} // namespace velmora
