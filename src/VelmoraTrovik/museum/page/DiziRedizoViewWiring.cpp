/*
 * Connects the page view to its model, network canvas, split divider, reading panel and two
 * dialogs. syncCanvas() and syncReading() read the model and push state down to the child widgets.
 * User input comes back through callbacks that change the model or the view's own fields, and many
 * of them end in scheduleSync(). The callbacks hold QPointer guards, since a child or a queued
 * call may fire after the view is gone. Each dialog is tracked by a pointer together with the
 * request or source it shows, and the close paths clear the pointer before closing so that a late
 * finished signal cannot wipe newer state.
 */
#include "VelmoraTrovik/museum/page/DiziRedizoView.h"

#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/museum/backfill/MuseumInsightBackfillCoordinator.h"
#include "VelmoraTrovik/museum/canvas/MuseumNetworkView.h"
#include "VelmoraTrovik/museum/chains/MuseumThinkingChainCoordinator.h"
#include "VelmoraTrovik/museum/model/DiziRedizoModel.h"
#include "VelmoraTrovik/museum/page/MuseumOriginalRecordSheet.h"
#include "VelmoraTrovik/museum/page/MuseumReadingSplit.h"
#include "VelmoraTrovik/museum/page/MuseumSeedSheet.h"
#include "VelmoraTrovik/museum/reading/MuseumReadingPanel.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/values/StructureProviderKind.h"

#include <QDialog>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Canvas node IDs are a prefix followed by the bare ID, so keyword "abc" is node "k:abc". Code
// below strips the prefix with mid(2), so it must stay two characters long.
const QString kKeywordPrefix = QStringLiteral("k:");
const QString kRecordPrefix = QStringLiteral("r:");
// The test is strictly less than, so a page 979 wide counts as narrow and one 980 wide does not.
constexpr int kNarrowPage = 980;

} // namespace

// The canvas.

std::optional<QString> DiziRedizoView::localFocusTopicID() const
{
    // A local focus exists only while a topic is being read, no route is shown and the model sets
    // no visible IDs of its own. Either of the last two already decides what the canvas shows, so
    // it wins over the focus.
    const std::optional<MuseumTopic> topic = m_model->readingTopic();
    if (!topic || !m_model->route().isEmpty() || m_model->visibleIDs())
        return std::nullopt;
    return kKeywordPrefix + topic->keyword.id;
}

MuseumGraph DiziRedizoView::canvasGraph() const
{
    // With a local focus the graph shrinks to the topic's node and its neighbourhood at depth 1.
    // If that set comes back empty, the whole displayed graph is used, so opening a topic does not
    // leave a blank canvas.
    MuseumGraph displayed = m_model->displayed();
    if (const std::optional<QString> focus = localFocusTopicID()) {
        const MuseumStringSet around = displayed.neighborhood(*focus, 1);
        if (!around.empty())
            return displayed.subset(around);
    }
    return displayed;
}

void DiziRedizoView::syncCanvas()
{
    // The state is built from scratch on each call and then moved into the canvas, callbacks
    // included. A new canvas input therefore has to be set here to reach it.
    MuseumCanvasHostState host;
    host.language = m_language;
    host.graph = canvasGraph();
    host.workspace = m_model->workspace();
    host.selected = m_model->canvasSelection();
    host.path = m_model->route();
    host.command = m_model->command();
    host.layoutRevision = m_model->layoutRevision();
    host.readingRecordID = m_model->readingRecordID();
    host.localFocusTopicID = localFocusTopicID();
    // QPointer turns null when the view is destroyed, so a callback that arrives late does nothing
    // instead of using a dead object.
    QPointer<DiziRedizoView> self(this);
    host.callbacks.onSelect = [self](const std::optional<QString>& id) {
        if (self)
            self->canvasSelect(id);
    };
    host.callbacks.onExpand = [self](const QString& id) {
        if (self)
            self->m_model->expand(id);
    };
    host.callbacks.onEdge = [self](const MuseumGraphEdge& edge) {
        if (self)
            self->canvasEdge(edge);
    };
    // Saving the workspace needs only the model, so this callback guards the model directly and
    // not the view.
    QPointer<DiziRedizoModel> model(m_model.get());
    host.callbacks.onChange = [model](const MuseumWorkspace& workspace) {
        if (model)
            model->saveWorkspace(workspace);
    };
    host.callbacks.onDeleteKeyword = [self](const QString& id) {
        if (self)
            self->canvasDeleteKeyword(id);
    };
    m_canvas->scheduleHostState(std::move(host));
}

