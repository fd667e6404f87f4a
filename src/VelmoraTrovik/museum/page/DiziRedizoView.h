#pragma once

#include "VelmoraTrovik/museum/chains/MuseumChainPresentation.h"
#include "VelmoraTrovik/museum/chains/MuseumChainValues.h"
#include "VelmoraTrovik/museum/graph/MuseumGraph.h"
#include "VelmoraTrovik/museum/index/MuseumValues.h"
#include "VelmoraTrovik/museum/reading/MuseumReadingPresentation.h"
#include "VelmoraTrovik/museum/reading/MuseumViewKit.h"

#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>


class QLabel;
class QPushButton;

namespace velmora {

class AppSettings;
class DiziRedizoModel;
class MuseumBottomBar;
class MuseumDeleteKeyMonitor;
class MuseumFolderFilterPanel;
class MuseumKeywordEditor;
class MuseumMergePicker;
class MuseumRecordPanel;
class MuseumUnorganizedRecordsSheet;
class MuseumVocabularyPanel;
class MuseumVocabularyPresentation;
class MuseumKeywordDeletedBanner;
class MuseumSearchPanel;
class MuseumTopBar;
class VLPopoverFrame;
class MuseumNetworkView;
class MuseumOriginalRecordSheet;
class MuseumReadingPanel;
class MuseumReadingSplitDivider;
class MuseumSeedSheet;
class MuseumThinkingChainCoordinator;
class VLSpinner;
class VLSystemAppearance;

// The idea museum page that the workbench home shows in place of its home
// content: the keyword network, the reading panel of an open keyword beside
// it behind a draggable divider, the error bar, the empty and loading
// states, and the seed and original record sheets. It drives the museum
// model's life: visible and bound to the backfill while shown, refreshed
// every 8 seconds (or rebuilt once), rebuilt when a scope filter changes,
// stopped when hidden or destroyed. All museum state lives in the model and
// the chain coordinator; the page keeps only its own view state. Main thread
// only.
class DiziRedizoView final : public QWidget {
    Q_OBJECT
    // The top bar, when the host mounts it in its window's title strip;
    // null when the page shows it itself.
    Q_PROPERTY(QWidget* titlebarStrip READ titlebarStrip CONSTANT)

public:
    // What the page cannot do by itself, bound by the application.
    struct Operations {
        // Whether a record file may be handed to its default application;
        // absent: no "Open file".
        std::function<bool(const QString& path)> canOpenFile;
        std::function<void(const QString& path)> openFile;
    };

    struct Dependencies {
        // Owned by the page for its whole life.
        std::unique_ptr<DiziRedizoModel> model;
        // Shared by every page: runs and results outlive the page.
        MuseumThinkingChainCoordinator& chains;
        // Drives the refresh loop, the canvas and the scroll indicators.
        Clock& clock;
        VLSystemAppearance& appearance;
        // Handed to chain runs and extractions; outlives the page.
        AppSettings& appSettings;
        AppLanguage language;
        // Refresh every 8 seconds while shown; otherwise rebuild once.
        bool observesChanges = true;
        // The host mounts the top bar in its window's title strip
        // (`titlebarStrip`) instead of the page showing it.
        bool usesNativeTitlebar = false;
        std::function<bool()> isLiveCaptureActive = [] { return false; };
        // Leaves the museum.
        std::function<void()> onClose;
        // Opens a long-session record given its session directory.
        std::function<void(const QUrl& sessionDirectory)> onOpenRecord;
        Operations operations;
        // The ids of new keywords; a fresh random UUID when absent.
        std::function<QUuid()> newKeywordID;
    };

    static constexpr std::chrono::seconds kRefreshPause { 8 };
    // How long the undo banner stays after a keyword deletion.
    static constexpr std::chrono::seconds kDeletedNoticeTime { 6 };
    // The top bar is compact below these widths: the page's own width, or
    // the title strip's.
    static constexpr int kCompactPageWidth = 820;
    static constexpr int kCompactStripWidth = 720;

    explicit DiziRedizoView(Dependencies dependencies, QWidget* parent = nullptr);
    ~DiziRedizoView() override;

