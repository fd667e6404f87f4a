/*
 * Builds the controls around the museum's graph, wires their callbacks to the page and its model,
 * and copies page and model state back into them. buildBars() has to run before the first
 * syncChrome(), which uses the search surface, bottom bar, banner and delete-key monitor without
 * null checks. A callback changes a page field or the model, and syncChrome() later reads both
 * afresh and hands complete state to the widgets. It ends by driving the filter popover and the
 * side panels, and layoutChrome() gives the visible pieces their geometry.
 */
#include "VelmoraTrovik/museum/page/DiziRedizoView.h"
#include "VelmoraBase/log/Trovlog.h"

#include "VelmoraTrovik/designkit/MuseumDeleteKeyMonitor.h"
#include "VelmoraTrovik/designkit/VLDocumentToolbarButton.h"
#include "VelmoraTrovik/designkit/VLPopoverFrame.h"
#include "VelmoraTrovik/museum/canvas/MuseumNetworkView.h"
#include "VelmoraTrovik/museum/model/DiziRedizoModel.h"
#include "VelmoraTrovik/museum/page/MuseumBottomBar.h"
#include "VelmoraTrovik/museum/page/MuseumFolderFilterPanel.h"
#include "VelmoraTrovik/museum/page/MuseumPanelSurface.h"
#include "VelmoraTrovik/museum/page/MuseumSearchField.h"
#include "VelmoraTrovik/museum/page/MuseumSearchPanel.h"
#include "VelmoraTrovik/museum/page/MuseumTopBar.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QApplication>
#include <QCursor>
#include <QShortcut>
#include <QVBoxLayout>

#include <map>

