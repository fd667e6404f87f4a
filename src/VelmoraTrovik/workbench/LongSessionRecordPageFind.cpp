/*
 * Creates the find bar and keeps its place and visibility in step with the record. Every signal
 * connected here leads to refreshFindBar(), which works out the whole arrangement anew from the
 * state and the inputs, so the order in which signals arrive does not matter. The bar is one
 * widget that moves between the pane and the header.
 */
#include "VelmoraTrovik/workbench/LongSessionRecordPage.h"

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/workbench/LongSessionFindBar.h"
#include "VelmoraTrovik/workbench/LongSessionTranscriptPanel.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QVBoxLayout>

namespace velmora {

void LongSessionRecordPage::buildFindBar()
{
    const Frame& f = m_frame;
    m_findBar = new LongSessionFindBar(LongSessionFindBar::Environment { f.state, *m_drafts, f.rawBridge,
                                           f.structuredBridge, f.language, f.inputs },
        m_transcriptPanel);
    m_findBar->setAccessibleName(QStringLiteral("document.find-bar"));
    m_findBar->setTracksOwnWidth(true);
    // Hidden until the refresh at the end of this method decides whether it shows.
    m_findBar->hide();
    // Under the pane's header.
    if (auto* column = qobject_cast<QVBoxLayout*>(m_transcriptPanel->layout()))
        column->insertWidget(1, m_findBar);
    connect(&f.state, &LongSessionWorkbenchState::changed, m_findBar, [this] { refreshFindBar(); });
    for (const auto signal :
        { &LongSessionViewModel::statusChanged, &LongSessionViewModel::structureChanged })
        connect(&f.screen, signal, m_findBar, [this] { refreshFindBar(); });
    connect(&f.screen, &LongSessionViewModel::transcriptChanged, m_findBar, [this] { refreshFindBar(); });
    refreshFindBar();
}

void LongSessionRecordPage::refreshFindBar()
{
    namespace P = LongSessionWorkbenchPredicates;
    const LongSessionWorkbenchInputs in = m_frame.inputs();
    LongSessionWorkspaceHeader& header = m_frame.header;
    const bool canEdit = P::activeDocumentCanEdit(m_frame.state.fields(), in);
    // With the document title bar in the strip, the header's line under it
    // carries the pane's tools and the find bar; otherwise the pane does.
    const bool titlebar = P::usesDocumentTitlebar(in);
    // The bar's parent tells where it sits now, since adding it to a layout gives it that layout's
    // widget as parent. Comparing first means that a refresh without a change of layout does not
    // take the bar out and insert it again.
    if (titlebar && m_findBar->parentWidget() != header.findBarSlot()->parentWidget()) {
        header.findBarSlot()->addWidget(m_findBar);
    } else if (!titlebar && m_findBar->parentWidget() != m_transcriptPanel) {
        if (auto* column = qobject_cast<QVBoxLayout*>(m_transcriptPanel->layout()))
            column->insertWidget(1, m_findBar);
    }
    m_transcriptPanel->setToolCapsuleHost(titlebar ? header.documentToolsSlot() : nullptr);
    // The line is tall for an editable document, and also for a minimal session that is no manual
    // note and shows the structure panel, even when canEdit is false.
    header.setDocumentLineTall(
        canEdit || (P::isMinimalLongSession(in) && !in.isManualNote && P::showStructurePanel(in)));
    // An open bar over a pane that stops being editable hides and comes
    // back with the pane.
    const bool shown = m_frame.state.fields().rawFindOpen && canEdit;
    // Set after any move, so that it applies to the bar in its new place. rawFindOpen itself is
    // left as it is.
    m_findBar->setVisible(shown);
    m_findBar->refresh();
}

} // namespace velmora
