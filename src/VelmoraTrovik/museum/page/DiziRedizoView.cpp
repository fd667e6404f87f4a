/*
 * Builds the museum page's widgets, keeps them in step with the model and runs the refresh loop
 * while the page is shown. Model signals and view-state setters do not draw at once: they go
 * through scheduleSync(), which folds a burst of changes into one queued sync() that updates the
 * pieces and then lays them out by hand. Work for the model travels the other way, as coroutines
 * that runOnModel() starts in m_jobs. appear() and disappear() bracket the loop, and
 * m_loopGeneration lets a late callback from an earlier showing recognise that its loop has ended.
 */
#include "VelmoraTrovik/museum/page/DiziRedizoView.h"

#include "VelmoraBase/core/AppLanguageLocale.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/designkit/MuseumDeleteKeyMonitor.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLPopoverFrame.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/museum/canvas/MuseumNetworkView.h"
#include "VelmoraTrovik/museum/chains/MuseumThinkingChainCoordinator.h"
#include "VelmoraTrovik/museum/model/DiziRedizoModel.h"
#include "VelmoraTrovik/museum/page/MuseumOriginalRecordSheet.h"
#include "VelmoraTrovik/museum/page/MuseumPanelSurface.h"
#include "VelmoraTrovik/museum/page/MuseumReadingSplit.h"
#include "VelmoraTrovik/museum/page/MuseumSeedSheet.h"
#include "VelmoraTrovik/museum/page/MuseumTopBar.h"
#include "VelmoraTrovik/museum/reading/MuseumReadingPanel.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace velmora {

// The build steps come before bindModel() and the closing sync(), because both rely on widgets
// made there. That sync() is a direct call, so the page has its first content before the event
// loop runs. The page's language comes from the dependencies and the settings' language is
// remembered apart from it; the two may differ from the start.
DiziRedizoView::DiziRedizoView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_model(std::move(dependencies.model))
    , m_chains(dependencies.chains)
    , m_clock(dependencies.clock)
    , m_appearance(dependencies.appearance)
    , m_appSettings(dependencies.appSettings)
    , m_language(dependencies.language)
    , m_settingsLanguage(dependencies.appSettings.appLanguage())
    , m_observesChanges(dependencies.observesChanges)
    , m_usesNativeTitlebar(dependencies.usesNativeTitlebar)
    , m_isLiveCaptureActive(std::move(dependencies.isLiveCaptureActive))
    , m_onClose(std::move(dependencies.onClose))
    , m_onOpenRecord(std::move(dependencies.onOpenRecord))
    , m_operations(std::move(dependencies.operations))
    , m_newKeywordID(std::move(dependencies.newKeywordID))
{
    Q_ASSERT(m_model);
    // A caller can pass an empty function in place of the default, and calling an empty
    // std::function throws. From here on the member can be called without a test.
    if (!m_isLiveCaptureActive)
        m_isLiveCaptureActive = [] { return false; };
    setObjectName(QStringLiteral("museum.page"));
    setAccessibleName(MuseumL10n::format(MuseumL10n::Key::title, m_language));
    setLocale(localeOf(m_language));
    setFont(MuseumViewKit::font(context(), 13));
    buildChrome();
    buildBars();
    buildPanels();
    bindShortcuts();
    bindModel();
    // The connection is queued so that appLanguage() is read on a later turn, after the code that
    // emitted the signal has returned and its new value is in place.
    connect(
        &m_appSettings, &AppSettings::objectWillChange, this,
        [this] {
            const AppLanguage chosen = m_appSettings.appLanguage();
            // The comparison is with the last settings value, not with m_language. If the settings
            // say A and setLanguage() has put the page in B, a change of some other setting still
            // reads A, returns here and leaves the page in B.
            if (chosen == m_settingsLanguage)
                return;
            m_settingsLanguage = chosen;
            setLanguage(chosen);
        },
        Qt::QueuedConnection);
    connect(&m_appearance, &VLSystemAppearance::appearanceChanged, this, &DiziRedizoView::followAppearance);
    sync();
}