namespace velmora {

namespace {

const QString kKeywordPrefix = QStringLiteral("k:");

// The side panels' width for a network area of `width`: at least 200, at
// most `cap`, 24 narrower than the area between.
int sidePanelWidth(int width, int cap)
{
    // The cap is applied last. With a cap of 320, an area of 900 gives 320, an area of 300 gives
    // 276 and an area of 150 gives the floor of 200.
    return std::min(std::max(width - 24, 200), cap);
}

} // namespace

// Returns the bar only when it was built without a parent for the native title strip. Null tells
// the caller that the bar is already a child of the page and needs no placing elsewhere.
QWidget* DiziRedizoView::titlebarStrip() const
{
    return m_usesNativeTitlebar ? m_topBar.data() : nullptr;
}

MuseumTopBar* DiziRedizoView::topBar() const
{
    return m_topBar.data();
}

MuseumFolderFilterPanel* DiziRedizoView::filterPanel() const
{
    return m_filterPanel.data();
}

VLPopoverFrame* DiziRedizoView::filterPopover() const
{
    return m_filterPopover.data();
}

// The callbacks hold a QPointer to the page instead of a plain `this`, because a widget may still
// run one after the page has gone; it then does nothing. m_graphColumn has to exist already, since
// the search surface and the bottom bar become its children.
void DiziRedizoView::buildBars()
{
    const MuseumViewContext now = context();
    QPointer<DiziRedizoView> self(this);

    MuseumTopBar::Actions bar;
    bar.onBack = [self] {
        if (self && self->m_onClose)
            self->m_onClose();
    };
    bar.toggleCrossProject = [self] {
        if (self)
            self->m_model->setOnlyCrossProject(!self->m_model->onlyCrossProject());
    };
    bar.openUnorganizedQueue = [self] {
        if (self)
            self->setShowsUnorganizedQueue(true);
    };
    bar.submitSearch = [self] {
        if (self)
            self->submitSearch();
    };
    bar.toggleFilters = [self] {
        if (self)
            self->toggleFilters();
    };
    bar.toggleVocabulary = [self] {
        if (self)
            self->toggleVocabulary();
    };
    bar.relayout = [self] {
        if (self)
            self->relayout();
    };
    bar.unpinAll = [self] {
        if (self)
            self->m_model->sendCommand(MuseumCanvasCommand::Unpin {});
    };
    bar.refreshRecords = [self] {
        if (self)
            self->runOnModel([](DiziRedizoModel& model) { return model.refresh(); });
    };
    // The search text lives in the page's m_search alone. The bar reads and writes it through this
    // binding, so text changed elsewhere, as by pickSearchResult(), reaches the field when
    // syncChrome() calls refreshSearch().
    VLBinding<QString> search { [self] { return self ? self->m_search : QString(); },
        [self](const QString& text) {
            if (self)
                self->setSearch(text);
        } };
    // In the title strip the bar is a window of the host's; it is deleted
    // with the page.
    m_topBar = new MuseumTopBar(now, std::move(search), std::move(bar), m_usesNativeTitlebar ? nullptr : this);
    if (m_usesNativeTitlebar)
        m_topBar->setCompactRule(kCompactStripWidth, 0);
    else
        m_topBar->setCompactRule(kCompactPageWidth, 32);

    // The surface is the page's own child: it never outlives the page.
    m_searchSurface = new MuseumPanelSurface([this] { return context(); }, m_graphColumn);
    m_searchSurface->setObjectName(QStringLiteral("museum.search-panel.surface"));
    auto* searchLayout = new QVBoxLayout(m_searchSurface);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    MuseumSearchPanel::Actions searchActions;
    searchActions.pick = [self](const QString& id) {
        if (self)
            self->pickSearchResult(id);
    };
    searchActions.findOrAdd = [self] {
        // The library takes the panel's place with the typed text kept.
        if (self)
            self->setShowsVocabulary(true);
    };
    m_searchPanel = new MuseumSearchPanel(now, m_clock, std::move(searchActions), m_searchSurface);
    searchLayout->addWidget(m_searchPanel);
    m_searchSurface->hide();

    MuseumBottomBar::Actions bottom;
    bottom.expand = [self](const QString& id) {
        if (self)
            self->m_model->expand(id);
    };
    bottom.deleteKeyword = [self](const QString& keywordID) {
        if (self)
            self->runOnModel([keywordID](DiziRedizoModel& model) { return model.deleteKeyword(keywordID); });
    };
    bottom.setPathStart = [self](const QString& id) {
        if (self)
            self->m_model->setPathStart(id);
    };
    bottom.connectHere = [self] {
        if (self)
            self->m_model->connect();
    };
    bottom.clearPathStart = [self] {
        if (self)
            self->m_model->clearPathStart();
    };
    bottom.nextPath = [self] {
        if (self)
            self->m_model->nextPath();
    };
    bottom.goBack = [self] {
        if (self)
            self->m_model->goBack();
    };
    bottom.showAll = [self] {
        if (self)
            self->m_model->showAll();
    };
    bottom.zoomOut = [self] {
        if (self)
            self->m_model->sendCommand(MuseumCanvasCommand::ZoomOut {});
    };
    bottom.zoomIn = [self] {
        if (self)
            self->m_model->sendCommand(MuseumCanvasCommand::ZoomIn {});
    };
    bottom.fit = [self] {
        if (self)
            self->m_model->sendCommand(MuseumCanvasCommand::Fit {});
    };
    m_bottomBar = new MuseumBottomBar(now, std::move(bottom), m_graphColumn);

    // Unlike the bottom bar, the banner is a child of the page itself, so layoutChrome() places it
    // in the page's coordinates and not in those of the graph column.
    m_banner = new MuseumKeywordDeletedBanner(
        now,
        [self] {
            if (self)
                self->runOnModel([](DiziRedizoModel& model) { return model.undo(); });
        },
        [self] {
            if (self)
                self->m_model->clearDeletedKeywordNotice();
        },
        this);
    m_banner->hide();

    // The monitor deletes the selected keyword, so it has to be off while a keyword sheet is open.
    // syncChrome() refreshes that state, and the code that opens a sheet switches it off at once.
    m_deleteMonitor = std::make_unique<MuseumDeleteKeyMonitor>(this, [self] {
        if (self)
            self->m_model->deleteSelectedKeyword();
    });
}

void DiziRedizoView::bindShortcuts()
{
    // A plain `this` is enough in these actions: the shortcuts are children of the page, and the
    // connection has the page as its context, so neither outlives it. The window context lets them
    // fire whichever widget of the active window has the focus.
    auto bind = [this](const QKeySequence& keys, std::function<void()> action) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
    };
    bind(QKeySequence(QStringLiteral("Ctrl+[")), [this] {
        if (m_onClose)
            m_onClose();
    });
    bind(QKeySequence(QStringLiteral("Ctrl+F")), [this] { requestSearchFocus(); });
    bind(QKeySequence(QStringLiteral("Ctrl+Shift+F")), [this] { toggleFilters(); });
    bind(QKeySequence(QStringLiteral("Ctrl+Shift+K")), [this] { toggleVocabulary(); });
    bind(QKeySequence(QStringLiteral("Ctrl+-")), [this] { m_model->sendCommand(MuseumCanvasCommand::ZoomOut {}); });
    bind(QKeySequence(QStringLiteral("Ctrl+=")), [this] { m_model->sendCommand(MuseumCanvasCommand::ZoomIn {}); });
    bind(QKeySequence(QStringLiteral("Ctrl+0")), [this] { m_model->sendCommand(MuseumCanvasCommand::Fit {}); });
}

