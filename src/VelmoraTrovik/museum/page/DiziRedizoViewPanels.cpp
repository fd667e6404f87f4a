/*
 * Builds the keyword library and record panels over the graph, turns their actions into edits of
 * the rules, and manages the editor, merge and unorganized-records dialogs. buildPanels() must
 * precede the first syncPanels(), which uses both surfaces unchecked. Edits pass through
 * runRulesEdit() to the model, and the panels change when syncPanels() next copies the state back.
 * The dialogs are held in page members; their finished handlers act only if the member still
 * points at that dialog, so clearing it first is how the page closes one silently.
 */
#include "VelmoraTrovik/museum/page/DiziRedizoView.h"

#include "VelmoraTrovik/designkit/MuseumDeleteKeyMonitor.h"
#include "VelmoraTrovik/museum/backfill/MuseumInsightBackfillCoordinator.h"
#include "VelmoraTrovik/museum/keywords/MuseumKeywordEdits.h"
#include "VelmoraTrovik/museum/model/DiziRedizoModel.h"
#include "VelmoraTrovik/museum/page/MuseumBottomBar.h"
#include "VelmoraTrovik/museum/page/MuseumKeywordSheets.h"
#include "VelmoraTrovik/museum/page/MuseumPanelSurface.h"
#include "VelmoraTrovik/museum/page/MuseumRecordPanel.h"
#include "VelmoraTrovik/museum/page/MuseumUnorganizedRecordsSheet.h"
#include "VelmoraTrovik/museum/page/MuseumVocabularyPanel.h"

#include <QVBoxLayout>

