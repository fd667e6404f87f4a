/*
 * Builds the record page's structure controls and keeps them showing the same state.
 * buildStructureViews makes the shared actions object, the draft panel and the pane's tabs, and
 * ties state, screen and settings signals to one refresh; mountStructureButtons then puts the
 * buttons, mode menu and header tabs into their slots and runs a first refresh. The controls are
 * constructed from the one actions object, so buildStructureViews has to run first. A refresh
 * gathers a single set of inputs, hands it to the controls that exist and ends by placing the
 * tour's card.
 */
#include "VelmoraTrovik/workbench/LongSessionRecordPage.h"

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"
#include "VelmoraTrovik/workbench/LongSessionFileOperationRow.h"
#include "VelmoraTrovik/workbench/LongSessionFindBar.h"
#include "VelmoraTrovik/workbench/LongSessionStructureActions.h"
#include "VelmoraTrovik/workbench/LongSessionStructureControls.h"
#include "VelmoraTrovik/workbench/LongSessionStructureDraftPanel.h"
#include "VelmoraTrovik/workbench/LongSessionTranscriptPanel.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchContinuation.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarkAttachment.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchPredicates.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QHBoxLayout>

namespace velmora {

void LongSessionRecordPage::buildStructureViews()
{
    const Frame& f = m_frame;
    // Made before the views because their constructors take a reference to it. The tour is copied
    // into the closure at this moment, so a later change to the frame's member is not seen through
    // it.
    m_structureActions = std::make_unique<LongSessionStructureActions>(
        LongSessionStructureActions::Environment { f.state, f.screen, f.commands, *m_drafts, f.settings,
            f.language, f.inputs, [tour = f.coachmarks] { return tour; } });
    LongSessionStructureDraftPanel::Environment draft { f.state, f.screen, f.structuredBridge,
        f.settings.defaults(), f.clock, f.language, f.inputs };
    // Both find callbacks look at m_findBar when they are called, not now, so the panel can be
    // built before the find bar exists. Without one they answer with an empty list and no current
    // index.
    draft.findMatches = [this] {
        return m_findBar ? m_findBar->matchRanges() : QList<LongSessionWorkbenchState::IntRange> {};
    };
    draft.findIndex = [this] { return m_findBar ? m_findBar->currentIndex() : std::nullopt; };
    m_structureDraft = new LongSessionStructureDraftPanel(std::move(draft));
    m_documentTabs = new LongSessionDocumentTabs(*m_structureActions, f.language);
    m_transcriptPanel->setStructureViews(m_documentTabs, m_structureDraft);
    const auto refresh = [this] { refreshStructureControls(); };
    // The tabs are the context object of these connections, so the connections end when the tabs
    // are destroyed. That matters because refreshStructureControls uses m_documentTabs without a
    // null test.
    connect(&f.state, &LongSessionWorkbenchState::changed, m_documentTabs, refresh);
    // The braced list works only while both signals have the same member pointer type; a signal
    // with other parameters needs its own connect.
    for (const auto signal :
        { &LongSessionViewModel::statusChanged, &LongSessionViewModel::structureChanged })
        connect(&f.screen, signal, m_documentTabs, refresh);
    connect(&f.screen, &LongSessionViewModel::transcriptChanged, m_documentTabs, refresh);
    connect(&f.settings, &AppSettings::settingsChanged, m_documentTabs, refresh);
}

// Needs m_structureActions and m_documentTabs from buildStructureViews: the first is dereferenced
// for each control, the second by the refresh at the end.
void LongSessionRecordPage::mountStructureButtons()
{
    const LanguageProvider& language = m_frame.language;
    LongSessionWorkspaceHeader& header = m_frame.header;
    using Look = LongSessionStructureButton::Look;
    m_headerStructureButton = new LongSessionStructureButton(Look::bordered, *m_structureActions, language);
    header.actions()->actionSlot()->addWidget(m_headerStructureButton);
    m_fileModeMenu = new LongSessionStructureModeMenu(*m_structureActions, language);
    m_fileRow->finishedActionSlot()->addWidget(m_fileModeMenu);
    m_fileStructureButton = new LongSessionStructureButton(Look::bordered, *m_structureActions, language);
    m_fileRow->finishedActionSlot()->addWidget(m_fileStructureButton);
    m_headerDocumentTabs = new LongSessionDocumentTabs(*m_structureActions, language);
    header.documentTabsSlot()->addWidget(m_headerDocumentTabs);
    m_titlebarStructureButton
        = new LongSessionStructureButton(Look::titlebarIcon, *m_structureActions, language);
    m_frame.documentTitlebar.actions()->actionSlot()->addWidget(m_titlebarStructureButton);
    // The connected signals report changes only, so this call gives the newly mounted controls
    // their first state.
    refreshStructureControls();
}

// Only m_documentTabs is required here. The header tabs, buttons and mode menu are skipped while
// null, which lets a signal arrive before they are mounted.
void LongSessionRecordPage::refreshStructureControls()
{
    const LongSessionViewModel& screen = m_frame.screen;
    const AppLanguage language = m_frame.language();
    // Read once per pass, so the controls agree with each other, and the blocked reason is already
    // in the current language.
    const LongSessionStructureControlInputs controls { m_frame.state.fields(), m_frame.inputs(),
        m_frame.settings.structureModeId(), screen.structureBlockedReason(language),
        screen.structureProgressCurrent(), screen.structureProgressTotal() };
    m_documentTabs->refresh(controls);
    if (m_headerDocumentTabs) {
        // The simple layout hides the pane's header under the title bar; its
        // tabs stand at the head of the header's document line instead.
        namespace P = LongSessionWorkbenchPredicates;
        const LongSessionWorkbenchInputs& in = controls.in;
        const bool shown = P::usesDocumentTitlebar(in) && P::isMinimalLongSession(in) && !in.isManualNote
            && P::showStructurePanel(in);
        // Refreshed even when they are about to be hidden, so the tabs are up to date when they
        // show again. With a title bar, the minimal layout and a structure panel, a manual note
        // still hides them.
        m_headerDocumentTabs->refresh(controls);
        m_headerDocumentTabs->setVisible(shown);
    }
    for (LongSessionStructureButton* button :
        { m_headerStructureButton, m_titlebarStructureButton, m_fileStructureButton }) {
        if (button)
            button->refresh(controls);
    }
    if (m_fileModeMenu)
        m_fileModeMenu->refresh(controls);
    refreshStructureCoachmark();
}

void LongSessionRecordPage::refreshStructureCoachmark()
{
    // The tour's result card hangs below the structure buttons while
    // continuing is offered (the continue button sits above them), else above.
    using Edge = VLCoachmarkCard::ArrowEdge;
    if (!m_continuation)
        return;
    const Edge edge = m_continuation->showsContinuationAction() ? Edge::top : Edge::bottom;
    // Refreshes come with many signals. Without this test, each one would delete and recreate the
    // anchors although the edge is the same.
    if (m_structureCoachmarkEdge == edge)
        return;
    m_structureCoachmarkEdge = edge;
    for (LongSessionStructureButton* button : { m_headerStructureButton, m_titlebarStructureButton }) {
        if (!button || !m_frame.coachmarks)
            continue;
        QAbstractButton* control = button->actionButton();
        // Only direct children are taken, so anchors deeper inside the button stay. The list is a
        // copy, which allows deleting while looping, and the attachment goes first because it is
        // reached through its anchor.
        for (LongSessionCoachmarkAnchor* old :
            control->findChildren<LongSessionCoachmarkAnchor*>(Qt::FindDirectChildrenOnly)) {
            delete old->attachment();
            delete old;
        }
        new LongSessionCoachmarkAnchor(
            *m_frame.coachmarks, LongSessionCoachmark::resultStructure, control, edge, -104);
    }
}

} // namespace velmora