// The chrome's commands.

void DiziRedizoView::requestSearchFocus()
{
    // A counter and not a flag: a second request still differs from the last state given to the
    // top bar, where a flag that was already true would look unchanged.
    ++m_searchFocusRequest;
    syncChrome();
}

void DiziRedizoView::setShowsFilters(bool shows)
{
    if (shows == m_showsFilters)
        return;
    // The flag is set before syncChrome(), which opens or closes the popover from it. The early
    // return above also ends the round trip when closing the popover leads back here.
    m_showsFilters = shows;
    syncChrome();
    scheduleSync();
}

// Pressing the button while the popover is open closes it first, through the popover's closed
// signal, which sets m_filterClosedOnButton. The click then arrives here and is used up by
// clearing that flag; without it the popover would open again at once.
void DiziRedizoView::toggleFilters()
{
    if (m_filterClosedOnButton) {
        // The press that closed the popover was on the button itself.
        m_filterClosedOnButton = false;
        return;
    }
    setShowsFilters(!m_showsFilters);
}

// Opening the library this way starts with an empty search. The search panel's findOrAdd action
// calls setShowsVocabulary() directly instead, which is how the typed text survives there.
void DiziRedizoView::toggleVocabulary()
{
    const bool opening = !m_showsVocabulary;
    setShowsVocabulary(opening);
    if (opening)
        setSearch(QString());
}

// Changes the flag only. The sheet itself is opened or closed by syncUnorganizedSheet(), so a
// caller that needs it gone immediately has to call that too.
void DiziRedizoView::setShowsUnorganizedQueue(bool shows)
{
    if (shows == m_showsUnorganizedQueue)
        return;
    m_showsUnorganizedQueue = shows;
    scheduleSync();
}

// Takes the first entry of the same list the search panel shows, so a text match in the graph goes
// before a hit that only the record search found.
void DiziRedizoView::submitSearch()
{
    const QList<MuseumGraphNode> results = searchResults();
    // Nothing found: the text stays for another try.
    if (results.isEmpty())
        return;
    pickSearchResult(results.first().id);
}

void DiziRedizoView::pickSearchResult(const QString& nodeID)
{
    m_model->reveal(nodeID);
    setSearch(QString());
    syncChrome();
}

void DiziRedizoView::relayout()
{
    // The lambda is a coroutine, so it captures nothing: captures live in the closure, which may
    // be gone by the time the await resumes. The model too can be destroyed during the rebuild,
    // hence the guard taken before the first suspension. The canvas is fitted afterwards, when the
    // new layout is known.
    runOnModel([](DiziRedizoModel& model) -> QCoro::Task<> {
        QPointer<DiziRedizoModel> guard(&model);
        co_await model.rebuild(true);
        if (guard)
            guard->fitCanvas();
    });
}

// Derived values.

QList<MuseumGraphNode> DiziRedizoView::searchResults() const
{
    if (m_search.isEmpty())
        return {};
    // The folded titles are worked out once and kept for the next keys. They are matched to the
    // graph by index, so the cache must be dropped whenever the graph changes.
    if (!m_searchTitles)
        m_searchTitles = searchTitles(m_model->graph());
    return searchResults(m_search, m_model->graph(), *m_searchTitles, m_model->vocabularyPresentation(),
        m_model->semanticSearchResults());
}

// Keeps one entry for each node, in the order of graph.nodes, empty titles included.
// searchResults() relies on that to look titles up by index.
QStringList DiziRedizoView::searchTitles(const MuseumGraph& graph)
{
    QStringList titles;
    titles.reserve(graph.nodes.size());
    for (const MuseumGraphNode& node : graph.nodes)
        titles.push_back(node.title.toCaseFolded());
    return titles;
}