namespace velmora {

namespace {

const QString kKeywordPrefix = QStringLiteral("k:");
// Selection ids carry a prefix for the kind of node. record() strips it by a fixed length of 2, so
// the two must change together.
const QString kRecordPrefix = QStringLiteral("r:");
// Below this graph width the record panel gives way to the library or the search panel instead of
// sharing the area with it.
constexpr int kNarrowArea = 980;

} // namespace

// The member holds a plain QDialog, and the cast gives back the concrete type. It yields null when
// no dialog is open, so callers can test the result alone.
MuseumKeywordEditor* DiziRedizoView::keywordEditor() const
{
    return qobject_cast<MuseumKeywordEditor*>(m_editorDialog.data());
}

MuseumMergePicker* DiziRedizoView::mergePicker() const
{
    return qobject_cast<MuseumMergePicker*>(m_mergeDialog.data());
}

MuseumUnorganizedRecordsSheet* DiziRedizoView::unorganizedSheet() const
{
    return qobject_cast<MuseumUnorganizedRecordsSheet*>(m_unorganizedDialog.data());
}

void DiziRedizoView::buildPanels()
{
    QPointer<DiziRedizoView> self(this);
    // Makes a hidden, empty surface in the graph column. It stays hidden until syncPanels()
    // decides to show it, and its layout without margins lets the panel added later fill it.
    auto surface = [this](const char* name) {
        auto* made = new MuseumPanelSurface([this] { return context(); }, m_graphColumn);
        made->setObjectName(QString::fromLatin1(name));
        auto* layout = new QVBoxLayout(made);
        layout->setContentsMargins(0, 0, 0, 0);
        made->hide();
        return made;
    };

    MuseumVocabularyPanel::Actions library;
    library.keywords.onReveal = [self](const MuseumKeyword& keyword) {
        if (self)
            self->m_model->reveal(kKeywordPrefix + keyword.id);
    };
    library.keywords.onEdit = [self](const MuseumKeyword& keyword) {
        if (self)
            self->openEditor(keyword);
    };
    library.keywords.onEnable = [self](const MuseumKeyword& keyword) {
        if (self)
            self->enableKeyword(keyword);
    };
    library.keywords.onDisable = [self](const MuseumKeyword& keyword) {
        if (self)
            self->disableKeyword(keyword);
    };
    library.keywords.onRecover = [self](const MuseumKeyword& keyword) {
        if (self)
            self->recoverKeyword(keyword);
    };
    library.keywords.onMerge = [self](const MuseumKeyword& keyword) {
        if (self)
            self->openMergePicker(keyword);
    };
    // No question here: the undo banner offers the way back.
    library.keywords.onDelete = [self](const MuseumKeyword& keyword) {
        if (self)
            self->runOnModel([id = keyword.id](DiziRedizoModel& model) { return model.deleteKeyword(id); });
    };
    library.setMode = [self](int mode) {
        if (self)
            self->setVocabularyMode(mode);
    };
    library.add = [self] {
        // A new keyword: empty id and name, enabled, nothing else set.
        if (self)
            self->openEditor(MuseumKeyword {});
    };
    library.close = [self] {
        if (self)
            self->setShowsVocabulary(false);
    };
    library.setDiscoversKeywords = [self](bool on) {
        if (self)
            self->setDiscoversKeywords(on);
    };
    library.setIncludesVerbs = [self](bool on) {
        if (self)
            self->setIncludesVerbs(on);
    };
    library.undo = [self] {
        if (self)
            self->runOnModel([](DiziRedizoModel& model) { return model.undo(); });
    };
    m_vocabularySurface = surface("museum.vocabulary-panel.surface");
    m_vocabularyPanel = new MuseumVocabularyPanel(context(), m_clock, std::move(library), m_vocabularySurface);
    m_vocabularySurface->layout()->addWidget(m_vocabularyPanel);

    MuseumRecordPanel::Actions record;
    record.close = [self] {
        if (self)
            self->m_model->select(std::nullopt);
    };
    record.selectTerm = [self](std::optional<QString> id) {
        if (self)
            self->setSelectedTerm(std::move(id));
    };
    // Switches the shown record between excluded and included for the selected keyword. It works
    // from the inputs the panel displays and not from the model, so the press acts on what the
    // user saw even if the model has moved on.
    record.toggleAnnotation = [self] {
        if (!self || !self->m_recordPanel)
            return;
        const MuseumRecordPanel::Inputs& shown = self->m_recordPanel->inputs();
        if (!shown.selectedTopic || !shown.excerpt)
            return;
        // Copies, because `shown` refers to the panel's own inputs, which the next sync replaces,
        // while the edit may run later. The direction is settled at the press as well, so the edit
        // doesn't toggle whatever it happens to find.
        const QString keywordID = shown.selectedTopic->keyword.id;
        const QString recordID = shown.source.id;
        const bool restore = shown.excerpt->excluded;
        self->runRulesEdit([keywordID, recordID, restore](MuseumRules& rules) {
            // Restoring looks the keyword up with find(), so nothing is added for a keyword
            // without exclusions. Excluding uses operator[], which creates the set for the first
            // excluded record.
            if (restore) {
                const auto entry = rules.excludedRecords.find(keywordID);
                if (entry != rules.excludedRecords.end())
                    entry->second.erase(recordID);
                return;
            }
            rules.excludedRecords[keywordID].insert(recordID);
        });
    };
    // The record is looked up again at the press, and nothing happens if it has left the selection
    // or the scope since the panel was drawn.
    record.open = [self] {
        if (!self)
            return;
        if (const std::optional<MuseumSource> shown = self->record())
            self->openSource(*shown);
    };
    record.extract = [self] {
        if (!self)
            return;
        if (const std::optional<MuseumSource> shown = self->record())
            self->startExtraction({ *shown });
    };
    record.toggleFullText = [self] {
        if (self)
            self->setFullText(!self->m_fullText);
    };
    m_recordSurface = surface("museum.record-panel.surface");
    m_recordPanel = new MuseumRecordPanel(context(), m_clock, m_dates, std::move(record), m_recordSurface);
    m_recordSurface->layout()->addWidget(m_recordPanel);

    // The changes that these signals report show in the library panel or the unorganized sheet, so
    // each asks for a sync. The list compiles only while the signals share one signature.
    for (auto signal : { &DiziRedizoModel::vocabularyIsLoadingChanged, &DiziRedizoModel::vocabularyRevisionChanged,
             &DiziRedizoModel::extractStageBySourceIDChanged, &DiziRedizoModel::extractStatusMessageChanged })
        connect(m_model.get(), signal, this, &DiziRedizoView::scheduleSync);
    // The editor's "Save" waits while an earlier edit is being saved.
    connect(m_model.get(), &DiziRedizoModel::savingChanged, this, [this] {
        if (MuseumKeywordEditor* editor = keywordEditor())
            editor->setSaving(m_model->saving());
    });
}

// The single way in which this code changes the rules. The edit is kept by value because it can
// outlive the caller, and it gets the rules as they are when it runs; edits therefore capture ids
// or copies, not references into a snapshot.
void DiziRedizoView::runRulesEdit(std::function<void(MuseumRules&)> edit)
{
    runOnModel([edit = std::move(edit)](DiziRedizoModel& model) { return model.change(edit); });
}

// View state.

void DiziRedizoView::setVocabularyMode(int mode)
{
    if (mode == m_vocabularyMode)
        return;
    m_vocabularyMode = mode;
    scheduleSync();
}

void DiziRedizoView::setSelectedTerm(std::optional<QString> keywordID)
{
    m_selectedTerm = std::move(keywordID);
    scheduleSync();
}

void DiziRedizoView::setFullText(bool full)
{
    m_fullText = full;
    scheduleSync();
}

// Finds the selected record in the scoped snapshot: "r:42" is looked up as "42". A keyword
// selection, no selection or a record outside the present scope gives nullopt, which hides the
// record panel. The result is a copy, so it stays valid when the snapshot is replaced.
std::optional<MuseumSource> DiziRedizoView::record() const
{
    const std::optional<QString>& selected = m_model->selectedID();
    if (!selected || !selected->startsWith(kRecordPrefix))
        return std::nullopt;
    const QString id = selected->mid(2);
    for (const MuseumSource& source : m_model->scopedSnapshot().sources) {
        if (source.id == id)
            return source;
    }
    return std::nullopt;
}

// The library's edits.

void DiziRedizoView::enableKeyword(const MuseumKeyword& keyword)
{
    // Saves the keyword as handed over, through the same MuseumIndex::saveKeyword() as the editor,
    // whereas disabling changes two fields of the entry found in the rules.
    runRulesEdit([keyword](MuseumRules& rules) { MuseumIndex::saveKeyword(keyword, rules); });
}

void DiziRedizoView::disableKeyword(const MuseumKeyword& keyword)
{
    // A keyword another change removed meanwhile leaves the rules as they are.
    runRulesEdit([id = keyword.id](MuseumRules& rules) {
        for (MuseumKeyword& entry : rules.keywords) {
            if (entry.id == id) {
                entry.enabled = false;
                // Disabling also settles a keyword that was waiting for review; otherwise it would
                // be switched off and still pending.
                entry.pendingReview = false;
                return;
            }
        }
    });
}

// Lifts every record exclusion of this keyword at once. The keyword keeps an entry with an empty
// set, where toggleAnnotation lifts the exclusion of one record.
void DiziRedizoView::recoverKeyword(const MuseumKeyword& keyword)
{
    runRulesEdit([id = keyword.id](MuseumRules& rules) { rules.excludedRecords[id] = MuseumStringSet(); });
}

void DiziRedizoView::setDiscoversKeywords(bool discovers)
{
    runRulesEdit([discovers](MuseumRules& rules) { rules.discoversKeywords = discovers; });
}

void DiziRedizoView::setIncludesVerbs(bool includes)
{
    runRulesEdit([includes](MuseumRules& rules) { rules.includesVerbs = includes; });
}

// The sheets.

void DiziRedizoView::openEditor(const MuseumKeyword& keyword)
{
    // An editor still open is closed first. Its finished handler clears m_editorKeyword, so the
    // new keyword has to be stored after the close, or it would be wiped.
    if (m_editorDialog)
        m_editorDialog->close();
    m_editorKeyword = keyword;
    QPointer<DiziRedizoView> self(this);
    auto* editor = new MuseumKeywordEditor(
        keyword, context(),
        [self](const MuseumKeyword& edited) {
            if (self)
                self->runRulesEdit([edited](MuseumRules& rules) { MuseumIndex::saveKeyword(edited, rules); });
        },
        m_newKeywordID, window());
    editor->setLocale(locale());
    editor->setSaving(m_model->saving());
    // The comparison ignores a late signal from an editor that has been replaced, which would
    // otherwise clear the members of the new one. The sync asked for here lets the delete key be
    // enabled again.
    connect(editor, &QDialog::finished, this, [this, editor] {
        if (m_editorDialog == editor) {
            m_editorDialog = nullptr;
            m_editorKeyword.reset();
            scheduleSync();
        }
    });
    m_editorDialog = editor;
    // Done before the editor opens and without waiting for a sync. Until the monitor is off,
    // Delete pressed in one of the editor's fields could remove the keyword selected in the graph.
    m_deleteMonitor->setEnabled(deleteKeyEnabled());
    editor->open();
}

// Follows openEditor(): close the old picker, store the source, switch off the delete key, open.
// The picker only reports the target; the merge is done by the rules edit.
void DiziRedizoView::openMergePicker(const MuseumKeyword& source)
{
    if (m_mergeDialog)
        m_mergeDialog->close();
    m_mergeSource = source;
    QPointer<DiziRedizoView> self(this);
    // Every keyword of the rules, not only those in scope.
    auto* picker = new MuseumMergePicker(
        source, m_model->snapshot().rules.keywords, context(), m_clock,
        [self, sourceID = source.id](const MuseumKeyword& target) {
            if (!self)
                return;
            self->runRulesEdit([sourceID, targetID = target.id](MuseumRules& rules) {
                MuseumIndex::merge(sourceID, targetID, rules);
                // The target is looked up after the merge, by id, so it is saved as the merge left
                // it. If it isn't in the rules, nothing is saved.
                for (const MuseumKeyword& entry : rules.keywords) {
                    if (entry.id == targetID) {
                        // A copy is passed because `entry` lies inside the very rules that
                        // saveKeyword() may change. The break follows for the same reason: the
                        // loop must not go on over a list that may have been altered.
                        MuseumIndex::saveKeyword(MuseumKeyword(entry), rules);
                        break;
                    }
                }
            });
        },
        window());
    picker->setLocale(locale());
    connect(picker, &QDialog::finished, this, [this, picker] {
        if (m_mergeDialog == picker) {
            m_mergeDialog = nullptr;
            m_mergeSource.reset();
            scheduleSync();
        }
    });
    m_mergeDialog = picker;
    m_deleteMonitor->setEnabled(deleteKeyEnabled());
    picker->open();
}

// Brings the sheet in line with m_showsUnorganizedQueue. An open sheet only receives new inputs,
// so progress can change under the user without the dialog being rebuilt.
void DiziRedizoView::syncUnorganizedSheet()
{
    if (!m_showsUnorganizedQueue) {
        if (QPointer<QDialog> dialog = m_unorganizedDialog) {
            // Cleared before close(), so the finished handler no longer recognizes the sheet and
            // doesn't set the flag a second time.
            m_unorganizedDialog = nullptr;
            dialog->close();
        }
        return;
    }
    const DiziRedizoModel& model = *m_model;
    MuseumUnorganizedRecordsSheet::Inputs inputs;
    inputs.sources = model.unorganizedInScope();
    inputs.isExtracting = model.isExtractingInsights();
    inputs.extractingIDs = model.extractingSourceIDs();
    inputs.completedCount = model.extractCompletedCount();
    inputs.totalCount = model.extractTotalCount();
    inputs.activeStageMessage = model.extractActiveStageMessage();
    inputs.stageBySourceID = model.extractStageBySourceID();
    inputs.statusMessage = model.extractStatusMessage();
    if (MuseumUnorganizedRecordsSheet* sheet = unorganizedSheet()) {
        sheet->setInputs(std::move(inputs));
        return;
    }
    QPointer<DiziRedizoView> self(this);
    MuseumUnorganizedRecordsSheet::Actions actions;
    actions.onOpen = [self](const MuseumSource& source) {
        if (!self)
            return;
        // The flag alone would close the sheet only at the next sync. The direct call closes it
        // now, before openSource() can bring up something in its place. The source is captured by
        // value, since the sheet's own list may be gone when the queued call runs.
        self->setShowsUnorganizedQueue(false);
        self->syncUnorganizedSheet();
        // A sheet that takes this one's place comes on the next turn.
        QMetaObject::invokeMethod(
            self.data(),
            [self, source] {
                if (self)
                    self->openSource(source);
            },
            Qt::QueuedConnection);
    };
    actions.onExtractSingle = [self](const MuseumSource& source) {
        if (self)
            self->startExtraction({ source });
    };
    actions.onExtractAll = [self] {
        // The records waiting at the moment of the press.
        if (self)
            self->startExtraction(self->m_model->unorganizedInScope());
    };
    // The task is an optional: without a running extraction there is nothing to cancel. The sheet
    // stays open and shows the outcome through later syncs.
    actions.onStop = [self] {
        if (!self)
            return;
        if (const std::optional<TaskHandle>& task = self->m_model->backfillCoordinator().task())
            task->cancel();
    };
    auto* sheet = new MuseumUnorganizedRecordsSheet(context(), m_clock, m_dates, std::move(actions), window());
    sheet->setLocale(locale());
    sheet->setInputs(std::move(inputs));
    // Covers a sheet the user closes. The pointer is cleared before the flag, so no later sync
    // hands inputs to a finished dialog.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_unorganizedDialog == sheet) {
            m_unorganizedDialog = nullptr;
            setShowsUnorganizedQueue(false);
        }
    });
    m_unorganizedDialog = sheet;
    sheet->open();
}