void DiziRedizoView::canvasSelect(const std::optional<QString>& nodeID)
{
    // An empty ID is passed on as well, which is how a click on nothing reaches the model. The
    // chosen term and the full-text flag belonged to the previous selection, so they are reset
    // with it.
    m_model->select(nodeID);
    m_selectedTerm.reset();
    m_fullText = false;
    // On a narrow page the record panel takes the place of the side panels.
    if (nodeID && nodeID->startsWith(kRecordPrefix) && width() < kNarrowPage) {
        m_showsVocabulary = false;
        setSearch(QString());
    }
    scheduleSync();
}

void DiziRedizoView::canvasEdge(const MuseumGraphEdge& edge)
{
    // The record is selected after the keyword, so the record is the model's latest selection. The
    // keyword stays marked through m_selectedTerm, which holds the bare ID: "k:abc" becomes "abc".
    m_model->select(edge.keyword);
    m_model->select(edge.record);
    m_selectedTerm = edge.keyword.mid(2);
    m_fullText = false;
    if (width() < kNarrowPage) {
        m_showsVocabulary = false;
        setSearch(QString());
    }
    scheduleSync();
}

void DiziRedizoView::canvasDeleteKeyword(const QString& nodeID)
{
    // Only keyword nodes can be deleted; a record node's request is ignored.
    if (!nodeID.startsWith(kKeywordPrefix))
        return;
    // The model works with the bare keyword ID, so the prefix is cut off here. The ID is captured
    // by value because nodeID is only a reference to the caller's string.
    runOnModel([id = nodeID.mid(2)](DiziRedizoModel& model) { return model.deleteKeyword(id); });
}

// The divider.

void DiziRedizoView::dragSplit(double translation)
{
    // The graph width is read once, at the first move of a drag, and every later translation is
    // applied to that same base. With a base of 600, translations of 10 and then 20 are both
    // measured from 600. Reading graphWidth() again after layoutRow() would add the second
    // translation on top of the first.
    if (!m_dragBase)
        m_dragBase = graphWidth();
    m_customRatio = MuseumReadingSplit::draggedRatio(*m_dragBase, translation, width());
    layoutRow();
}

void DiziRedizoView::endSplitDrag()
{
    // Only the base is dropped, so the ratio stays as dragged. Without this reset the next drag
    // would start from the old width.
    m_dragBase.reset();
}

void DiziRedizoView::resetSplit()
{
    // With no custom ratio stored, layoutRow() has to work without the user's value again.
    m_customRatio.reset();
    layoutRow();
}

// The reading panel.