// Lists the nodes whose text matches, in graph order, followed by record search hits not yet
// listed, in their own order. With nodes A, B and C in the graph, A and C matching, and hits C and
// D, the result is A, C, D. `foldedTitles` must come from this same graph, as it is read with the
// index of graph.nodes and no bounds check.
QList<MuseumGraphNode> DiziRedizoView::searchResults(const QString& search, const MuseumGraph& graph,
    const QStringList& foldedTitles, const MuseumVocabularyPresentation& library,
    const QList<MuseumGraphNode>& semantic)
{
    if (search.isEmpty())
        return {};
    // Thousands of titles at each key: compared folded, without folding
    // each of them again.
    const QString folded = search.toCaseFolded();
    const QString needle = MuseumVocabularyPresentation::normalized(search);
    std::map<QString, QString, CodePointOrder> libraryText;
    // Normalizing can leave nothing of a search that isn't empty. An empty needle is contained in
    // every string, so without this test each keyword with a library row would match.
    if (!needle.isEmpty()) {
        for (const MuseumVocabularyRow& row : library.rows())
            libraryText[row.keyword.id] = row.searchText;
    }
    // A graph lists each node once; only the record search's few can be
    // among its matches.
    MuseumStringSet semanticIDs;
    for (const MuseumGraphNode& node : semantic)
        semanticIDs.insert(node.id);
    MuseumStringSet semanticListed;
    QList<MuseumGraphNode> results;
    for (qsizetype index = 0; index < graph.nodes.size(); ++index) {
        const MuseumGraphNode& node = graph.nodes[index];
        bool matches = foldedTitles[index].contains(folded);
        // A keyword whose title doesn't match can still be found through its library row's search
        // text. That text is compared with the normalized needle, not with the case-folded search
        // used for titles.
        if (!matches && !needle.isEmpty() && node.kind == MuseumGraphNode::Kind::keyword) {
            const auto row = libraryText.find(node.referenceID);
            matches = row != libraryText.end() && row->second.contains(needle);
        }
        if (!matches)
            continue;
        results.push_back(node);
        if (semanticIDs.contains(node.id))
            semanticListed.insert(node.id);
    }
    // insert() reports whether the id was new. That skips the hits already listed as text matches
    // and also an id that occurs twice among the hits.
    for (const MuseumGraphNode& node : semantic) {
        if (semanticListed.insert(node.id).second)
            results.push_back(node);
    }
    return results;
}

// No selection and an empty selection are different things: the first means that folders don't
// filter at all, the second that no folder is chosen. An empty name inside a selection stands for
// the default folder and gets its localized label.
QString DiziRedizoView::folderSummary() const
{
    const std::optional<MuseumStringSet>& selection = m_model->selectedFolders();
    if (!selection)
        return MuseumL10n::format(MuseumL10n::Key::allRecords, m_language);
    if (selection->empty())
        return MuseumL10n::format(MuseumL10n::Key::noFolders, m_language);
    QStringList names;
    for (const QString& name : *selection)
        names.push_back(name.isEmpty() ? MuseumL10n::format(MuseumL10n::Key::defaultFolder, m_language) : name);
    return names.join(MuseumL10n::nameSeparator(m_language));
}

bool DiziRedizoView::deleteKeyEnabled() const
{
    // The keyword sheets keep the key for their own fields.
    return !m_editorDialog && !m_mergeDialog;
}

// Drawing.