    DiziRedizoModel& model() const { return *m_model; }
    MuseumThinkingChainCoordinator& chainCoordinator() const { return m_chains; }
    AppLanguage language() const { return m_language; }
    void setLanguage(AppLanguage language);

    // The page's view state.
    const QString& search() const { return m_search; }
    void setSearch(const QString& search);
    bool showsVocabulary() const { return m_showsVocabulary; }
    // How many nodes the search panel lists while it shows.
    std::optional<qsizetype> listedSearchResults() const { return m_loggedSearchResults; }
    void setShowsVocabulary(bool shows);
    bool showsFilters() const { return m_showsFilters; }
    void setShowsFilters(bool shows);
    bool showsUnorganizedQueue() const { return m_showsUnorganizedQueue; }
    void setShowsUnorganizedQueue(bool shows);
    int searchFocusRequest() const { return m_searchFocusRequest; }
    // The library's tab: 0 enabled, 1 candidates, 2 disabled.
    int vocabularyMode() const { return m_vocabularyMode; }
    void setVocabularyMode(int mode);
    void setSelectedTerm(std::optional<QString> keywordID);
    void setFullText(bool full);
    // The keyword in the editor or the merge picker, while one is open.
    const std::optional<MuseumKeyword>& editorKeyword() const { return m_editorKeyword; }
    const std::optional<MuseumKeyword>& mergeSource() const { return m_mergeSource; }
    // The record of the selected record node, as the scope holds it.
    std::optional<MuseumSource> record() const;
    bool usesNativeTitlebar() const { return m_usesNativeTitlebar; }
    QWidget* titlebarStrip() const;
    const std::optional<QString>& selectedTerm() const { return m_selectedTerm; }
    bool fullText() const { return m_fullText; }
    bool collapsesGraphInReading() const { return m_collapsesGraph; }
    void setCollapsesGraphInReading(bool collapses);
    const std::optional<double>& customReadingGraphRatio() const { return m_customRatio; }
    const std::optional<double>& splitDragBaseWidth() const { return m_dragBase; }
    const std::optional<MuseumSeedRequest>& seedRequest() const { return m_seedRequest; }
    const std::optional<MuseumSource>& originalRecordSheetSource() const { return m_originalSource; }

    // Derived values.
    bool busy() const;
    // The network column's width for this page's width; 0 for none.
    int graphWidth() const;
    // What the canvas shows: the open keyword's depth-1 neighbourhood while
    // reading without a route or a narrowed set, otherwise the whole graph.
    MuseumGraph canvasGraph() const;
    std::optional<QString> localFocusTopicID() const;
    // The graph nodes matching the search: titles containing it, keywords
    // whose library row matches it, then the viewpoint search's records.
    QList<MuseumGraphNode> searchResults() const;
    // The same over given values; `foldedTitles` are `searchTitles(graph)`.
    static QList<MuseumGraphNode> searchResults(const QString& search, const MuseumGraph& graph,
        const QStringList& foldedTitles, const MuseumVocabularyPresentation& library,
        const QList<MuseumGraphNode>& semantic);
    // The graph's node titles, case folded, in node order.
    static QStringList searchTitles(const MuseumGraph& graph);
    // The filter button's accessible value.
    QString folderSummary() const;
    // Whether the Delete key deletes the selected keyword now.
    bool deleteKeyEnabled() const;

    // The page's operations.
    void presentSeedRequest(const MuseumSeedRequest& request);
    void startSeedRequest(const MuseumSeedRequest& request, bool rerun);
    void selectChainMaterial(const MuseumChainMaterial& material);
    void openSource(const MuseumSource& source);
    void showOriginalRecord(std::optional<MuseumSource> source);
    void closeSeedSheet();
    // Starts the insight backfill for these records.
    void startExtraction(const QList<MuseumSource>& targets);

    // The canvas's callbacks, as the page hands them over.
    void canvasSelect(const std::optional<QString>& nodeID);
    void canvasEdge(const MuseumGraphEdge& edge);
    void canvasDeleteKeyword(const QString& nodeID);