DiziRedizoView::~DiziRedizoView()
{
    // The title strip's host may hold the top bar; it goes with the page.
    delete m_topBar.data();
    // The popover and dialogs are held in QPointers, which turn null when the object has already
    // been destroyed elsewhere, so each delete is then a no-op.
    delete m_filterPopover.data();
    delete m_editorDialog.data();
    delete m_mergeDialog.data();
    delete m_unorganizedDialog.data();
    m_deleteMonitor.reset();
    if (m_noticeCall)
        m_clock.cancel(*m_noticeCall);
    if (m_seedDialog)
        delete m_seedDialog.data();
    if (m_originalSheet)
        delete m_originalSheet.data();
    // Must run while m_model is still owned, since it clears the notice and stops the model. If
    // the page was hidden before, m_appeared is already false and the call does nothing.
    disappear();
    // The canvas reports its last workspace on the next turn of the event
    // loop; the model stays until then to save it.
    delete m_canvas;
    m_canvas = nullptr;
    // release() takes the model out of the unique_ptr, which would otherwise destroy it with the
    // members. m_model is null afterwards, so code that needs the model has to stand above this
    // line.
    m_model.release()->deleteLater();
}

MuseumViewContext DiziRedizoView::context() const
{
    // The window's look, which the user's choice may set apart from the
    // desktop's.
    return { m_language, VLAppKitTheme::effectiveAppearance(this),
        m_appearance.accessibility().increaseContrast };
}

// The divider may not exist yet, hence the test. update() is needed beside the sync because
// paintEvent() picks the background from the appearance, and a sync need not repaint the page
// itself.
void DiziRedizoView::followAppearance()
{
    if (m_divider)
        m_divider->setAppearance(context().appearance);
    scheduleSync();
    update();
}

void DiziRedizoView::changeEvent(QEvent* event)
{
    // A window's appearance reaches its views as a new palette.
    if (event->type() == QEvent::PaletteChange)
        followAppearance();
    // The palettes syncStates() sets go to child labels, so their changes do not arrive here. A
    // changed palette set on the page itself during a sync would come back through this handler
    // and schedule another one.
    QWidget::changeEvent(event);
}