void DiziRedizoView::syncReading()
{
    // The topic decides whether the divider and panel exist at all. Without one both are deleted
    // and their pointers nulled, and the remembered topic is cleared so that the next reading
    // builds a new panel. Repeating this with nothing open is harmless, since deleting null does
    // nothing.
    const std::optional<MuseumTopic> topic = m_model->readingTopic();
    if (!topic) {
        // The divider goes with the reading; it restores the cursor itself.
        delete m_divider;
        m_divider = nullptr;
        delete m_reading;
        m_reading = nullptr;
        m_readingPanelTopic.reset();
        return;
    }
    // The divider is made once per reading and survives a change of keyword, while the panel below
    // is replaced.
    if (!m_divider) {
        QPointer<DiziRedizoView> self(this);
        MuseumReadingSplitDivider::Callbacks callbacks;
        callbacks.onDragChanged = [self](double translation) {
            if (self)
                self->dragSplit(translation);
        };
        callbacks.onDragEnded = [self] {
            if (self)
                self->endSplitDrag();
        };
        callbacks.onDoubleClick = [self] {
            if (self)
                self->resetSplit();
        };
        m_divider = new MuseumReadingSplitDivider(std::move(callbacks), this);
        m_divider->setAppearance(context().appearance);
        m_divider->show();
    }

    const QString nodeID = kKeywordPrefix + topic->keyword.id;
    MuseumReadingPanel::Inputs inputs;
    inputs.topic = *topic;
    inputs.cards = m_model->readingCards();
    inputs.loading = m_model->readingLoading();
    inputs.focusedID = m_model->readingRecordID();
    inputs.scrollRevision = m_model->readingScrollRevision();
    inputs.folders = m_model->snapshot().folders;
    // Editing needs a loaded snapshot and no save in progress, so rules are not changed from the
    // panel while either condition fails.
    inputs.canEdit = m_model->loadedSnapshot() && !m_model->saving();
    inputs.showsGraphToggle = true;
    inputs.isGraphCollapsed = m_collapsesGraph;
    // This flag and the next exclude each other. With no path start both are false; otherwise
    // exactly one is true, depending on whether the start is this topic's node.
    inputs.isPathStart = m_model->pathStart() == nodeID;
    inputs.hasOtherPathStart = m_model->pathStart() && *m_model->pathStart() != nodeID;
    if (m_model->routeMessage())
        inputs.routeSummaryText = m_model->routeMessage()->text(m_language);
    const int routeCount = int(m_model->routes().size());
    inputs.hasMultipleRoutes = routeCount > 1;
    if (routeCount >= 2) {
        // The index counts from zero and the label from one, so index 0 of 3 routes is passed as
        // "1" and "3".
        inputs.routeStepLabel = MuseumL10n::format(MuseumL10n::Key::nextPath, m_language,
            { QString::number(m_model->routeIndex() + 1), QString::number(routeCount) });
    }
    inputs.chainCoordinator = &m_chains;
    inputs.chainUsesCloud = settings().effectiveLongSessionStructureProvider() == StructureProviderKind::cloud;

    // Another keyword gives a fresh panel with fresh state of its own.
    if (m_reading && m_readingPanelTopic == topic->keyword.id) {
        // For the same keyword the panel is updated in place and keeps its callbacks. That works
        // because the node and keyword IDs they captured are still the right ones.
        m_reading->setInputs(std::move(inputs));
        m_reading->setContext(context());
        return;
    }
    // The callbacks below capture the keyword's IDs by value, so a panel must not be reused for
    // another keyword: it would exclude records from, or delete, the earlier one.
    delete m_reading;
    m_readingPanelTopic = topic->keyword.id;

    QPointer<DiziRedizoView> self(this);
    QPointer<DiziRedizoModel> model(m_model.get());
    const QString keywordID = topic->keyword.id;
    MuseumReadingPanel::Callbacks callbacks;
    callbacks.onFocus = [model](const QString& id, bool scroll) {
        if (model)
            model->focusReadingRecord(id, scroll);
    };
    callbacks.onClose = [self] {
        if (!self)
            return;
        // The collapse flag is cleared on closing, so a graph folded away for this reading does
        // not stay folded for the next.
        self->m_collapsesGraph = false;
        self->m_model->closeReading();
        self->m_model->select(std::nullopt);
        self->scheduleSync();
    };
    callbacks.onOpen = [self](const MuseumSource& source) {
        if (self)
            self->openSource(source);
    };
    callbacks.onExclude = [self, nodeID, keywordID](const QString& recordID) {
        if (!self)
            return;
        self->m_model->select(nodeID);
        self->runOnModel([keywordID, recordID](DiziRedizoModel& model) {
            // The exclusion is stored under this keyword alone, so the record can still appear
            // under others.
            return model.change([keywordID, recordID](MuseumRules& rules) {
                rules.excludedRecords[keywordID].insert(recordID);
            });
        });
    };
    callbacks.onGraphCollapsedChanged = [self](bool collapsed) {
        if (self)
            self->setCollapsesGraphInReading(collapsed);
    };
    // Wraps an action whose result shows in the graph. It unfolds the graph first, runs the action
    // on the model and then schedules a sync. The view is checked before the action runs, which
    // makes the dereference of m_model valid.
    auto expanding = [self](std::function<void(DiziRedizoModel&)> action) {
        return [self, action = std::move(action)] {
            if (!self)
                return;
            self->m_collapsesGraph = false;
            action(*self->m_model);
            self->scheduleSync();
        };
    };
    callbacks.onExpandConnections = expanding([nodeID](DiziRedizoModel& m) { m.expand(nodeID); });
    callbacks.onSetPathStart = expanding([nodeID](DiziRedizoModel& m) { m.setPathStart(nodeID); });
    callbacks.onConnectPath = expanding([](DiziRedizoModel& m) { m.connect(); });
    // Clearing the path start has nothing to show in the graph, so it leaves a collapsed graph
    // collapsed.
    callbacks.onClearPath = [model] {
        if (model)
            model->clearPathStart();
    };
    callbacks.onNextRoute = expanding([](DiziRedizoModel& m) { m.nextPath(); });
    callbacks.onDeleteKeyword = [self, keywordID] {
        if (!self)
            return;
        self->m_collapsesGraph = false;
        self->runOnModel([keywordID](DiziRedizoModel& model) { return model.deleteKeyword(keywordID); });
        self->scheduleSync();
    };
    callbacks.onRunTopicChain = [self] {
        if (!self)
            return;
        // The topic, cards and cutoff date are read when the button is pressed, not captured when
        // the panel was built. The panel lives through many syncs, so captured copies could be out
        // of date.
        if (const std::optional<MuseumTopic> open = self->m_model->readingTopic()) {
            self->m_chains.runTopicChain(*open, self->m_model->readingCards(), self->m_model->periodCutoffDate(),
                self->settings(), self->m_isLiveCaptureActive);
        }
    };
    callbacks.onExtendTopicChain = [self] {
        if (!self)
            return;
        if (const std::optional<MuseumTopic> open = self->m_model->readingTopic()) {
            self->m_chains.extendTopicChain(*open, self->m_model->readingCards(),
                self->m_model->periodCutoffDate(), self->settings(), self->m_isLiveCaptureActive);
        }
    };
    callbacks.onSelectChainMaterial = [self](const MuseumChainMaterial& material) {
        if (self)
            self->selectChainMaterial(material);
    };
    callbacks.onSeedAction
        = [self](const MuseumSource& source, const MuseumReadingInsight& insight, MuseumSeedAction action) {
              if (self)
                  self->presentSeedRequest(MuseumSeedRequest { action, insight, source });
          };
    m_reading = new MuseumReadingPanel(
        std::move(inputs), std::move(callbacks), context(), m_clock, m_quotes, m_dates, this);
    m_reading->setObjectName(QStringLiteral("museum.reading"));
    m_reading->show();
}

