/*
 * Builds the workbench's structure controls, that is the draft panel, the document tabs, the
 * buttons and the mode menu, and keeps them in agreement. buildStructureViews has to come first,
 * since it makes the m_structureActions that the controls refer to; mountStructureButtons returns
 * without it. Changes of the state, the record and the settings lead to refreshStructureControls,
 * which gathers one set of inputs and hands it to each control that exists. That refresh ends by
 * moving the tour's card if it belongs on the other side of the buttons.
 */
#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"
#include "VelmoraTrovik/workbench/LongSessionFileOperationRow.h"
#include "VelmoraTrovik/workbench/LongSessionFindBar.h"
#include "VelmoraTrovik/workbench/LongSessionStructureActions.h"
#include "VelmoraTrovik/workbench/LongSessionStructureControls.h"
#include "VelmoraTrovik/workbench/LongSessionStructureDraftPanel.h"
#include "VelmoraTrovik/workbench/LongSessionTranscriptPanel.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarkAttachment.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchPredicates.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QHBoxLayout>

namespace velmora {

// Dereferences m_drafts, m_structuredFormatBridge and m_transcriptPanel unchecked, so they have to
// exist before this call. It connects the refresh but does not run it; mountStructureButtons makes
// the first direct call.
void LongSessionWorkbenchView::buildStructureViews()
{
    const Dependencies& d = m_dependencies;
    // The language provider may be unset; zhCN then stands in, so an empty provider is not called.
    const auto language
        = [this] { return m_dependencies.language ? m_dependencies.language() : AppLanguage::zhCN; };
    const auto inputs = [this] { return this->inputs(); };
    m_structureActions = std::make_unique<LongSessionStructureActions>(LongSessionStructureActions::Environment {
        *m_state, *d.recordScreen, *d.commands, *m_drafts, *d.settings, language, inputs,
        [this] { return m_dependencies.coachmarks; } });
    LongSessionStructureDraftPanel::Environment draft { *m_state, *d.recordScreen, *m_structuredFormatBridge,
        d.settings->defaults(), *d.clock, language, inputs };
    // The find bar is looked up on each call, so the panel can be built before it. Until it exists
    // there are no matches and no current index.
    draft.findMatches = [this] {
        return m_findBar ? m_findBar->matchRanges() : QList<LongSessionWorkbenchState::IntRange> {};
    };
    draft.findIndex = [this] { return m_findBar ? m_findBar->currentIndex() : std::nullopt; };
    m_structureDraft = new LongSessionStructureDraftPanel(std::move(draft));
    m_documentTabs = new LongSessionDocumentTabs(*m_structureActions, language);
    m_transcriptPanel->setStructureViews(m_documentTabs, m_structureDraft);
    // The tabs are the context object of the connections below, so the refreshes stop once the
    // tabs are destroyed.
    const auto refresh = [this] { refreshStructureControls(); };
    connect(m_state, &LongSessionWorkbenchState::changed, m_documentTabs, refresh);
    for (const auto signal : { &LongSessionViewModel::statusChanged, &LongSessionViewModel::structureChanged })
        connect(d.recordScreen, signal, m_documentTabs, refresh);
    connect(d.recordScreen, &LongSessionViewModel::transcriptChanged, m_documentTabs, refresh);
    connect(d.settings, &AppSettings::settingsChanged, m_documentTabs, refresh);
}

// The file row and the document title bar are looked at once, here. They have to be built before
// this call to get their controls.
void LongSessionWorkbenchView::mountStructureButtons()
{
    if (!m_structureActions)
        return;
    const auto language
        = [this] { return m_dependencies.language ? m_dependencies.language() : AppLanguage::zhCN; };
    using Look = LongSessionStructureButton::Look;
    m_headerStructureButton = new LongSessionStructureButton(Look::bordered, *m_structureActions, language);
    m_header->actions()->actionSlot()->addWidget(m_headerStructureButton);
    if (m_fileRow) {
        m_fileModeMenu = new LongSessionStructureModeMenu(*m_structureActions, language);
        m_fileRow->finishedActionSlot()->addWidget(m_fileModeMenu);
        m_fileStructureButton = new LongSessionStructureButton(Look::bordered, *m_structureActions, language);
        m_fileRow->finishedActionSlot()->addWidget(m_fileStructureButton);
    }
    m_headerDocumentTabs = new LongSessionDocumentTabs(*m_structureActions, language);
    m_header->documentTabsSlot()->addWidget(m_headerDocumentTabs);
    if (m_documentTitlebar) {
        m_titlebarStructureButton
            = new LongSessionStructureButton(Look::titlebarIcon, *m_structureActions, language);
        m_documentTitlebar->actions()->actionSlot()->addWidget(m_titlebarStructureButton);
    }
    refreshStructureControls();
}

// Can be called by a signal between buildStructureViews and mountStructureButtons, when the
// mounted controls are still null, hence the checks on them. m_documentTabs needs none, because it
// is set before the connections are made.
void LongSessionWorkbenchView::refreshStructureControls()
{
    if (!m_structureActions)
        return;
    const LongSessionViewModel& screen = *m_dependencies.recordScreen;
    const AppLanguage language = m_dependencies.language ? m_dependencies.language() : AppLanguage::zhCN;
    const LongSessionStructureControlInputs controls { m_state->fields(), inputs(),
        m_dependencies.settings->structureModeId(), screen.structureBlockedReason(language),
        screen.structureProgressCurrent(), screen.structureProgressTotal() };
    m_documentTabs->refresh(controls);
    if (m_headerDocumentTabs) {
        // The simple layout hides the pane's header under the title bar; its
        // tabs stand at the head of the header's document line instead.
        namespace P = LongSessionWorkbenchPredicates;
        const LongSessionWorkbenchInputs& in = controls.in;
        // All four conditions have to hold. A manual note, for example, keeps these tabs hidden
        // even in the simple layout with the title bar in use and the structure panel showing.
        const bool shown = P::usesDocumentTitlebar(in) && P::isMinimalLongSession(in) && !in.isManualNote
            && P::showStructurePanel(in);
        // Refreshed before being shown, so the tabs do not appear with the inputs of an earlier
        // refresh.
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

// Called at the end of each control refresh, so it returns at once while the wanted edge equals
// the stored one. The anchors are rebuilt only when the card has to change sides.
void LongSessionWorkbenchView::refreshStructureCoachmark()
{
    // The tour's result card hangs below the structure buttons while
    // continuing is offered (the continue button sits above them), else above.
    using Edge = VLCoachmarkCard::ArrowEdge;
    // The edge is the side of the card that carries the arrow: with the arrow on top the card
    // hangs below the button and points up at it.
    const Edge edge = showsContinuationAction() ? Edge::top : Edge::bottom;
    if (m_structureCoachmarkEdge == edge)
        return;
    m_structureCoachmarkEdge = edge;
    for (LongSessionStructureButton* button : { m_headerStructureButton, m_titlebarStructureButton }) {
        if (!button)
            continue;
        QAbstractButton* control = button->actionButton();
        // findChildren returns a list of its own, so deleting anchors inside the loop does not
        // disturb it. Only direct children are taken, which leaves anchors deeper inside the
        // button alone.
        for (LongSessionCoachmarkAnchor* old :
            control->findChildren<LongSessionCoachmarkAnchor*>(Qt::FindDirectChildrenOnly)) {
            // The attachment goes first because it is reached through the anchor. Without this
            // removal the button would keep the old card's anchor beside the new one.
            delete old->attachment();
            delete old;
        }
        carryCoachmark(control, LongSessionCoachmark::resultStructure, edge, -104);
    }
}

} // namespace velmora