// The pieces made here belong to no page-wide layout: layoutRow() sets their geometry. The box
// layouts below arrange just the inside of the error bar and of the empty and loading states.
void DiziRedizoView::buildChrome()
{
    const MuseumViewContext now = context();
    // The surface receives a function instead of the value in `now`, so whenever it asks, it gets
    // the current language and appearance rather than those of construction time.
    auto contextOf = [this] { return context(); };

    m_graphColumn = new QWidget(this);
    m_graphColumn->setObjectName(QStringLiteral("museum.graph-column"));
    m_canvas = new MuseumNetworkView(m_clock, m_appearance, m_language, m_graphColumn);
    m_canvas->setObjectName(QStringLiteral("museum.canvas"));

    m_errorBar = new MuseumPanelSurface(contextOf, this);
    m_errorBar->setObjectName(QStringLiteral("museum.error"));
    auto* errorRow = new QHBoxLayout(m_errorBar);
    errorRow->setContentsMargins(14, 10, 14, 12);
    errorRow->setSpacing(10);
    m_errorText = new QLabel(m_errorBar);
    // Plain text keeps a message with angle brackets as written; a label's default format would
    // try to detect markup in it.
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setWordWrap(true);
    m_errorText->setFont(MuseumViewKit::font(now, 12));
    m_retry = new QPushButton(MuseumL10n::format(MuseumL10n::Key::retry, m_language), m_errorBar);
    m_retry->setObjectName(QStringLiteral("museum.error.retry"));
    connect(m_retry, &QPushButton::clicked, this,
        [this] { runOnModel([](DiziRedizoModel& model) { return model.refresh(); }); });
    errorRow->addWidget(m_errorText, 1);
    errorRow->addWidget(m_retry);

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("museum.empty"));
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setSpacing(12);
    emptyColumn->addStretch(1);
    m_emptySymbol = new QLabel(m_empty);
    m_emptySymbol->setAlignment(Qt::AlignCenter);
    m_emptyHeadline = new QLabel(m_empty);
    m_emptyHeadline->setObjectName(QStringLiteral("museum.empty.headline"));
    m_emptyHeadline->setAlignment(Qt::AlignCenter);
    m_emptyHeadline->setTextFormat(Qt::PlainText);
    m_emptyHeadline->setFont(MuseumViewKit::font(now, 15, VLFontWeight::semibold));
    m_emptyButton = new QPushButton(m_empty);
    m_emptyButton->setObjectName(QStringLiteral("museum.empty.action"));
    // The action is chosen at the click from onlyCrossProject(), the same condition by which
    // syncStates() labels the button. Change both together, or the label will promise something
    // else than the click does.
    connect(m_emptyButton, &QPushButton::clicked, this, [this] {
        if (m_model->onlyCrossProject())
            m_model->setOnlyCrossProject(false);
        else
            setShowsVocabulary(true);
    });
    emptyColumn->addWidget(m_emptySymbol);
    emptyColumn->addWidget(m_emptyHeadline);
    emptyColumn->addWidget(m_emptyButton, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);

    m_busy = new QWidget(this);
    m_busy->setObjectName(QStringLiteral("museum.loading"));
    // This widget is raised over the whole page below the top bar. Without the attribute it would
    // take the mouse input meant for what lies beneath it.
    m_busy->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* busyColumn = new QVBoxLayout(m_busy);
    busyColumn->setSpacing(14);
    busyColumn->addStretch(1);
    m_busySpinner = new VLSpinner(20, m_busy);
    m_busyText = new QLabel(MuseumL10n::format(MuseumL10n::Key::connecting, m_language), m_busy);
    m_busyText->setAlignment(Qt::AlignCenter);
    m_busyText->setFont(MuseumViewKit::font(now, 12));
    busyColumn->addWidget(m_busySpinner, 0, Qt::AlignHCenter);
    busyColumn->addWidget(m_busyText);
    busyColumn->addStretch(1);
}

void DiziRedizoView::bindModel()
{
    DiziRedizoModel* model = m_model.get();
    // Everything the page draws from the model is redrawn once per turn.
    for (auto signal : { &DiziRedizoModel::snapshotChanged, &DiziRedizoModel::scopedSnapshotChanged,
             &DiziRedizoModel::loadingChanged, &DiziRedizoModel::savingChanged, &DiziRedizoModel::arrangingChanged,
             &DiziRedizoModel::errorChanged, &DiziRedizoModel::graphChanged, &DiziRedizoModel::workspaceChanged,
             &DiziRedizoModel::layoutRevisionChanged, &DiziRedizoModel::selectedIDChanged,
             &DiziRedizoModel::readingTopicIDChanged, &DiziRedizoModel::readingCardsChanged,
             &DiziRedizoModel::readingRecordIDChanged, &DiziRedizoModel::readingScrollRevisionChanged,
             &DiziRedizoModel::readingLoadingChanged, &DiziRedizoModel::visibleIDsChanged,
             &DiziRedizoModel::pathStartChanged, &DiziRedizoModel::routeChanged, &DiziRedizoModel::routesChanged,
             &DiziRedizoModel::routeIndexChanged, &DiziRedizoModel::routeMessageChanged,
             &DiziRedizoModel::commandChanged, &DiziRedizoModel::extractingSourceIDsChanged,
             &DiziRedizoModel::loadedSnapshotChanged, &DiziRedizoModel::onlyCrossProjectChanged,
             &DiziRedizoModel::selectedFoldersChanged, &DiziRedizoModel::periodChanged,
             &DiziRedizoModel::semanticSearchResultsChanged, &DiziRedizoModel::vocabularyPresentationChanged,
             &DiziRedizoModel::undoRulesChanged, &DiziRedizoModel::previousViewChanged,
             &DiziRedizoModel::isExtractingInsightsChanged, &DiziRedizoModel::extractCompletedCountChanged,
             &DiziRedizoModel::extractTotalCountChanged, &DiziRedizoModel::extractActiveStageMessageChanged }) {
        // The braced list deduces a single element type, so a signal can join it only if its
        // signature matches the others; one with different parameters needs its own connect.
        // Several signals in one turn, such as graph, selection and loading, still lead to one
        // sync.
        connect(model, signal, this, &DiziRedizoView::scheduleSync);
    }
    connect(model, &DiziRedizoModel::deletedKeywordNoticeChanged, this, &DiziRedizoView::deletedNoticeChanged);
    // The cached titles are in node order, so a list kept past a graph change would be matched
    // against the wrong nodes. The reset happens inside the signal, ahead of the queued sync.
    connect(model, &DiziRedizoModel::graphChanged, this, [this] { m_searchTitles.reset(); });
    // The reading cards are prepared again for another topic or layout.
    connect(model, &DiziRedizoModel::readingTopicIDChanged, this, &DiziRedizoView::prepareReadingIfKeyChanged);
    connect(model, &DiziRedizoModel::layoutRevisionChanged, this, &DiziRedizoView::prepareReadingIfKeyChanged);
    // Scope changes rebuild the graph, unless the model writes them itself.
    connect(model, &DiziRedizoModel::selectedFoldersChanged, this, [this] { filterChanged(true, false); });
    connect(model, &DiziRedizoModel::periodChanged, this, [this] { filterChanged(true, false); });
    connect(model, &DiziRedizoModel::onlyCrossProjectChanged, this, [this] { filterChanged(true, true); });
    connect(model, &DiziRedizoModel::sourceFilterChanged, this, [this] { filterChanged(false, false); });
    connect(model, &DiziRedizoModel::showsInstructionsChanged, this, [this] { filterChanged(false, false); });
    // The chain views follow the coordinator themselves; the page draws
    // nothing of it, so a chain's progress redraws no page.
}