// Drawing.

void DiziRedizoView::syncPanels()
{
    const MuseumViewContext now = context();
    const DiziRedizoModel& model = *m_model;
    m_vocabularySurface->setVisible(m_showsVocabulary);
    if (m_showsVocabulary) {
        MuseumVocabularyPanel::Inputs inputs;
        inputs.list.presentation = model.vocabularyPresentation();
        inputs.list.mode = m_vocabularyMode;
        inputs.list.search = m_search;
        inputs.list.selectedID = model.selectedID();
        inputs.loadedSnapshot = model.loadedSnapshot();
        inputs.saving = model.saving();
        inputs.vocabularyIsLoading = model.vocabularyIsLoading();
        inputs.discoversKeywords = model.snapshot().rules.discoversKeywords;
        inputs.includesVerbs = model.snapshot().rules.includesVerbs;
        inputs.canUndo = !model.undoRules().isEmpty();
        m_vocabularyPanel->setContext(now);
        m_vocabularyPanel->setInputs(std::move(inputs));
        // The candidates are worked out when their tab shows, and again for
        // each new vocabulary while it does.
        const QString key = QString::number(model.vocabularyRevision()) + QLatin1Char('-') + QString::number(m_vocabularyMode);
        // The key joins revision and mode, as in "7-1", and the dash keeps pairs such as 1 and 12
        // apart from 11 and 2. It is stored before the load starts, so a sync during the load
        // doesn't start another one.
        if (m_vocabularyKey != key) {
            m_vocabularyKey = key;
            if (m_vocabularyMode == MuseumVocabularyPresentation::candidatesMode)
                runOnModel([](DiziRedizoModel& target) { return target.loadCandidateVocabulary(); });
        }
    } else {
        // Forgotten while the library is closed, so opening it again on the candidates tab loads
        // them anew even at an unchanged revision.
        m_vocabularyKey.reset();
    }

    const std::optional<MuseumSource> shown = record();
    const bool sidePanel = m_showsVocabulary || !m_search.isEmpty();
    // The record needs a selected record, no topic being read and enough room. With the library
    // open or a search typed, it is hidden at a graph width of 979 and shown at 980.
    const bool showsRecord = shown && !model.readingTopic() && !(sidePanel && graphWidth() < kNarrowArea);
    m_recordSurface->setVisible(showsRecord);
    if (showsRecord) {
        MuseumRecordPanel::Inputs inputs;
        inputs.source = *shown;
        // Collects the topics that hold an excerpt of this record, leaving out those whose keyword
        // is still pending. The chosen term counts only if it is among them; otherwise
        // selectedTopic and excerpt stay unset, and toggleAnnotation does nothing.
        for (const MuseumTopic& topic : model.scopedSnapshot().topics) {
            if (topic.keyword.isPending())
                continue;
            const auto excerpt = std::find_if(topic.excerpts.cbegin(), topic.excerpts.cend(),
                [&](const MuseumExcerpt& entry) { return entry.source.id == shown->id; });
            if (excerpt == topic.excerpts.cend())
                continue;
            inputs.topics.push_back(topic);
            if (!inputs.selectedTopic && m_selectedTerm == topic.keyword.id) {
                inputs.selectedTopic = topic;
                inputs.excerpt = *excerpt;
            }
        }
        inputs.selectedTerm = m_selectedTerm;
        inputs.fullText = m_fullText;
        inputs.canEdit = model.loadedSnapshot() && !model.saving();
        inputs.extracting = model.extractingSourceIDs().contains(shown->id);
        m_recordPanel->setContext(now);
        m_recordPanel->setInputs(std::move(inputs));
    }
    // The editor isn't rebuilt by a sync, so its saving state is passed on here as well as from
    // the model's signal.
    if (MuseumKeywordEditor* editor = keywordEditor())
        editor->setSaving(model.saving());
    syncUnorganizedSheet();
}