    // The library's commands; edits go through the model's change.
    void openEditor(const MuseumKeyword& keyword);
    void openMergePicker(const MuseumKeyword& source);
    void enableKeyword(const MuseumKeyword& keyword);
    void disableKeyword(const MuseumKeyword& keyword);
    void recoverKeyword(const MuseumKeyword& keyword);
    void setDiscoversKeywords(bool discovers);
    void setIncludesVerbs(bool includes);

    // The chrome's commands, as the keyboard and the buttons give them.
    void requestSearchFocus();
    void toggleFilters();
    void toggleVocabulary();
    void submitSearch();
    void pickSearchResult(const QString& nodeID);
    void relayout();

    // The divider's drag, as it reports it.
    void dragSplit(double translation);
    void endSplitDrag();
    void resetSplit();

    // The pieces, for the tests and the gallery.
    MuseumNetworkView* canvas() const { return m_canvas; }
    MuseumReadingPanel* readingPanel() const { return m_reading; }
    MuseumReadingSplitDivider* divider() const { return m_divider; }
    QWidget* errorBar() const { return m_errorBar; }
    QPushButton* retryButton() const { return m_retry; }
    QWidget* emptyState() const { return m_empty; }
    QLabel* emptyHeadline() const { return m_emptyHeadline; }
    QPushButton* emptyButton() const { return m_emptyButton; }
    QWidget* busyState() const { return m_busy; }
    MuseumSeedSheet* seedSheet() const;
    QWidget* seedSheetDialog() const { return m_seedDialog; }
    MuseumOriginalRecordSheet* originalRecordSheet() const;
    MuseumTopBar* topBar() const;
    MuseumSearchPanel* searchPanel() const { return m_searchPanel; }
    QWidget* searchPanelSurface() const { return m_searchSurface; }
    MuseumBottomBar* bottomBar() const { return m_bottomBar; }
    MuseumKeywordDeletedBanner* deletedBanner() const { return m_banner; }
    MuseumFolderFilterPanel* filterPanel() const;
    VLPopoverFrame* filterPopover() const;
    MuseumDeleteKeyMonitor* deleteKeyMonitor() const { return m_deleteMonitor.get(); }
    MuseumVocabularyPanel* vocabularyPanel() const { return m_vocabularyPanel; }
    QWidget* vocabularySurface() const { return m_vocabularySurface; }
    MuseumRecordPanel* recordPanel() const { return m_recordPanel; }
    QWidget* recordSurface() const { return m_recordSurface; }
    MuseumKeywordEditor* keywordEditor() const;
    MuseumMergePicker* mergePicker() const;
    MuseumUnorganizedRecordsSheet* unorganizedSheet() const;
    // Whether the banner's 6 s are running.
    bool isDeletedNoticeTimerRunning() const { return m_noticeCall.has_value(); }
    // How many refreshes the page's loop has started.
    int loopRefreshCount() const { return m_loopRefreshes; }
    bool isRefreshLoopRunning() const { return m_loopActive; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildChrome();
    // Redraws the page in the appearance it is now shown in.
    void followAppearance();
    void bindModel();
    void appear();
    void disappear();
    void refreshCycle(quint64 generation);
    void prepareReadingIfKeyChanged();
    void filterChanged(bool clearsVisible, bool fits);
    // Redraws what depends on the model and the view state.
    void sync();
    void scheduleSync();
    void syncStates();
    void syncCanvas();
    void syncReading();
    void syncOriginalSheet();
    void layoutRow();
    // The top bar, search panel, bottom bar, banner and filter popover.
    void buildBars();
    void bindShortcuts();
    void syncChrome();
    void syncFilterPopover();
    void layoutChrome(int top, int graph, int rowHeight);
    void deletedNoticeChanged();
    // The library, the record panel and the keyword sheets.
    void buildPanels();
    void syncPanels();
    void layoutPanels(int graph, int rowHeight);
    void syncUnorganizedSheet();
    void runRulesEdit(std::function<void(MuseumRules&)> edit);
    MuseumViewContext context() const;
    AppSettings& settings() const { return m_appSettings; }
    // Runs a model task that outlives neither the model nor needs the page.
    void runOnModel(std::function<QCoro::Task<>(DiziRedizoModel&)> work);

    std::unique_ptr<DiziRedizoModel> m_model;
    MuseumThinkingChainCoordinator& m_chains;
    Clock& m_clock;
    VLSystemAppearance& m_appearance;
    AppSettings& m_appSettings;
    AppLanguage m_language;
    // The language the settings named when last read: a switch there is
    // followed, any other settings change is not.
    AppLanguage m_settingsLanguage;
    bool m_observesChanges;
    bool m_usesNativeTitlebar;
    std::function<bool()> m_isLiveCaptureActive;
    std::function<void()> m_onClose;
    std::function<void(const QUrl&)> m_onOpenRecord;
    Operations m_operations;

    // One of each for every reading panel the page shows.
    MuseumReadingQuoteMemo m_quotes;
    MuseumReadingDates m_dates;

    QString m_search;
    bool m_showsVocabulary = false;
    bool m_showsFilters = false;
    bool m_showsUnorganizedQueue = false;
    int m_searchFocusRequest = 0;
    // The filter popover closed under a press on its own button, which must
    // not open it again.
    bool m_filterClosedOnButton = false;
    std::optional<Clock::CallId> m_noticeCall;
    int m_vocabularyMode = 0;
    std::optional<QString> m_vocabularyKey;
    std::optional<qsizetype> m_loggedSearchResults;
    // The graph's titles as the search compares them, folded once per graph.
    mutable std::optional<QStringList> m_searchTitles;
    std::optional<MuseumKeyword> m_editorKeyword;
    std::optional<MuseumKeyword> m_mergeSource;
    std::function<QUuid()> m_newKeywordID;
    std::optional<QString> m_noticeTimed;
    std::optional<QString> m_selectedTerm;
    bool m_fullText = false;
    bool m_collapsesGraph = false;
    std::optional<double> m_customRatio;
    std::optional<double> m_dragBase;
    std::optional<MuseumSeedRequest> m_seedRequest;
    std::optional<MuseumSource> m_originalSource;

    bool m_appeared = false;
    bool m_loopActive = false;
    quint64 m_loopGeneration = 0;
    std::optional<Clock::CallId> m_pendingPause;
    int m_loopRefreshes = 0;
    std::optional<QString> m_readingKey;
    bool m_syncScheduled = false;
    std::optional<QString> m_readingPanelTopic;

    QWidget* m_errorBar = nullptr;
    QLabel* m_errorText = nullptr;
    QPushButton* m_retry = nullptr;
    QWidget* m_graphColumn = nullptr;
    MuseumNetworkView* m_canvas = nullptr;
    MuseumReadingSplitDivider* m_divider = nullptr;
    MuseumReadingPanel* m_reading = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptySymbol = nullptr;
    QLabel* m_emptyHeadline = nullptr;
    QPushButton* m_emptyButton = nullptr;
    QWidget* m_busy = nullptr;
    VLSpinner* m_busySpinner = nullptr;
    QLabel* m_busyText = nullptr;
    QPointer<QWidget> m_seedDialog;
    QPointer<MuseumSeedSheet> m_seedSheet;
    QPointer<MuseumOriginalRecordSheet> m_originalSheet;
    QPointer<MuseumTopBar> m_topBar;
    QWidget* m_searchSurface = nullptr;
    MuseumSearchPanel* m_searchPanel = nullptr;
    MuseumBottomBar* m_bottomBar = nullptr;
    MuseumKeywordDeletedBanner* m_banner = nullptr;
    QPointer<VLPopoverFrame> m_filterPopover;
    QPointer<MuseumFolderFilterPanel> m_filterPanel;
    std::unique_ptr<MuseumDeleteKeyMonitor> m_deleteMonitor;
    QWidget* m_vocabularySurface = nullptr;
    MuseumVocabularyPanel* m_vocabularyPanel = nullptr;
    QWidget* m_recordSurface = nullptr;
    MuseumRecordPanel* m_recordPanel = nullptr;
    QPointer<QDialog> m_editorDialog;
    QPointer<QDialog> m_mergeDialog;
    QPointer<QDialog> m_unorganizedDialog;

    // Model tasks started by the page's buttons and handlers.
    TaskKeeper m_jobs;
};

} // namespace velmora