// Seed requests.

MuseumSeedSheet* DiziRedizoView::seedSheet() const
{
    return m_seedSheet.data();
}

MuseumOriginalRecordSheet* DiziRedizoView::originalRecordSheet() const
{
    return m_originalSheet.data();
}

void DiziRedizoView::presentSeedRequest(const MuseumSeedRequest& request)
{
    // Any earlier sheet is closed first, so at most one is tracked. This has to come before the
    // assignment, because closing also resets m_seedRequest.
    closeSeedSheet();
    m_seedRequest = request;
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("museum.seed-sheet"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setLocale(locale());
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<DiziRedizoView> self(this);
    const bool usesCloud = settings().effectiveLongSessionStructureProvider() == StructureProviderKind::cloud;
    auto* sheet = new MuseumSeedSheet(
        m_chains, request, MuseumViewKit::accent(context()), usesCloud,
        [self, request] {
            // The sheet's own request passes true, so it runs again even when a result is already
            // stored.
            if (self)
                self->startSeedRequest(request, true);
        },
        [self](const MuseumChainMaterial& material) {
            if (self)
                self->selectChainMaterial(material);
        },
        [self] {
            if (self)
                self->closeSeedSheet();
        },
        m_clock, context(), dialog);
    layout->addWidget(sheet);
    dialog->resize(sheet->sizeHint());
    // Escape or the window's close ends the request too.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        // Only the dialog that is still the current one may clear the state. After
        // closeSeedSheet() the pointer is already null, or names a newer dialog, and this does
        // nothing.
        if (m_seedDialog == dialog) {
            m_seedRequest.reset();
            m_seedDialog = nullptr;
            m_seedSheet = nullptr;
        }
    });
    m_seedDialog = dialog;
    m_seedSheet = sheet;
    dialog->open();
    // The first start passes false, so reopening a sheet for the same seed shows the stored result
    // instead of running again.
    startSeedRequest(request, false);
}

