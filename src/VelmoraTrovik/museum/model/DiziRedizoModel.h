#pragma once

#include "VelmoraTrovik/museum/graph/MuseumCanvasCommand.h"
#include "VelmoraTrovik/museum/graph/MuseumGraph.h"
#include "VelmoraTrovik/museum/graph/MuseumWorkspace.h"
#include "VelmoraTrovik/museum/index/MuseumReading.h"
#include "VelmoraTrovik/museum/index/MuseumValues.h"
#include "VelmoraTrovik/museum/keywords/MuseumVocabularyPresentation.h"
#include "VelmoraTrovik/museum/model/MuseumModelStore.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/dates/Calendar.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class Clock;
class MuseumInsightBackfillCoordinator;

using MuseumOptionalMessage = std::optional<MuseumMessage>;
using MuseumOptionalString = std::optional<QString>;
using MuseumOptionalStringSet = std::optional<MuseumStringSet>;
using MuseumOptionalWorkspace = std::optional<MuseumWorkspace>;
using MuseumReadingCards = QList<MuseumReadingCard>;
using MuseumGraphNodes = QList<MuseumGraphNode>;
using MuseumRoutes = QList<QStringList>;
using MuseumRulesList = QList<MuseumRules>;
using MuseumMessageMap = std::map<QString, MuseumMessage, CodePointOrder>;