void DiziRedizoView::syncChrome()
{
    // One context is taken for the whole pass, so the top bar, search panel, bottom bar and banner
    // are all drawn from the same values.
    const MuseumViewContext now = context();
    const DiziRedizoModel& model = *m_model;
    // The only one of these widgets that is checked. In the native title strip it isn't a child of
    // the page, so it can be destroyed before the page is.
    if (m_topBar) {
        MuseumTopBar::State state;
        state.onlyCrossProject = model.onlyCrossProject();
        // An empty folder selection counts as an active filter too, since has_value() is true for
        // it; the count then stays 0. A period of 0 means that no period is set.
        state.filterActive = model.selectedFolders().has_value() || model.period() != 0 || model.onlyCrossProject();
        if (model.selectedFolders())
            state.selectedFolderCount = int(model.selectedFolders()->size());
        state.folderSummary = folderSummary();
        state.showsFilters = m_showsFilters;
        state.showsVocabulary = m_showsVocabulary;
        state.showsUnorganizedQueue = m_showsUnorganizedQueue;
        state.unorganizedCount = int(model.unorganizedInScope().size());
        state.isExtracting = model.isExtractingInsights();
        state.extractCompleted = model.extractCompletedCount();
        state.extractTotal = model.extractTotalCount();
        if (model.extractActiveStageMessage())
            state.extractStage = model.extractActiveStageMessage()->text(m_language);
        state.searchFocusRequest = m_searchFocusRequest;
        m_topBar->setContext(now);
        m_topBar->setState(state);
        m_topBar->refreshSearch();
    }

    // The library and the search panel share one search text. While the library is open it
    // receives the text through syncPanels(), and the panel stays hidden.
    const bool showsSearch = !m_showsVocabulary && !m_search.isEmpty();
    m_searchSurface->setVisible(showsSearch);
    if (showsSearch) {
        const QList<MuseumGraphNode> results = searchResults();
        // The count only: the query and the names stay out of the log.
        if (m_loggedSearchResults != results.size()) {
            // Remembering the last count keeps repeated syncs from logging the same line. The
            // reset on hiding makes the next search log again even if it finds as many nodes.
            m_loggedSearchResults = results.size();
            TROVLOG_INFO(Trovlog::general(), "DiziRedizoView: search panel lists %lld nodes",
                static_cast<long long>(results.size()));
        }
        m_searchPanel->setContext(now);
        m_searchPanel->setResults(results);
    } else {
        m_loggedSearchResults.reset();
    }

    MuseumBottomBar::State bottom;
    const std::optional<MuseumGraphNode> selected = model.selectedNode();
    const bool reading = model.readingTopic().has_value();
    // The card is for a selected keyword outside topic reading. In other cases bottom.card stays
    // unset, so no card from an earlier selection is carried over.
    if (selected && selected->kind == MuseumGraphNode::Kind::keyword && !reading) {
        MuseumBottomBar::Card card;
        card.node = *selected;
        card.canDelete = model.loadedSnapshot() && !model.saving();
        card.pathStart = model.pathStart();
        if (model.routeMessage())
            card.routeMessage = model.routeMessage()->text(m_language);
        card.routeCount = int(model.routes().size());
        card.routeIndex = model.routeIndex();
        bottom.card = std::move(card);
    }
    // The camera controls go away in just one case: a topic is being read, there is no route and
    // the view isn't narrowed to a set of nodes.
    bottom.showsCamera = !(reading && model.route().isEmpty() && !model.visibleIDs());
    bottom.hasPreviousView = model.previousView().has_value();
    bottom.narrowed = model.visibleIDs().has_value();
    bottom.scale = model.workspace().scale;
    m_bottomBar->setContext(now);
    m_bottomBar->setState(bottom);

    const std::optional<QString>& notice = model.deletedKeywordNotice();
    m_banner->setVisible(notice.has_value());
    if (notice) {
        m_banner->setContext(now);
        // Undo is offered only with a loaded snapshot, no save under way and something to undo;
        // the banner itself shows regardless.
        m_banner->setContents(*notice, model.loadedSnapshot() && !model.saving() && !model.undoRules().isEmpty());
    }
    m_deleteMonitor->setEnabled(deleteKeyEnabled());
    syncFilterPopover();
    syncPanels();
}