// The QPointer is tested once, when the task starts; work that uses the model after its own
// co_await needs its own guard, as in filterChanged(). What m_jobs receives is the callable and
// not a started task: a lambda coroutine reads its captures from the lambda object, which must
// therefore outlive every suspension.
void DiziRedizoView::runOnModel(std::function<QCoro::Task<>(DiziRedizoModel&)> work)
{
    // The task holds the model, not the page, and runs to its end.
    QPointer<DiziRedizoModel> model(m_model.get());
    m_jobs.start([model, work = std::move(work)]() -> QCoro::Task<> {
        if (model)
            co_await work(*model);
    });
}

// `clearsVisible` drops the narrowed set of node ids before the rebuild, and `fits` fits the
// canvas after it. Folder and period changes ask for the first, the cross-project switch for both,
// the source and instruction filters for neither.
void DiziRedizoView::filterChanged(bool clearsVisible, bool fits)
{
    // Tested while the signal is being delivered, not in the queued call, because the model may
    // have lifted its suppression by the next turn.
    if (m_model->loading() || m_model->suppressingFilterAutoFit())
        return;
    // The task starts on the next turn, after the setter has thrown away
    // what the old scope derived; started inside its signal the rebuild
    // would be superseded by that very invalidation.
    QPointer<DiziRedizoModel> model(m_model.get());
    QMetaObject::invokeMethod(
        this,
        [this, model, clearsVisible, fits] {
            if (!model)
                return;
            runOnModel([clearsVisible, fits](DiziRedizoModel& target) -> QCoro::Task<> {
                // `target` is a plain reference and would dangle if the model were destroyed while
                // rebuild() is suspended. The guard is made before the co_await and tested after
                // it.
                QPointer<DiziRedizoModel> guard(&target);
                if (clearsVisible)
                    target.clearVisibleIDs();
                co_await target.rebuild(false);
                if (fits && guard)
                    guard->fitCanvas();
            });
        },
        Qt::QueuedConnection);
}