// The whole state of the idea museum page, without widgets: the loaded
// index and its scope, the keyword graph laid out for the canvas, the
// selection and the open reading, paths and routes, the viewpoint search,
// keyword edits with their undo list, and the progress of the insight
// backfill. The page reads the properties, writes the scope and a few view
// fields and calls the operations; the canvas, the reading panel and the
// vocabulary panel get values from it and report back through the page.
//
// Main thread only. Scoping, graph building, layout, reading cards and the
// vocabulary list run on the worker pool over copies of their inputs; each
// job carries the token of its kind (scope build, reading, refresh, page
// life) and drops its result when the token was replaced meanwhile. Every
// property's change signal is emitted after the new value is stored.
class DiziRedizoModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(MuseumSnapshot snapshot READ snapshot NOTIFY snapshotChanged)
    Q_PROPERTY(MuseumSnapshot scopedSnapshot READ scopedSnapshot NOTIFY scopedSnapshotChanged)
    Q_PROPERTY(MuseumVocabularyPresentation vocabularyPresentation READ vocabularyPresentation NOTIFY
            vocabularyPresentationChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(bool arranging READ arranging NOTIFY arrangingChanged)
    Q_PROPERTY(MuseumOptionalMessage error READ error NOTIFY errorChanged)
    Q_PROPERTY(MuseumGraph graph READ graph NOTIFY graphChanged)
    Q_PROPERTY(MuseumWorkspace workspace READ workspace NOTIFY workspaceChanged)
    Q_PROPERTY(int layoutRevision READ layoutRevision NOTIFY layoutRevisionChanged)
    Q_PROPERTY(MuseumOptionalString selectedID READ selectedID NOTIFY selectedIDChanged)
    Q_PROPERTY(MuseumOptionalString readingTopicID READ readingTopicID NOTIFY readingTopicIDChanged)
    Q_PROPERTY(MuseumReadingCards readingCards READ readingCards NOTIFY readingCardsChanged)
    Q_PROPERTY(
        MuseumGraphNodes semanticSearchResults READ semanticSearchResults NOTIFY semanticSearchResultsChanged)
    Q_PROPERTY(MuseumOptionalString readingRecordID READ readingRecordID NOTIFY readingRecordIDChanged)
    Q_PROPERTY(int readingScrollRevision READ readingScrollRevision NOTIFY readingScrollRevisionChanged)
    Q_PROPERTY(bool readingLoading READ readingLoading NOTIFY readingLoadingChanged)
    Q_PROPERTY(MuseumOptionalStringSet selectedFolders READ selectedFolders WRITE setSelectedFolders NOTIFY
            selectedFoldersChanged)
    Q_PROPERTY(int period READ period WRITE setPeriod NOTIFY periodChanged)
    Q_PROPERTY(
        bool onlyCrossProject READ onlyCrossProject WRITE setOnlyCrossProject NOTIFY onlyCrossProjectChanged)
    Q_PROPERTY(
        MuseumSourceFilter sourceFilter READ sourceFilter WRITE setSourceFilter NOTIFY sourceFilterChanged)
    Q_PROPERTY(bool showsInstructions READ showsInstructions WRITE setShowsInstructions NOTIFY
            showsInstructionsChanged)
    Q_PROPERTY(bool vocabularyIsLoading READ vocabularyIsLoading NOTIFY vocabularyIsLoadingChanged)
    Q_PROPERTY(int vocabularyRevision READ vocabularyRevision NOTIFY vocabularyRevisionChanged)
    Q_PROPERTY(MuseumOptionalStringSet visibleIDs READ visibleIDs NOTIFY visibleIDsChanged)
    Q_PROPERTY(MuseumOptionalString pathStart READ pathStart WRITE setPathStart NOTIFY pathStartChanged)
    Q_PROPERTY(QStringList route READ route NOTIFY routeChanged)
    Q_PROPERTY(MuseumRoutes routes READ routes NOTIFY routesChanged)
    Q_PROPERTY(int routeIndex READ routeIndex NOTIFY routeIndexChanged)
    Q_PROPERTY(MuseumOptionalMessage routeMessage READ routeMessage NOTIFY routeMessageChanged)
    Q_PROPERTY(MuseumCanvasCommand command READ command NOTIFY commandChanged)
    Q_PROPERTY(MuseumRulesList undoRules READ undoRules NOTIFY undoRulesChanged)
    Q_PROPERTY(MuseumOptionalString deletedKeywordNotice READ deletedKeywordNotice NOTIFY
            deletedKeywordNoticeChanged)
    Q_PROPERTY(MuseumOptionalWorkspace previousView READ previousView NOTIFY previousViewChanged)
    Q_PROPERTY(bool isExtractingInsights READ isExtractingInsights NOTIFY isExtractingInsightsChanged)
    Q_PROPERTY(MuseumStringSet extractingSourceIDs READ extractingSourceIDs NOTIFY extractingSourceIDsChanged)
    Q_PROPERTY(int extractCompletedCount READ extractCompletedCount NOTIFY extractCompletedCountChanged)
    Q_PROPERTY(int extractTotalCount READ extractTotalCount NOTIFY extractTotalCountChanged)
    Q_PROPERTY(MuseumOptionalMessage extractActiveStageMessage READ extractActiveStageMessage NOTIFY
            extractActiveStageMessageChanged)
    Q_PROPERTY(MuseumMessageMap extractStageBySourceID READ extractStageBySourceID NOTIFY
            extractStageBySourceIDChanged)
    Q_PROPERTY(MuseumOptionalMessage extractStatusMessage READ extractStatusMessage NOTIFY
            extractStatusMessageChanged)
    Q_PROPERTY(bool loadedSnapshot READ loadedSnapshot NOTIFY loadedSnapshotChanged)

public:
    // A fresh index; by default the store's own rescan.
    using LoadSnapshot = std::function<QCoro::Task<Result<MuseumSnapshot>>(CancellationToken)>;
    using RulesEdit = std::function<void(MuseumRules&)>;

    struct Dependencies {
        MuseumModelStore store;
        // One per store, shared by every model over it; outlives the model.
        MuseumInsightBackfillCoordinator& backfill;
        // Wall time for the periods, in the device's zone; outlives the model.
        const Clock& clock;
        // The language the graph's own labels are worded in until the page
        // sets another.
        AppLanguage language;
        // Handed on when the page starts an extraction; may be null.
        AppSettings* appSettings = nullptr;
        std::function<bool()> isLiveCaptureActive = [] { return false; };
        // Absent: the store's rescan, after the store's cached snapshot.
        std::optional<LoadSnapshot> loadSnapshot;
    };

    explicit DiziRedizoModel(Dependencies dependencies, QObject* parent = nullptr);
    ~DiziRedizoModel() override;

    // Published state.
    const MuseumSnapshot& snapshot() const { return m_snapshot; }
    const MuseumSnapshot& scopedSnapshot() const { return m_scopedSnapshot; }
    const MuseumVocabularyPresentation& vocabularyPresentation() const { return m_vocabularyPresentation; }
    bool loading() const { return m_loading; }
    bool refreshing() const { return m_refreshing; }
    bool saving() const { return m_saving; }
    bool arranging() const { return m_arranging; }
    const MuseumOptionalMessage& error() const { return m_error; }
    const MuseumGraph& graph() const { return m_graph; }
    const MuseumWorkspace& workspace() const { return m_workspace; }
    int layoutRevision() const { return m_layoutRevision; }
    const MuseumOptionalString& selectedID() const { return m_selectedID; }
    const MuseumOptionalString& readingTopicID() const { return m_readingTopicID; }
    const MuseumReadingCards& readingCards() const { return m_readingCards; }
    const MuseumGraphNodes& semanticSearchResults() const { return m_semanticSearchResults; }
    const MuseumOptionalString& readingRecordID() const { return m_readingRecordID; }
    int readingScrollRevision() const { return m_readingScrollRevision; }
    bool readingLoading() const { return m_readingLoading; }
    const MuseumOptionalStringSet& selectedFolders() const { return m_selectedFolders; }
    int period() const { return m_period; }
    bool onlyCrossProject() const { return m_onlyCrossProject; }
    MuseumSourceFilter sourceFilter() const { return m_sourceFilter; }
    bool showsInstructions() const { return m_showsInstructions; }
    bool vocabularyIsLoading() const { return m_vocabularyIsLoading; }
    int vocabularyRevision() const { return m_vocabularyRevision; }
    const MuseumOptionalStringSet& visibleIDs() const { return m_visibleIDs; }
    const MuseumOptionalString& pathStart() const { return m_pathStart; }
    const QStringList& route() const { return m_route; }
    const MuseumRoutes& routes() const { return m_routes; }
    int routeIndex() const { return m_routeIndex; }
    const MuseumOptionalMessage& routeMessage() const { return m_routeMessage; }
    const MuseumCanvasCommand& command() const { return m_command; }
    const MuseumRulesList& undoRules() const { return m_undoRules; }
    const MuseumOptionalString& deletedKeywordNotice() const { return m_deletedKeywordNotice; }
    const MuseumOptionalWorkspace& previousView() const { return m_previousView; }
    bool isExtractingInsights() const { return m_isExtractingInsights; }
    const MuseumStringSet& extractingSourceIDs() const { return m_extractingSourceIDs; }
    int extractCompletedCount() const { return m_extractCompletedCount; }
    int extractTotalCount() const { return m_extractTotalCount; }
    const MuseumOptionalMessage& extractActiveStageMessage() const { return m_extractActiveStageMessage; }
    const MuseumMessageMap& extractStageBySourceID() const { return m_extractStageBySourceID; }
    const MuseumOptionalMessage& extractStatusMessage() const { return m_extractStatusMessage; }
    bool loadedSnapshot() const { return m_loadedSnapshot; }

    // The scope. A changed value throws away what was derived from the old
    // scope; the page then rebuilds (unless `loading` or
    // `suppressingFilterAutoFit()`).
    void setSelectedFolders(MuseumOptionalStringSet folders);
    void setPeriod(int days);
    void setOnlyCrossProject(bool only);
    void setSourceFilter(MuseumSourceFilter filter);
    void setShowsInstructions(bool shows);

    // Written by the page when the user marks or clears a path start.
    void setPathStart(MuseumOptionalString nodeID);
    // Clears the path start with the route on display and its status line.
    void clearPathStart();

    // Unpublished state the page and the tests read.
    AppSettings* appSettings() const { return m_appSettings; }
    bool isLiveCaptureActive() const { return m_isLiveCaptureActive(); }
    AppLanguage language() const { return m_language; }
    bool pageVisible() const { return m_pageVisible; }
    bool loadedWorkspace() const { return m_loadedWorkspace; }
    bool suppressingFilterAutoFit() const { return m_suppressingFilterAutoFit; }
    bool vocabularyLoaded() const { return m_vocabularyLoaded; }
    const QUuid& request() const { return m_request; }
    const QUuid& readingRequest() const { return m_readingRequest; }
    const MuseumOptionalString& readingTopicAfterFilter() const { return m_readingTopicAfterFilter; }
    int lastHandledCompletionRevision() const { return m_lastHandledCompletionRevision; }
    bool isRefreshRunning() const { return m_refreshTask.has_value(); }
    bool isReleasingCache() const { return m_cacheReleaseTask.has_value(); }
    bool isBoundToBackfill() const { return !m_backfillConnections.isEmpty(); }
    MuseumInsightBackfillCoordinator& backfillCoordinator() const { return m_backfill; }

    // Derived, read-only.
    MuseumExploration exploration() const;
    MuseumGraph displayed() const;
    std::optional<MuseumGraphNode> selectedNode() const;
    std::optional<MuseumTopic> readingTopic() const;
    MuseumOptionalString canvasSelection() const;
    QList<MuseumSource> unorganizedInScope() const;
    // The earliest date the period filter lets in; none for every date.
    std::optional<QDateTime> periodCutoffDate() const { return periodStart(); }

    // Page life. The page sets visibility when it comes on screen and binds
    // the backfill again; stop() when it leaves.
    void setPageVisible(bool visible);
    void bindBackfillCoordinator();
    void releaseIdleContent();
    void stop();

    // Selection and reading.
    void select(MuseumOptionalString nodeID);
    void closeReading();
    void focusReadingRecord(const QString& recordID, bool scroll);
    // Merges the canvas's workspace into the model's and writes it.
    void saveWorkspace(const MuseumWorkspace& next);

    // Loading.
    QCoro::Task<> refresh();
    QCoro::Task<> rebuild(bool reset);
    QCoro::Task<> setLanguage(AppLanguage language);

    // Exploration and routes.
    void reveal(const QString& nodeID);
    void expand(const QString& nodeID);
    void connect();
    void nextPath();
    void showAll();
    void goBack();
    // Asks the canvas to fit the graph (a new command, serial + 1).
    void fitCanvas();
    // Sends the canvas one action as a new command with serial + 1, so the
    // same action twice in a row is performed twice.
    void sendCommand(MuseumCanvasCommand::Action action);
    // Shows the whole scoped graph again instead of a narrowed node set.
    void clearVisibleIDs();

    // Reading cards and the viewpoint search.
    QCoro::Task<> prepareReading();
    // Searches the scope's records on the worker pool and publishes what it
    // found unless a newer search, a scope change or `cancellation` came
    // first; a query under two characters empties the results at once.
    QCoro::Task<> updateSemanticSearch(QString query, CancellationToken cancellation = {});

    // Keyword edits and undo.
    QCoro::Task<> change(RulesEdit edit);
    QCoro::Task<> undo();
    QCoro::Task<> deleteKeyword(const QString& keywordID);
    void deleteSelectedKeyword();
    // The undo banner was closed, or its time ran out.
    void clearDeletedKeywordNotice();
    QCoro::Task<> loadCandidateVocabulary();

    // The match key of the viewpoint search: trimmed, composed, case and
    // width folded (accents kept), without blanks between a Latin letter or
    // digit and an ideograph.
    static QString searchKey(QStringView text);
    // What the viewpoint search reads of a record: the overview, then each
    // viewpoint's cleaned point and detail without speaker attributions.
    static QString searchableText(const MuseumSource& source);
    // The records of `sources` whose searchable text holds the key of
    // `query`, as the graph's record nodes, in order, at most eight; none for
    // a query under two characters or once `cancellation` is cancelled.
    // `searchTexts` are `searchTexts(sources)`.
    static MuseumGraphNodes semanticMatches(const QList<MuseumSource>& sources,
        const QStringList& searchTexts, const QList<MuseumGraphNode>& graphNodes, const QString& query,
        const CancellationToken& cancellation = {});
    // The match key of each record's searchable text, in order; empty for a
    // raw transcript. Stops short once `cancellation` is cancelled.
    static QStringList searchTexts(
        const QList<MuseumSource>& sources, const CancellationToken& cancellation = {});

Q_SIGNALS:
    void snapshotChanged();
    void scopedSnapshotChanged();
    void vocabularyPresentationChanged();
    void loadingChanged();
    void refreshingChanged();
    void savingChanged();
    void arrangingChanged();
    void errorChanged();
    void graphChanged();
    void workspaceChanged();
    void layoutRevisionChanged();
    void selectedIDChanged();
    void readingTopicIDChanged();
    void readingCardsChanged();
    void semanticSearchResultsChanged();
    void readingRecordIDChanged();
    void readingScrollRevisionChanged();
    void readingLoadingChanged();
    void selectedFoldersChanged();
    void periodChanged();
    void onlyCrossProjectChanged();
    void sourceFilterChanged();
    void showsInstructionsChanged();
    void vocabularyIsLoadingChanged();
    void vocabularyRevisionChanged();
    void visibleIDsChanged();
    void pathStartChanged();
    void routeChanged();
    void routesChanged();
    void routeIndexChanged();
    void routeMessageChanged();
    void commandChanged();
    void undoRulesChanged();
    void deletedKeywordNoticeChanged();
    void previousViewChanged();
    void isExtractingInsightsChanged();
    void extractingSourceIDsChanged();
    void extractCompletedCountChanged();
    void extractTotalCountChanged();
    void extractActiveStageMessageChanged();
    void extractStageBySourceIDChanged();
    void extractStatusMessageChanged();
    void loadedSnapshotChanged();

private:
    // One save of the rules: marks the model saving, waits for a refresh
    // under way, then stores what `prepare` gives (nothing: stop). On
    // success it takes the stored snapshot, runs `saved` and rebuilds; a
    // failure shows `failure`. Saving ends either way.
    QCoro::Task<> saveRules(std::function<std::optional<MuseumRules>()> prepare, MuseumL10n::Key failure,
        std::function<void()> saved);

    struct LayoutResult;

    // Stores a published value and then announces it; an equal value is
    // not announced.
    template <class T> void publish(T& field, T value, void (DiziRedizoModel::*changed)())
    {
        if constexpr (std::equality_comparable<T>) {
            if (field == value)
                return;
        }
        field = std::move(value);
        Q_EMIT(this->*changed)();
    }

    // What the Candidates tab is worked out from.
    struct CandidateInputs {
        QList<MuseumSource> sources;
        MuseumRules rules;
        std::optional<MuseumStringSet> folders;
        std::optional<QDateTime> since;
        MuseumSourceFilter filter = MuseumSourceFilter::all;
        bool showsInstructions = false;

        bool operator==(const CandidateInputs&) const = default;
    };
    CandidateInputs candidateInputs() const;
    // Cancels the Candidates job and forgets what it found.
    void dropCandidates();
    void invalidateScope();
    void clearRoutes();
    void emptyContent();
    void writeWorkspace(const MuseumWorkspace& workspace);
    std::optional<QDateTime> periodStart() const;
    std::optional<MuseumStringSet> capturedFolders() const;
    // Runs `work` on the main thread after the current turn, while the
    // model lives.
    void later(std::function<void(DiziRedizoModel&)> work);

    QCoro::Task<> performRefresh(CancellationToken cancellation);
    bool restore(const MuseumExploration& exploration);
    bool applyLoadedSnapshot(const MuseumSnapshot& loaded);
    void rememberView();

    MuseumSnapshot m_snapshot;
    MuseumSnapshot m_scopedSnapshot;
    MuseumVocabularyPresentation m_vocabularyPresentation { MuseumSnapshot() };
    bool m_loading = false;
    bool m_refreshing = false;
    bool m_saving = false;
    bool m_arranging = false;
    MuseumOptionalMessage m_error;
    MuseumGraph m_graph;
    MuseumWorkspace m_workspace;
    int m_layoutRevision = 0;
    MuseumOptionalString m_selectedID;
    MuseumOptionalString m_readingTopicID;
    MuseumReadingCards m_readingCards;
    MuseumGraphNodes m_semanticSearchResults;
    MuseumOptionalString m_readingRecordID;
    int m_readingScrollRevision = 0;
    bool m_readingLoading = false;
    MuseumOptionalStringSet m_selectedFolders;
    int m_period = 0;
    bool m_onlyCrossProject = false;
    MuseumSourceFilter m_sourceFilter = MuseumSourceFilter::all;
    bool m_showsInstructions = false;
    bool m_vocabularyIsLoading = false;
    int m_vocabularyRevision = 0;
    MuseumOptionalStringSet m_visibleIDs;
    MuseumOptionalString m_pathStart;
    QStringList m_route;
    MuseumRoutes m_routes;
    int m_routeIndex = 0;
    MuseumOptionalMessage m_routeMessage;
    MuseumCanvasCommand m_command;
    MuseumRulesList m_undoRules;
    MuseumOptionalString m_deletedKeywordNotice;
    MuseumOptionalWorkspace m_previousView;
    bool m_isExtractingInsights = false;
    MuseumStringSet m_extractingSourceIDs;
    int m_extractCompletedCount = 0;
    int m_extractTotalCount = 0;
    MuseumOptionalMessage m_extractActiveStageMessage;
    MuseumMessageMap m_extractStageBySourceID;
    MuseumOptionalMessage m_extractStatusMessage;
    bool m_loadedSnapshot = false;

    MuseumModelStore m_store;
    MuseumInsightBackfillCoordinator& m_backfill;
    Calendar m_calendar;
    AppSettings* m_appSettings = nullptr;
    std::function<bool()> m_isLiveCaptureActive;
    LoadSnapshot m_loadSnapshot;
    bool m_usesStoreSnapshot = true;
    AppLanguage m_language;
    QList<QMetaObject::Connection> m_backfillConnections;
    int m_lastHandledCompletionRevision = 0;
    bool m_loadedWorkspace = false;
    // The canvas reported a workspace of its own since construction.
    bool m_workspaceReported = false;
    bool m_suppressingScopeInvalidation = false;
    bool m_suppressingFilterAutoFit = false;
    std::optional<TaskHandle> m_refreshTask;
    std::optional<TaskHandle> m_layoutTask;
    QUuid m_request = QUuid::createUuid();
    std::optional<TaskHandle> m_vocabularyTask;
    bool m_vocabularyLoaded = false;
    // The inputs of the Candidates job that runs or ran last, and its token.
    std::optional<CandidateInputs> m_candidateInputs;
    QUuid m_candidateRequest = QUuid::createUuid();
    QUuid m_readingRequest = QUuid::createUuid();
    std::optional<TaskHandle> m_readingTask;
    // The running viewpoint search; a newer one or a scope change cancels it.
    std::optional<TaskHandle> m_semanticSearchTask;
    // `searchTexts` of the scope's records, made by the first search after
    // the scope changed.
    std::shared_ptr<const QStringList> m_searchTexts;
    MuseumOptionalString m_readingTopicAfterFilter;
    bool m_pageVisible = true;
    QUuid m_lifecycleRevision = QUuid::createUuid();
    QUuid m_refreshRevision = QUuid::createUuid();
    std::optional<TaskHandle> m_cacheReleaseTask;
    // Fire-and-forget jobs: workspace writes, the cache release, the refresh
    // after a completed extraction, a deletion from the Delete key.
    TaskKeeper m_jobs;
};

} // namespace velmora