void DiziRedizoView::closeSeedSheet()
{
    // The members are cleared before close(), because close() emits finished at once and its
    // handler compares against m_seedDialog. The local pointer keeps the dialog reachable after
    // the member is nulled.
    m_seedRequest.reset();
    if (QPointer<QWidget> dialog = m_seedDialog) {
        m_seedDialog = nullptr;
        m_seedSheet = nullptr;
        dialog->close();
    }
}

void DiziRedizoView::startSeedRequest(const MuseumSeedRequest& request, bool rerun)
{
    // Sources come from the scoped snapshot, while keywords come from the full one.
    const QList<MuseumSource> sources = m_model->scopedSnapshot().sources;
    const QList<MuseumKeyword> keywords = m_model->snapshot().rules.keywords;
    if (request.action == MuseumSeedAction::chain) {
        const QString key = MuseumThinkingChainCoordinator::seedKey(request.seed, request.source);
        // Only the presence of the key counts, not the state of the entry. Chains and histories
        // are kept in separate maps with separate keys, so one does not stand in for the other.
        if (!rerun && m_chains.chains().contains(key))
            return;
        m_chains.runSeedChain(request.seed, request.source, sources, keywords, m_model->periodCutoffDate(),
            settings(), m_isLiveCaptureActive);
        return;
    }
    const QString key = MuseumThinkingChainCoordinator::historyKey(request.seed, request.source);
    if (!rerun && m_chains.histories().contains(key))
        return;
    m_chains.runHistory(request.seed, request.source, sources, keywords, settings(), m_isLiveCaptureActive);
}

// Chain materials and opening records.

void DiziRedizoView::selectChainMaterial(const MuseumChainMaterial& material)
{
    // This must be read before closeSeedSheet(), which resets the request. It decides further down
    // whether a new sheet has to wait.
    const bool seedSheetWasOpen = m_seedRequest.has_value();
    closeSeedSheet();
    QPointer<DiziRedizoView> self(this);

    if (material.kind == MuseumChainMaterial::Kind::shortRecording) {
        MuseumSource placeholder;
        placeholder.id = material.sourceID;
        placeholder.title = MuseumL10n::format(MuseumL10n::Key::chainShortLabel, m_language);
        placeholder.folder = placeholder.title;
        placeholder.text = material.quote.value_or(material.text);
        placeholder.date = material.date;
        if (!seedSheetWasOpen) {
            showOriginalRecord(placeholder);
            return;
        }
        // The sheet that replaces the seed sheet comes on the next turn.
        QMetaObject::invokeMethod(
            this,
            [self, placeholder] {
                if (self)
                    self->showOriginalRecord(placeholder);
            },
            Qt::QueuedConnection);
        return;
    }

    // A record that already has a card in the reading panel is focused there with scrolling, and
    // no sheet opens.
    for (const MuseumReadingCard& card : m_model->readingCards()) {
        if (card.source.id == material.sourceID) {
            m_model->focusReadingRecord(material.sourceID, true);
            return;
        }
    }
    auto find = [&](const QList<MuseumSource>& sources) -> std::optional<MuseumSource> {
        for (const MuseumSource& source : sources) {
            if (source.id == material.sourceID)
                return source;
        }
        return std::nullopt;
    };
    // The scoped sources are tried first and then all of them, so a record outside the current
    // scope still opens. If neither list holds it, nothing opens, though the seed sheet has
    // already closed.
    std::optional<MuseumSource> found = find(m_model->scopedSnapshot().sources);
    if (!found)
        found = find(m_model->snapshot().sources);
    if (!found)
        return;
    // Only a record without a session directory leads to a new sheet, so only that case is queued.
    // The record is captured by value because the local result is gone by then.
    if (seedSheetWasOpen && !found->sessionDirectory) {
        QMetaObject::invokeMethod(
            this,
            [self, record = *found] {
                if (self)
                    self->openSource(record);
            },
            Qt::QueuedConnection);
        return;
    }
    openSource(*found);
}