// Texts set once in buildChrome() have to be set again here; those that syncStates() writes, such
// as the empty headline and the error text, follow with the scheduled sync. A new fixed label
// needs a line in this method.
void DiziRedizoView::setLanguage(AppLanguage language)
{
    if (language == m_language)
        return;
    m_language = language;
    setLocale(localeOf(language));
    setAccessibleName(MuseumL10n::format(MuseumL10n::Key::title, language));
    m_retry->setText(MuseumL10n::format(MuseumL10n::Key::retry, language));
    m_busyText->setText(MuseumL10n::format(MuseumL10n::Key::connecting, language));
    // A hidden page leaves the model alone: appear() passes it the current language at the next
    // showing.
    if (m_appeared)
        runOnModel([language](DiziRedizoModel& model) { return model.setLanguage(language); });
    // The reading panel is built again in the new language.
    delete m_reading;
    // layoutRow() tests this raw pointer before using it, so it must be null as soon as the panel
    // is deleted.
    m_reading = nullptr;
    m_readingPanelTopic.reset();
    scheduleSync();
}

void DiziRedizoView::setSearch(const QString& search)
{
    if (search == m_search)
        return;
    m_search = search;
    // The lambda holds its own copy of the text, since the caller's string may be gone when the
    // task runs. Results that arrive later bring their own sync through
    // semanticSearchResultsChanged.
    runOnModel([search](DiziRedizoModel& model) { return model.updateSemanticSearch(search); });
    scheduleSync();
}

void DiziRedizoView::setShowsVocabulary(bool shows)
{
    if (shows == m_showsVocabulary)
        return;
    m_showsVocabulary = shows;
    if (shows)
        TROVLOG_INFO(Trovlog::general(), "DiziRedizoView: keyword library shown");
    else
        TROVLOG_INFO(Trovlog::general(), "DiziRedizoView: keyword library hidden");
    scheduleSync();
}

void DiziRedizoView::setCollapsesGraphInReading(bool collapses)
{
    if (collapses == m_collapsesGraph)
        return;
    m_collapsesGraph = collapses;
    scheduleSync();
}

// Saving counts as well as loading, so an empty graph shows the spinner during a save and not the
// empty state.
bool DiziRedizoView::busy() const
{
    return m_model->loading() || m_model->saving();
}

int DiziRedizoView::graphWidth() const
{
    return MuseumReadingSplit::graphWidth(
        width(), m_model->readingTopic().has_value(), m_collapsesGraph, m_customRatio);
}

// Page life.

void DiziRedizoView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show and hide events come from the window system, for example when the window is
    // minimised and restored. They are passed over here and in hideEvent(), so the loop keeps
    // running through them.
    if (!event->spontaneous())
        appear();
}

void DiziRedizoView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        disappear();
}

void DiziRedizoView::appear()
{
    if (m_appeared)
        return;
    // Set before the calls below, because prepareReadingIfKeyChanged() returns at once while this
    // is false.
    m_appeared = true;
    TROVLOG_INFO(Trovlog::general(), "DiziRedizoView: page opened");
    m_model->setPageVisible(true);
    m_model->bindBackfillCoordinator();
    runOnModel([language = m_language](DiziRedizoModel& model) { return model.setLanguage(language); });
    if (!m_search.isEmpty())
        runOnModel(
            [search = m_search](DiziRedizoModel& model) { return model.updateSemanticSearch(search); });
    // Forgetting the key makes the next call prepare the cards even if topic and layout are the
    // same as at the last showing.
    m_readingKey.reset();
    prepareReadingIfKeyChanged();
    if (!m_observesChanges) {
        runOnModel([](DiziRedizoModel& model) { return model.rebuild(false); });
        return;
    }
    m_loopActive = true;
    refreshCycle(++m_loopGeneration);
}