// Places the library at the left and the record at the right, both ending above the bottom bar. It
// reads the bar's current height and visibility, so layoutChrome() has to set those first.
void DiziRedizoView::layoutPanels(int graph, int rowHeight)
{
    if (graph <= 0)
        return;
    const int bottomReserve = m_bottomBar->isVisible() ? m_bottomBar->height() + 12 : 0;
    // With a row of 600 and a bar 48 high, 60 is reserved and 600 - 24 - 60 = 516 remains. The
    // panels then run from 12 to 528, which leaves 12 above the bar at 540. Without a bar they get
    // 576.
    const int available = std::max(0, rowHeight - 24 - bottomReserve);
    if (m_vocabularySurface->isVisible()) {
        const int width = std::min(std::max(graph - 24, 200), 300);
        m_vocabularySurface->setGeometry(12, 12, width, available);
        m_vocabularySurface->raise();
    }
    if (m_recordSurface->isVisible()) {
        const int width = std::max(0, std::min(graph - 32, 360));
        // Placed from the right edge with a gap of 16. A graph width of 1000 gives a width of 360
        // at x = 624; a width of 300 gives 268 at x = 16.
        m_recordSurface->setGeometry(graph - 16 - width, 12, width, available);
        m_recordSurface->raise();
    }
}

} // namespace velmora