void DiziRedizoView::openSource(const MuseumSource& source)
{
    // A record with a session directory is handed to the host callback and never shown in the
    // sheet; with no callback set, nothing happens.
    if (source.sessionDirectory) {
        if (m_onOpenRecord)
            m_onOpenRecord(*source.sessionDirectory);
        return;
    }
    showOriginalRecord(source);
}

void DiziRedizoView::showOriginalRecord(std::optional<MuseumSource> source)
{
    // The pointer is nulled before closing, so the old sheet's finished handler finds no match and
    // leaves the source alone. An empty argument thus just closes the sheet and clears the source.
    if (m_originalSheet) {
        QPointer<MuseumOriginalRecordSheet> old = m_originalSheet;
        m_originalSheet = nullptr;
        old->close();
    }
    m_originalSource = std::move(source);
    if (!m_originalSource)
        return;
    const MuseumSource& shown = *m_originalSource;
    MuseumOriginalRecordSheet::Actions actions;
    QPointer<DiziRedizoModel> model(m_model.get());
    if (shown.isUnorganizedRawTranscript) {
        QPointer<DiziRedizoView> self(this);
        // Capturing the reference by value stores a full copy of the record, so the action still
        // works after m_originalSource is reset.
        actions.onExtract = [self, shown] {
            if (self)
                self->startExtraction({ shown });
        };
    }
    // The open action is offered only for a local file, with both operations supplied and the path
    // accepted at this moment. It copies the function and the path, so it does not depend on the
    // view.
    if (shown.fileURL && shown.fileURL->isLocalFile() && m_operations.canOpenFile && m_operations.openFile) {
        const QString path = shown.fileURL->toLocalFile();
        if (m_operations.canOpenFile(path))
            actions.onOpenFile = [open = m_operations.openFile, path] { open(path); };
    }
    auto* sheet = new MuseumOriginalRecordSheet(shown, m_model->extractingSourceIDs().contains(shown.id),
        std::move(actions), context(), m_dates, m_clock, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // As with the seed sheet, a sheet that has been replaced must not clear the state of its
        // successor.
        if (m_originalSheet == sheet) {
            m_originalSheet = nullptr;
            m_originalSource.reset();
        }
    });
    m_originalSheet = sheet;
    sheet->open();
}

void DiziRedizoView::syncOriginalSheet()
{
    // Only the extracting flag is refreshed; the record shown is the one the sheet was opened
    // with.
    if (m_originalSheet && m_originalSource)
        m_originalSheet->setExtracting(m_model->extractingSourceIDs().contains(m_originalSource->id));
}

void DiziRedizoView::startExtraction(const QList<MuseumSource>& targets)
{
    // The coordinator is bound before it is started. The model's own settings are preferred, with
    // the view's as fallback, and the live-capture check is passed as a function so that it can be
    // asked again during the run.
    m_model->bindBackfillCoordinator();
    m_model->backfillCoordinator().start(targets, m_model->appSettings() ? *m_model->appSettings() : settings(),
        [isLive = m_isLiveCaptureActive] { return isLive(); });
}

} // namespace velmora