void DiziRedizoView::disappear()
{
    if (!m_appeared)
        return;
    // Cleared first, so that model signals raised by the calls below cannot start another reading
    // preparation.
    m_appeared = false;
    TROVLOG_INFO(Trovlog::general(), "DiziRedizoView: page closed");
    m_loopActive = false;
    // m_loopActive alone would not end a refresh still in flight: hiding and showing the page
    // again sets it back to true. With the count, the first showing runs as 1, hiding makes it 2
    // and the next showing runs as 3, so a task that carries 1 stops.
    ++m_loopGeneration;
    if (m_pendingPause) {
        m_clock.cancel(*m_pendingPause);
        m_pendingPause.reset();
    }
    // A banner that leaves with the page takes its name with it.
    if (m_noticeCall) {
        m_clock.cancel(*m_noticeCall);
        m_noticeCall.reset();
    }
    m_model->clearDeletedKeywordNotice();
    m_model->stop();
}

void DiziRedizoView::refreshCycle(quint64 generation)
{
    if (!m_loopActive || generation != m_loopGeneration)
        return;
    ++m_loopRefreshes;
    QPointer<DiziRedizoView> self(this);
    QPointer<DiziRedizoModel> model(m_model.get());
    // The model starts nothing while a refresh runs or an edit is saved;
    // the pause begins only once this refresh has ended.
    m_jobs.start([self, model, generation]() -> QCoro::Task<> {
        if (!model)
            co_return;
        co_await model->refresh();
        // The page may have been destroyed during the refresh, so `self` has to be tested before
        // its members are read. Because the pause is added after the refresh, one that takes 3
        // seconds puts the next start 11 seconds after its own.
        if (!self || !self->m_loopActive || self->m_loopGeneration != generation)
            co_return;
        self->m_pendingPause = self->m_clock.callAfter(kRefreshPause, self.data(), [self, generation] {
            if (!self)
                return;
            // The call has fired, so its id is dropped before the next cycle; disappear() would
            // otherwise cancel a call that is already over.
            self->m_pendingPause.reset();
            self->refreshCycle(generation);
        });
    });
}

void DiziRedizoView::prepareReadingIfKeyChanged()
{
    if (!m_appeared)
        return;
    // Topic "a" at layout revision 4 gives "a-4", and no topic gives "-4". An empty m_readingKey
    // differs from every such string, so the first call after a reset goes through.
    const QString key
        = m_model->readingTopicID().value_or(QString()) + QLatin1Char('-') + QString::number(m_model->layoutRevision());
    if (m_readingKey == key)
        return;
    // Stored before the task starts, so a second signal with the same key does not start the same
    // preparation again.
    m_readingKey = key;
    runOnModel([](DiziRedizoModel& model) { return model.prepareReading(); });
}

// Drawing.

void DiziRedizoView::scheduleSync()
{
    if (m_syncScheduled)
        return;
    m_syncScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before sync(), so a change made during the sync schedules another turn
            // instead of being lost.
            m_syncScheduled = false;
            sync();
        },
        Qt::QueuedConnection);
}

// The order matters: syncStates() decides whether the error bar shows, and layoutRow() reads that
// to place everything beneath it, so the layout comes last.
void DiziRedizoView::sync()
{
    syncStates();
    syncCanvas();
    syncReading();
    syncOriginalSheet();
    syncChrome();
    layoutRow();
}

