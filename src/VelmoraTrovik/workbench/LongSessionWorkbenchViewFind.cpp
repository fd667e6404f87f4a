/*
 * Creates the transcript pane's find bar and keeps its place, visibility and contents in step with
 * the workbench state and the record screen. The change signals it listens to all end in the same
 * refresh, which works everything out again from the current inputs and so needs no record of what
 * changed. There is a single bar, moved between the pane and the header.
 */
#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/workbench/LongSessionFindBar.h"
#include "VelmoraTrovik/workbench/LongSessionTranscriptPanel.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QVBoxLayout>

namespace velmora {

void LongSessionWorkbenchView::buildFindBar()
{
    // Looked up on each call, so a change of language is picked up; without a language source it
    // falls back to zhCN.
    const auto language
        = [this] { return m_dependencies.language ? m_dependencies.language() : AppLanguage::zhCN; };
    m_findBar
        = new LongSessionFindBar(LongSessionFindBar::Environment { *m_state, *m_drafts, *m_rawFormatBridge,
                                     *m_structuredFormatBridge, language, [this] { return inputs(); } },
            m_transcriptPanel);
    m_findBar->setAccessibleName(QStringLiteral("document.find-bar"));
    m_findBar->setTracksOwnWidth(true);
    m_findBar->hide();
    // Under the pane's header.
    if (auto* column = qobject_cast<QVBoxLayout*>(m_transcriptPanel->layout()))
        column->insertWidget(1, m_findBar);
    // The bar is the context object, so these connections end with it and no refresh is run for a
    // deleted bar.
    connect(m_state, &LongSessionWorkbenchState::changed, m_findBar, [this] { refreshFindBar(); });
    for (const auto signal :
        { &LongSessionViewModel::statusChanged, &LongSessionViewModel::structureChanged })
        connect(m_dependencies.recordScreen, signal, m_findBar, [this] { refreshFindBar(); });
    connect(m_dependencies.recordScreen, &LongSessionViewModel::transcriptChanged, m_findBar,
        [this] { refreshFindBar(); });
    refreshFindBar();
}

void LongSessionWorkbenchView::refreshFindBar()
{
    namespace P = LongSessionWorkbenchPredicates;
    const LongSessionWorkbenchInputs in = inputs();
    const bool canEdit = P::activeDocumentCanEdit(m_state->fields(), in);
    // With the document title bar in the strip, the header's line under it
    // carries the pane's tools and the find bar; otherwise the pane does.
    const bool titlebar = P::usesDocumentTitlebar(in);
    // Adding a widget to a layout reparents it to the widget that layout belongs to, so equal
    // parents mean the bar is already in place. Without this test each refresh would take the bar
    // out and insert it again.
    if (titlebar && m_findBar->parentWidget() != m_header->findBarSlot()->parentWidget()) {
        m_header->findBarSlot()->addWidget(m_findBar);
    } else if (!titlebar && m_findBar->parentWidget() != m_transcriptPanel) {
        if (auto* column = qobject_cast<QVBoxLayout*>(m_transcriptPanel->layout()))
            column->insertWidget(1, m_findBar);
    }
    m_transcriptPanel->setToolCapsuleHost(titlebar ? m_header->documentToolsSlot() : nullptr);
    m_header->setDocumentLineTall(
        canEdit || (P::isMinimalLongSession(in) && !in.isManualNote && P::showStructurePanel(in)));
    // An open bar over a pane that stops being editable hides and comes
    // back with the pane.
    const bool shown = m_state->fields().rawFindOpen && canEdit;
    m_findBar->setVisible(shown);
    m_findBar->refresh();
}

} // namespace velmora
