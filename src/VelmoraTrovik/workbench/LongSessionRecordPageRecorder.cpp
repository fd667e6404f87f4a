/*
 * Builds the recorder, the file row and the two rename fields, and keeps them and the header's
 * metadata line current. The file row's refresh ends with the metadata refresh, while the ticking
 * time and the transcript refresh the metadata alone. Both rename fields edit one draft in the
 * state and end in the same commit or cancel of m_titleEditing. The recorder and the continuation
 * rely on the drafts, the pane and the import drop being there already.
 */
#include "VelmoraTrovik/workbench/LongSessionRecordPage.h"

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

void LongSessionRecordPage::buildTitlebarRecorder()
{
    const Frame& f = m_frame;
    // Made before the recorder, whose callbacks dereference m_continuation without a test.
    m_continuation = std::make_unique<LongSessionWorkbenchContinuation>(
        LongSessionWorkbenchContinuation::Environment { f.state, f.screen, f.commands, *m_drafts,
            *m_road.submitter, f.inputs, [this] { commitTitleEditIfOpen(); },
            [tour = QPointer(f.coachmarks)] {
                // The tour belongs to the frame and may be absent: the guarded pointer is then
                // null and the step is skipped.
                if (tour)
                    tour->setActiveCoachmark(std::nullopt, std::nullopt);
            } });
    // The character count is asked of the pane at each call, and is 0 once the pane has been
    // destroyed.
    m_recorder = new LongSessionTitlebarRecorder(LongSessionTitlebarRecorder::Environment { f.state, f.screen,
        f.commands, f.clock, f.language, f.inputs,
        [this] { return m_continuation->showsContinuationAction(); },
        [this] { m_continuation->continueRecording(); }, f.showRecordingConfirmation,
        [panel = QPointer(m_transcriptPanel)] { return panel ? panel->rawCharCount() : 0; }, f.coachmarks });
    // The row must already have a layout. Adding the recorder makes the row its parent; the page's
    // destructor still deletes it earlier, which also takes it out of the row.
    f.recordingControls.layout()->addWidget(m_recorder);
    // Files dropped on the recorder's row go to the importer one by one.
    new LongSessionRecorderDropTarget(
        LongSessionDroppedItems::Environment { f.state, f.commands,
            [drop = m_importDrop.get()](const QList<QUrl>& urls) { drop->acceptDroppedAudioURLs(urls); } },
        &f.recordingControls);
    buildFileOperationRow();
}

void LongSessionRecordPage::buildFileOperationRow()
{
    const Frame& f = m_frame;
    m_fileRow = new LongSessionFileOperationRow(
        LongSessionFileOperationRow::Environment { f.state, f.screen, f.commands, f.language }, &f.pageArea);
    // Hidden until the first refresh below. With the header at index 0 of the column the row goes
    // in at 1; if the header were not in that layout, indexOf would give -1 and the row would come
    // first.
    m_fileRow->hide();
    // Under the header, over the columns.
    if (auto* column = qobject_cast<QBoxLayout*>(f.pageArea.layout()))
        column->insertWidget(column->indexOf(&f.header) + 1, m_fileRow);
    // The row shows the session's status and the staged or transcribed
    // file, where the page and the state let it; the metadata line under
    // the header follows the recorded time and the transcript as well.
    for (const auto signal :
        { &LongSessionViewModel::statusChanged, &LongSessionViewModel::fileProgressChanged })
        connect(&f.screen, signal, m_fileRow, [this] { refreshFileOperationRow(); });
    // The passing time touches the metadata line only, so the row is not laid out again and the
    // frame's fileRowRefreshed is not called at each tick.
    connect(&f.screen, &LongSessionViewModel::elapsedSecondsChanged, m_fileRow,
        [this] { refreshDocumentMetadata(); });
    connect(&f.screen, &LongSessionViewModel::transcriptChanged, m_fileRow,
        [this] { refreshDocumentMetadata(); });
    connect(&f.state, &LongSessionWorkbenchState::changed, m_fileRow, [this] { refreshFileOperationRow(); });
    connect(
        &f.navigation, &WorkbenchNavigation::pageChanged, m_fileRow, [this] { refreshFileOperationRow(); });
    // The metadata line speaks the language chosen in the settings.
    connect(
        &f.settings, &AppSettings::objectWillChange, m_fileRow, [this] { refreshFileOperationRow(); },
        Qt::QueuedConnection);
    // This runs inside the page's constructor, so the frame's surface() must be able to answer by
    // then and fileRowRefreshed must bear being called, while m_titleEditing is still null.
    refreshFileOperationRow();
}

void LongSessionRecordPage::refreshFileOperationRow()
{
    // The file row also holds a file record whose import stopped short:
    // its bar is where the import resumes.
    const LongSessionWorkbenchPredicates::Surface shown = m_frame.surface();
    using PageArea = LongSessionWorkbenchPredicates::PageArea;
    // Limits the second condition below: a finished file brings up the row on these two pages
    // only, whereas showsFileOperationHeader shows it whatever the page is.
    const bool documentPage = shown.page == PageArea::workspace || shown.page == PageArea::minimal;
    m_fileRow->refresh();
    m_fileRow->setVisible(shown.showsFileOperationHeader
        || (documentPage && LongSessionFileOperationRow::showsFinishedFile(m_frame.screen)));
    // Called after setVisible(), because the frame's layout follows the visibility just set.
    if (m_frame.fileRowRefreshed)
        m_frame.fileRowRefreshed();
    refreshDocumentMetadata();
}