// Brings the popover in line with m_showsFilters: it closes an open one, feeds new inputs to an
// existing one, or builds one. Updating in place keeps the panel, and whatever it holds, alive
// while filters change.
void DiziRedizoView::syncFilterPopover()
{
    if (!m_showsFilters || !m_topBar) {
        if (m_filterPopover) {
            // Both members are cleared before close(), so the closed handler below finds that this
            // popover is no longer the current one and returns. Otherwise it would take this for a
            // click outside and run the whole closing path again.
            QPointer<VLPopoverFrame> popover = m_filterPopover;
            m_filterPopover = nullptr;
            m_filterPanel = nullptr;
            popover->close();
            popover->deleteLater();
        }
        return;
    }
    MuseumFolderFilterPanel::Inputs inputs;
    inputs.folders = m_model->snapshot().folders;
    inputs.selectedFolders = m_model->selectedFolders();
    inputs.period = m_model->period();
    inputs.onlyCrossProject = m_model->onlyCrossProject();
    inputs.loading = m_model->loading();
    inputs.folderLibrary = settings().longSessionFolderLibraryData();
    if (m_filterPanel) {
        m_filterPanel->setContext(context());
        m_filterPanel->setInputs(std::move(inputs));
        return;
    }
    QPointer<DiziRedizoView> self(this);
    MuseumFolderFilterPanel::Actions actions;
    actions.setSelectedFolders = [self](MuseumFolderFilterPanel::Selection selection) {
        if (self)
            self->m_model->setSelectedFolders(std::move(selection));
    };
    actions.setPeriod = [self](int days) {
        if (self)
            self->m_model->setPeriod(days);
    };
    actions.setOnlyCrossProject = [self](bool only) {
        if (self)
            self->m_model->setOnlyCrossProject(only);
    };
    actions.onDone = [self] {
        if (self)
            self->setShowsFilters(false);
    };
    auto* popover = new VLPopoverFrame(window());
    popover->setObjectName(QStringLiteral("museum.filter-popover"));
    popover->setLocale(locale());
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new MuseumFolderFilterPanel(context(), m_clock, std::move(actions), popover);
    panel->setInputs(std::move(inputs));
    layout->addWidget(panel);
    m_filterPopover = popover;
    m_filterPanel = panel;
    // Runs for a close that didn't start in syncFilterPopover(). It clears the members before
    // setShowsFilters(false), so the sync which that call triggers finds no popover left to close.
    connect(popover, &VLPopoverFrame::closed, this, [self, popover] {
        if (!self || self->m_filterPopover != popover)
            return;
        // A click outside closes the popover; on the filter button that
        // click must not open it again.
        QWidget* button = self->m_topBar ? self->m_topBar->filterButton() : nullptr;
        self->m_filterClosedOnButton = button && button->isVisible()
            && button->rect().contains(button->mapFromGlobal(QCursor::pos()))
            && QApplication::mouseButtons() != Qt::NoButton;
        self->m_filterPopover = nullptr;
        self->m_filterPanel = nullptr;
        popover->deleteLater();
        self->setShowsFilters(false);
    });
    popover->showBelow(m_topBar->filterButton());
}

// Coordinates are those of the graph column, except for the banner's. The bottom bar gets its
// geometry and visibility before layoutPanels() runs, because the panels reserve room from both.
void DiziRedizoView::layoutChrome(int top, int graph, int rowHeight)
{
    Q_UNUSED(top);
    if (graph > 0) {
        if (m_searchSurface->isVisible()) {
            const int panelWidth = sidePanelWidth(graph, 320);
            m_searchSurface->setFixedWidth(panelWidth);
            // The width is fixed first, so the height hint is asked for with the final width in
            // force. The height is capped to leave 12 above and 12 below: a row of 600 allows at
            // most 576.
            const int panelHeight = std::min(m_searchSurface->sizeHint().height(), std::max(0, rowHeight - 24));
            m_searchSurface->setGeometry(12, 12, panelWidth, panelHeight);
            m_searchSurface->raise();
        }
        const QSize bottom = m_bottomBar->sizeHint();
        const int barWidth = std::max(0, graph - 24);
        // Keeps 12 free on the left, right and bottom. With a row of 600 and a bar 48 high, the
        // top is 600 - 12 - 48 = 540; the max() holds the bar at 0 in a row too low for it.
        m_bottomBar->setGeometry(12, std::max(0, rowHeight - 12 - bottom.height()), barWidth, bottom.height());
        m_bottomBar->raise();
    }
    m_bottomBar->setVisible(graph > 0);
    layoutPanels(graph, rowHeight);
    if (m_banner->isVisible()) {
        const QSize size = m_banner->sizeHint();
        m_banner->setGeometry((width() - size.width()) / 2, height() - 18 - size.height(), size.width(), size.height());
        m_banner->raise();
    }
}

// Restarts the timer for each change of the notice. The pending call is cancelled first, so a
// second deletion gets its full time and isn't cut short by the first one's call. An absent notice
// leaves no call pending.
void DiziRedizoView::deletedNoticeChanged()
{
    if (m_noticeCall) {
        m_clock.cancel(*m_noticeCall);
        m_noticeCall.reset();
    }
    m_noticeTimed = m_model->deletedKeywordNotice();
    if (m_noticeTimed) {
        // Six seconds later the banner goes, unless a newer deletion, a
        // close or an undo came first.
        QPointer<DiziRedizoView> self(this);
        m_noticeCall = m_clock.callAfter(kDeletedNoticeTime, this, [self] {
            if (!self)
                return;
            // The handle is dropped before the model is touched. Should clearing the notice lead
            // back into deletedNoticeChanged(), there is no call left there to cancel that has
            // already fired.
            self->m_noticeCall.reset();
            if (self->m_model->deletedKeywordNotice() == self->m_noticeTimed)
                self->m_model->clearDeletedKeywordNotice();
        });
    }
    scheduleSync();
}

} // namespace velmora
