/*
 * Adds the recorder, the file-operation row and in-place title editing to the workbench and keeps
 * them in step with the open record. The build functions create the widgets and connect the view
 * model, the workbench state, navigation and the settings to two refresh functions. These take
 * nothing from the signal that called them: they read the present state again and set all they are
 * in charge of. buildTitlebarRecorder ends by building the file row, so its early return leaves
 * out the row as well. Both title fields edit one draft held in m_state.
 */
#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"

#include "VelmoraTrovik/designkit/VLDocumentTitleField.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"
#include "VelmoraTrovik/workbench/LongSessionFileOperationRow.h"
#include "VelmoraTrovik/workbench/LongSessionRecordTitleEditing.h"
#include "VelmoraTrovik/workbench/LongSessionRecorderDropTarget.h"
#include "VelmoraTrovik/workbench/LongSessionTranscriptPanel.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchContinuation.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "VelmoraTrovik/workbench/home/LongSessionHomeActions.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"
#include "VelmoraTrovik/workbench/kit/LongSessionImportDrop.h"
#include "VelmoraTrovik/workbench/kit/LongSessionTitlebarRecorder.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QToolButton>

namespace velmora {

// Needs the drafts and the transcript panel and builds nothing without them. The continuation is
// made before the recorder because two of the recorder's callbacks go straight to m_continuation
// without a null check.
void LongSessionWorkbenchView::buildTitlebarRecorder(QLayout* row)
{
    const Dependencies& d = m_dependencies;
    if (!m_drafts || !m_transcriptPanel)
        return;
    const auto language = [this] { return m_dependencies.language(); };
    const auto inputs = [this] { return this->inputs(); };
    m_continuation = std::make_unique<LongSessionWorkbenchContinuation>(
        LongSessionWorkbenchContinuation::Environment { *m_state, *d.recordScreen, *d.commands, *m_drafts,
            *d.submitter, inputs, [this] { commitTitleEditIfOpen(); },
            [tour = QPointer(d.coachmarks)] {
                // The coachmarks are held through a QPointer, which reads null once they are
                // destroyed, so continuing a recording then skips the reset.
                if (tour)
                    tour->setActiveCoachmark(std::nullopt, std::nullopt);
            } });
    // The recorder gets functions rather than values, so each call reads the language, inputs and
    // character count of that moment. The count goes through a QPointer and is 0 once the
    // transcript panel is gone.
    m_recorder = new LongSessionTitlebarRecorder(LongSessionTitlebarRecorder::Environment { *m_state,
        *d.recordScreen, *d.commands, *d.clock, language, inputs,
        [this] { return m_continuation->showsContinuationAction(); },
        [this] { m_continuation->continueRecording(); }, [this] { showRecordingConfirmation(); },
        [panel = QPointer(m_transcriptPanel)] { return panel ? panel->rawCharCount() : 0; }, d.coachmarks });
    row->addWidget(m_recorder);
    // Files dropped on the recorder's row go to the importer one by one.
    new LongSessionRecorderDropTarget(LongSessionDroppedItems::Environment { *m_state, *d.commands,
                                          [drop = m_recordImportDrop.get()](const QList<QUrl>& urls) {
                                              // The pointer is taken once, while building, so
                                              // m_recordImportDrop has to stay the same object for
                                              // as long as drops can arrive.
                                              drop->acceptDroppedAudioURLs(urls);
                                          } },
        m_recordingControls);
    buildFileOperationRow();
}

// Makes the row hidden and leaves its visibility to the refresh at the end. The row is the context
// object of each connection, so they end with it. The settings connection is queued: its refresh
// runs on a later turn of the event loop, after the code that emitted the signal has returned.
void LongSessionWorkbenchView::buildFileOperationRow()
{
    const Dependencies& d = m_dependencies;
    const auto language = [this] { return m_dependencies.language(); };
    m_fileRow = new LongSessionFileOperationRow(
        LongSessionFileOperationRow::Environment { *m_state, *d.recordScreen, *d.commands, language },
        m_page);
    m_fileRow->hide();
    // Under the header, over the columns.
    if (auto* column = qobject_cast<QBoxLayout*>(m_page->layout()))
        column->insertWidget(column->indexOf(m_header) + 1, m_fileRow);
    // A braced list of member pointers compiles only if the signals share one signature; a signal
    // with other parameters needs a connect of its own.
    for (const auto signal : { &LongSessionViewModel::statusChanged,
             &LongSessionViewModel::fileProgressChanged, &LongSessionViewModel::metricsChanged })
        connect(d.recordScreen, signal, m_fileRow, [this] { refreshFileOperationRow(); });
    connect(d.recordScreen, &LongSessionViewModel::transcriptChanged, m_fileRow,
        [this] { refreshFileOperationRow(); });
    connect(m_state, &LongSessionWorkbenchState::changed, m_fileRow, [this] { refreshFileOperationRow(); });
    connect(
        d.navigation, &WorkbenchNavigation::pageChanged, m_fileRow, [this] { refreshFileOperationRow(); });
    // The metadata line speaks the language chosen in the settings.
    connect(
        d.settings, &AppSettings::objectWillChange, m_fileRow, [this] { refreshFileOperationRow(); },
        Qt::QueuedConnection);
    // No signal has called the refresh yet, so this call sets the first visibility and the first
    // metadata text.
    refreshFileOperationRow();
}

// Expects m_fileRow, m_transcriptPanel and m_header to be set, as it uses them unchecked;
// m_minimalFileRow may be null.
void LongSessionWorkbenchView::refreshFileOperationRow()
{
    // The file row also holds a file record whose import stopped short:
    // its bar is where the import resumes.
    const LongSessionWorkbenchPredicates::Surface shown = surface();
    using PageArea = LongSessionWorkbenchPredicates::PageArea;
    // A finished file keeps the row only on the workspace and minimal pages. On another page
    // showsFileOperationHeader alone decides.
    const bool documentPage = shown.page == PageArea::workspace || shown.page == PageArea::minimal;
    m_fileRow->refresh();
    m_fileRow->setVisible(shown.showsFileOperationHeader
        || (documentPage && LongSessionFileOperationRow::showsFinishedFile(*m_dependencies.recordScreen)));
    // isHidden reads the row's own flag, which setVisible has just set, so this has to come after
    // it. isVisible would not do: it is also false while a parent is hidden, and the minimal row
    // would then vanish with the page.
    if (m_minimalFileRow)
        m_minimalFileRow->setVisible(m_minimalHostsRecord && !m_fileRow->isHidden());
    // The header's metadata line goes with the recorder's figures.
    const LongSessionViewModel& screen = *m_dependencies.recordScreen;
    const AppLanguage language = m_dependencies.language();
    const qsizetype count = m_transcriptPanel->rawCharCount();
    m_header->setMetadata(
        LongSessionTitlebarRecorder::documentMetadata(screen.elapsedSeconds(), count, language));
    // Uses the same count as the visible text, so what is read aloud and what is shown agree on
    // the number.
    m_header->metadataLabel()->setAccessibleName(screen.formattedRecordingDuration(language)
        + QStringLiteral(", ") + LongSessionTitlebarRecorder::liveCharCountCompact(count, language));
}

// Needs the drafts and the document title bar, and dereferences both format bridges, so these must
// exist by now. When it returns early, m_titleEditing is not set here, a case
// commitTitleEditIfOpen provides for.
void LongSessionWorkbenchView::buildTitleEditing()
{
    const Dependencies& d = m_dependencies;
    if (!m_drafts || !m_documentTitlebar)
        return;
    const auto language = [this] { return m_dependencies.language(); };
    m_titleEditing = new LongSessionRecordTitleEditing(
        LongSessionRecordTitleEditing::Environment { *m_state, *d.recordScreen, *d.commands, *m_drafts,
            *m_rawFormatBridge, *m_structuredFormatBridge, language, [this] { return inputs(); } },
        this);
    // Reads and writes go through the state, which makes it the one source of the text for both
    // fields: what is typed in the title bar's field is what the header's field finds on its next
    // refresh.
    VLBinding<QString> draft { [this] { return m_state->fields().sessionTitleDraft; },
        [this](const QString& text) { m_state->update([&](auto& f) { f.sessionTitleDraft = text; }); } };
    m_titleField = new VLDocumentTitleField(
        draft, LongSessionRecordTitleEditing::sessionTitlePlaceholder(language()),
        [this] { m_titleEditing->commitSessionTitleEdit(); },
        [this] { m_titleEditing->cancelSessionTitleEdit(); }, language, m_documentTitlebar);
    m_titleField->setObjectName(QStringLiteral("document.title-field"));
    m_titleField->hide();
    // In the title's place in the bar's row.
    if (auto* row = qobject_cast<QBoxLayout*>(m_documentTitlebar->layout()))
        row->insertWidget(row->indexOf(m_documentTitlebar->titleButton()) + 1, m_titleField, 1);
    // m_titleEditing is the context object, so the connection ends with the very object the lambda
    // calls.
    connect(m_documentTitlebar, &LongSessionDocumentTitlebar::renameRequested, m_titleEditing,
        [this] { m_titleEditing->beginSessionTitleEdit(); });
    // The header row renames in place the same way.
    m_headerTitleField = new VLDocumentTitleField(
        draft, LongSessionRecordTitleEditing::sessionTitlePlaceholder(language()),
        [this] { m_titleEditing->commitSessionTitleEdit(); },
        [this] { m_titleEditing->cancelSessionTitleEdit(); }, language, m_header);
    m_headerTitleField->setObjectName(QStringLiteral("workspace.title-field"));
    // Unlike m_titleField this one is not hidden here. Its visibility is left to the header, which
    // refreshTitleEditing informs through setEditingTitle.
    m_header->setTitleEditor(m_headerTitleField);
    connect(m_header, &LongSessionWorkspaceHeader::renameRequested, m_titleEditing,
        [this] { m_titleEditing->beginSessionTitleEdit(); });
    connect(d.recordScreen, &LongSessionViewModel::statusChanged, m_titleField,
        [this] { refreshTitleEditing(); });
    connect(m_state, &LongSessionWorkbenchState::changed, m_titleField, [this] { refreshTitleEditing(); });
    refreshTitleEditing();
}

// Runs only after buildTitleEditing has made both fields, as no pointer is checked. The title
// button and the field take turns on one flag, so exactly one of them is set to show in the title
// bar.
void LongSessionWorkbenchView::refreshTitleEditing()
{
    const bool editing = m_state->fields().editingSessionTitle;
    const AppLanguage language = m_dependencies.language();
    QToolButton* title = m_documentTitlebar->titleButton();
    title->setVisible(!editing);
    const QString label
        = LongSessionRecordTitleEditing::renameLabel(m_titleEditing->displaySessionTitle(), language);
    m_documentTitlebar->setTitleAccessibleName(label);
    m_titleField->setVisible(editing);
    m_titleField->field()->refresh();
    m_header->setEditingTitle(editing);
    m_header->setTitleAccessibleName(label);
    m_headerTitleField->field()->refresh();
}

// With title editing built, an open edit is committed and a closed one is left alone. Without it
// there is nothing to commit, and just the flag is cleared so that the state does not go on
// reporting an edit.
void LongSessionWorkbenchView::commitTitleEditIfOpen()
{
    if (m_titleEditing) {
        if (m_state->fields().editingSessionTitle)
            m_titleEditing->commitSessionTitleEdit();
        return;
    }
    m_state->update([](LongSessionWorkbenchState::Fields& f) { f.editingSessionTitle = false; });
}

// Tries three ways in a fixed order and stops at the first one present: the callback given in the
// dependencies, the home page's dialog, then the confirmation page. With none of them the request
// has no effect.
void LongSessionWorkbenchView::showRecordingConfirmation()
{
    if (m_dependencies.showRecordingConfirmation) {
        m_dependencies.showRecordingConfirmation();
        return;
    }
    // The home page's record-start dialog, where the home is installed.
    if (m_workbenchHome) {
        m_workbenchHome->actions()->showRecordingConfirmation();
        return;
    }
    if (m_dependencies.navigation)
        m_dependencies.navigation->setPage(WorkbenchPage::recordingConfirmation);
}

} // namespace velmora