void LongSessionRecordPage::refreshDocumentMetadata()
{
    // The header's metadata line goes with the recorder's figures.
    const LongSessionViewModel& screen = m_frame.screen;
    const AppLanguage language = m_frame.language();
    // One count and one language serve both the visible line and its accessible name, so the two
    // cannot disagree.
    const qsizetype count = m_transcriptPanel->rawCharCount();
    m_frame.header.setMetadata(
        LongSessionTitlebarRecorder::documentMetadata(screen.elapsedSeconds(), count, language));
    // The accessible name is put together separately from the visible text: the formatted
    // duration, a comma, then the compact character count.
    m_frame.header.metadataLabel()->setAccessibleName(screen.formattedRecordingDuration(language)
        + QStringLiteral(", ") + LongSessionTitlebarRecorder::liveCharCountCompact(count, language));
}

void LongSessionRecordPage::buildTitleEditing()
{
    const Frame& f = m_frame;
    const auto language = f.language;
    LongSessionDocumentTitlebar& titlebar = f.documentTitlebar;
    // The page is its parent and the destructor does not delete it by hand. It must exist before
    // the fields, whose callbacks use it without a test.
    m_titleEditing = new LongSessionRecordTitleEditing(
        LongSessionRecordTitleEditing::Environment {
            f.state, f.screen, f.commands, *m_drafts, f.rawBridge, f.structuredBridge, language, f.inputs },
        this);
    // Both rename fields get this binding, so text typed in either one lands in sessionTitleDraft
    // and both read it from there. It captures the state's address, as the local reference f ends
    // with this method.
    VLBinding<QString> draft { [state = &f.state] { return state->fields().sessionTitleDraft; },
        [state = &f.state](
            const QString& text) { state->update([&](auto& fields) { fields.sessionTitleDraft = text; }); } };
    m_titleField = new VLDocumentTitleField(
        draft, LongSessionRecordTitleEditing::sessionTitlePlaceholder(language()),
        [this] { m_titleEditing->commitSessionTitleEdit(); },
        [this] { m_titleEditing->cancelSessionTitleEdit(); }, language, &titlebar);
    m_titleField->setObjectName(QStringLiteral("document.title-field"));
    // Shown by refreshTitleEditing() while the title is edited.
    m_titleField->hide();
    // In the title's place in the bar's row.
    if (auto* row = qobject_cast<QBoxLayout*>(titlebar.layout()))
        row->insertWidget(row->indexOf(titlebar.titleButton()) + 1, m_titleField, 1);
    // The title bar only asks for the rename. Whether the fields then appear follows from the
    // screen's flag, read in refreshTitleEditing().
    connect(&titlebar, &LongSessionDocumentTitlebar::renameRequested, m_titleEditing,
        [this] { m_titleEditing->beginSessionTitleEdit(); });
    // The header row renames in place the same way.
    m_headerTitleField = new VLDocumentTitleField(
        draft, LongSessionRecordTitleEditing::sessionTitlePlaceholder(language()),
        [this] { m_titleEditing->commitSessionTitleEdit(); },
        [this] { m_titleEditing->cancelSessionTitleEdit(); }, language, &f.header);
    m_headerTitleField->setObjectName(QStringLiteral("workspace.title-field"));
    f.header.setTitleEditor(m_headerTitleField);
    connect(&f.header, &LongSessionWorkspaceHeader::renameRequested, m_titleEditing,
        [this] { m_titleEditing->beginSessionTitleEdit(); });
    // The flag for editing is read from the screen and the draft from the state, so a change of
    // either has to refresh the fields.
    connect(&f.screen, &LongSessionViewModel::statusChanged, m_titleField, [this] { refreshTitleEditing(); });
    connect(&f.state, &LongSessionWorkbenchState::changed, m_titleField, [this] { refreshTitleEditing(); });
    refreshTitleEditing();
}

void LongSessionRecordPage::refreshTitleEditing()
{
    const bool editing = m_frame.screen.isEditingSessionTitle();
    const AppLanguage language = m_frame.language();
    LongSessionDocumentTitlebar& titlebar = m_frame.documentTitlebar;
    // The button and the field share one place in the bar: with editing true the button is hidden
    // and the field shown, with false the reverse. The header is told the same flag and arranges
    // its own row.
    titlebar.titleButton()->setVisible(!editing);
    const QString label
        = LongSessionRecordTitleEditing::renameLabel(m_titleEditing->displaySessionTitle(), language);
    titlebar.setTitleAccessibleName(label);
    m_titleField->setVisible(editing);
    // Both fields are refreshed whether or not they show, so neither is skipped when the other is
    // the one in use.
    m_titleField->field()->refresh();
    m_frame.header.setEditingTitle(editing);
    m_frame.header.setTitleAccessibleName(label);
    m_headerTitleField->field()->refresh();
}

// Has three outcomes. With an open edit it commits; with m_titleEditing present but no edit open
// it does nothing; with m_titleEditing not yet built it clears the editing flag through the
// commands. The drafts and the continuation receive this as a callback before buildTitleEditing()
// has run, so the last case has to be covered.
void LongSessionRecordPage::commitTitleEditIfOpen()
{
    if (m_titleEditing) {
        if (m_frame.screen.isEditingSessionTitle())
            m_titleEditing->commitSessionTitleEdit();
        // Returns without an open edit as well, so the commands are not called needlessly when
        // there is nothing to end.
        return;
    }
    m_frame.commands.setSessionTitleEditing(false);
}

} // namespace velmora