void DiziRedizoView::syncStates()
{
    const MuseumViewContext now = context();
    const std::optional<MuseumMessage>& error = m_model->error();
    m_errorBar->setVisible(error.has_value());
    if (error)
        m_errorText->setText(error->text(m_language));
    // Starting from the label's own palette keeps its other colours. The text colour is set at
    // every sync because it depends on the current appearance.
    QPalette textPalette = m_errorText->palette();
    textPalette.setColor(QPalette::WindowText, MuseumViewKit::primary(now));
    m_errorText->setPalette(textPalette);

    const bool noNodes = m_model->graph().nodes.isEmpty();
    const bool isBusy = busy();
    // With no nodes, a load or save shows the spinner, arranging alone shows neither state, and
    // otherwise the empty state appears. With nodes present neither shows, so the network stays in
    // view during a refresh.
    const bool showsEmpty = noNodes && !isBusy && !m_model->arranging();
    m_empty->setVisible(showsEmpty);
    // While a side panel is open, clicks pass through the empty state.
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents, m_showsVocabulary || m_showsFilters);
    if (showsEmpty) {
        // The colour and pixel ratio are baked into the pixmap, so it is drawn anew at each sync
        // that shows the empty state.
        m_emptySymbol->setPixmap(VLSymbols::pixmap(QStringLiteral("point.3.connected.trianglepath.dotted"),
            MuseumViewKit::secondary(now), 36, devicePixelRatioF()));
        // Records may exist without a node in the current scope: a sourceCount of 12 gives the
        // emptyScope text, 0 gives emptyLibrary.
        m_emptyHeadline->setText(MuseumL10n::format(m_model->snapshot().sourceCount > 0
                ? MuseumL10n::Key::emptyScope
                : MuseumL10n::Key::emptyLibrary,
            m_language));
        QPalette headline = m_emptyHeadline->palette();
        headline.setColor(QPalette::WindowText, MuseumViewKit::primary(now));
        m_emptyHeadline->setPalette(headline);
        m_emptyButton->setText(MuseumL10n::format(m_model->onlyCrossProject() ? MuseumL10n::Key::wholeNetwork
                                                                                : MuseumL10n::Key::manageKeywords,
            m_language));
    }
    const bool showsBusy = isBusy && noNodes;
    m_busy->setVisible(showsBusy);
    m_busySpinner->setAnimating(showsBusy);
    QPalette busyPalette = m_busyText->palette();
    busyPalette.setColor(QPalette::WindowText, MuseumViewKit::secondary(now));
    m_busyText->setPalette(busyPalette);
}

void DiziRedizoView::layoutRow()
{
    const int pageWidth = width();
    int top = 0;
    if (!m_usesNativeTitlebar && m_topBar) {
        m_topBar->setGeometry(16, 0, std::max(0, pageWidth - 32), MuseumTopBar::kHeight);
        top = MuseumTopBar::kHeight;
    }
    if (m_errorBar->isVisible()) {
        // `top` gathers the height used so far. With the native title strip and a size hint of 40,
        // the bar is 44 high and the row starts at 8 + 44 + 4 = 56.
        const int barHeight = std::max(44, m_errorBar->sizeHint().height());
        m_errorBar->setGeometry(12, top + 8, std::max(0, pageWidth - 24), barHeight);
        top += 8 + barHeight + 4;
    }
    const int rowHeight = std::max(0, height() - top);
    const bool hasTopic = m_model->readingTopic().has_value();
    const int graph = graphWidth();
    m_graphColumn->setVisible(graph > 0);
    if (graph > 0) {
        m_graphColumn->setGeometry(0, top, graph, rowHeight);
        m_canvas->setGeometry(0, 0, graph, rowHeight);
    }
    // Stays 0 when there is no graph column, which gives the reading panel the full width;
    // otherwise the panel starts right after the divider.
    int readingLeft = 0;
    if (m_divider) {
        const bool showsDivider = hasTopic && graph > 0;
        m_divider->setVisible(showsDivider);
        if (showsDivider) {
            m_divider->setGeometry(graph, top, MuseumReadingSplit::kDividerWidth, rowHeight);
            readingLeft = graph + MuseumReadingSplit::kDividerWidth;
        }
    }
    if (m_reading)
        m_reading->setGeometry(readingLeft, top, std::max(0, pageWidth - readingLeft), rowHeight);
    const QRect below = rect().adjusted(0, m_usesNativeTitlebar ? 0 : MuseumTopBar::kHeight, 0, 0);
    m_empty->setGeometry(below);
    m_busy->setGeometry(below);
    m_empty->raise();
    m_busy->raise();
    // The widget raised last lies on top. The empty and loading states ignore the error bar's
    // height and cover its area, so the bar and its retry button must be raised after them.
    m_errorBar->raise();
    layoutChrome(top, graph, rowHeight);
}

void DiziRedizoView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Called directly and not through scheduleSync(), so that canvas and geometry follow the new
    // size within the same event.
    syncCanvas();
    layoutRow();
}

void DiziRedizoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), context().dark() ? QColor(23, 24, 27) : QColor(251, 251, 252));
}

} // namespace velmora
