#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/workbench/LongSessionTitlebarRecorder.h"
#include "VelmoraTrovik/workbench/LongSessionTranscriptPanel.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchContinuation.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/WorkbenchNavigation.h"

#include <QLayout>

namespace velmora {

void LongSessionWorkbenchView::buildTitlebarRecorder(QLayout* row)
{
    const Dependencies& d = m_dependencies;
    if (!m_drafts || !m_transcriptPanel)
        return;
    const auto language
        = [this] { return m_dependencies.language ? m_dependencies.language() : AppLanguage::zhCN; };
    const auto inputs = [this] { return this->inputs(); };
    m_continuation = std::make_unique<LongSessionWorkbenchContinuation>(LongSessionWorkbenchContinuation::Environment {
        *m_state, *d.recordScreen, *d.commands, *m_drafts, *d.submitter, inputs,
        [screen = d.recordScreen] { screen->setEditingSessionTitle(false); }, {} });
    m_recorder = new LongSessionTitlebarRecorder(
        LongSessionTitlebarRecorder::Environment { *m_state, *d.recordScreen, *d.commands, *d.clock, language,
            inputs, [this] { return m_continuation->showsContinuationAction(); },
            [this] { m_continuation->continueRecording(); }, [this] { showRecordingConfirmation(); },
            [panel = QPointer(m_transcriptPanel)] { return panel ? panel->rawCharCount() : 0; }, d.coachmarks });
    row->addWidget(m_recorder);
}

void LongSessionWorkbenchView::showRecordingConfirmation()
{
    if (m_dependencies.showRecordingConfirmation) {
        m_dependencies.showRecordingConfirmation();
        return;
    }
    // Until the home page draws it, the page only changes.
    if (m_dependencies.navigation)
        const_cast<WorkbenchNavigation*>(m_dependencies.navigation)->setPage(WorkbenchPage::recordingConfirmation);
}

} // namespace velmora
