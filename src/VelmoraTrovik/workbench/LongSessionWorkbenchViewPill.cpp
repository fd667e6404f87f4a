/*
 * Shows the progress or outcome of work on a record as a clickable pill away from the document
 * page. Signals from the screen, the state and the navigation all lead to one refresh, which
 * builds a new model or none. A click goes to the workspace page and clears the outcome.
 */
#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"

#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/workbench/LongSessionProcessingPill.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchLifecycle.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QLayout>

namespace velmora {

void LongSessionWorkbenchView::buildProcessingPill()
{
    const LongSessionViewModel* screen = m_dependencies.screen;
    if (!screen)
        return;
    m_processingPill = new LongSessionProcessingPill(m_dependencies.language, m_pillSlot);
    m_pillSlot->layout()->addWidget(m_processingPill);
    connect(m_processingPill, &QAbstractButton::clicked, this, &LongSessionWorkbenchView::openProcessedRecord);
    // The pill's one model reads the clean-up's and the insights' work, the
    // outcome in the state, and where it may show (the page and the history
    // browser); the session's status is none of these.
    for (const auto signal : { &LongSessionViewModel::structureChanged,
             &LongSessionViewModel::insightsChanged, &LongSessionViewModel::historyChanged })
        connect(screen, signal, this, &LongSessionWorkbenchView::refreshProcessingPill);
    connect(m_state, &LongSessionWorkbenchState::changed, this, &LongSessionWorkbenchView::refreshProcessingPill);
    if (m_dependencies.navigation) {
        connect(m_dependencies.navigation, &WorkbenchNavigation::pageChanged, this,
            &LongSessionWorkbenchView::refreshProcessingPill);
        connect(m_dependencies.navigation, &WorkbenchNavigation::showingHistoryChanged, this,
            &LongSessionWorkbenchView::refreshProcessingPill);
    }
    refreshProcessingPill();
}

void LongSessionWorkbenchView::refreshProcessingPill()
{
    if (!m_processingPill)
        return;
    // Not checked for null, because the pill is built only when there is a screen.
    const LongSessionViewModel& screen = *m_dependencies.screen;
    const LongSessionWorkbenchInputs in = inputs();
    std::optional<ProcessingPillModel> model;
    // Off the document page only; a pending outcome waits there.
    if (!LongSessionWorkbenchPredicates::supportsMinimalLongSession(in)) {
        const LongSessionProcessingPillRules::Work work { screen.structurePhase(),
            screen.structureProgressCurrent(), screen.structureProgressTotal(),
            screen.insightGenerationInFlight(), screen.insights().insightProgressCurrent(),
            screen.insights().insightProgressTotal() };
        const AppLanguage language = m_dependencies.language();
        model = LongSessionProcessingPillRules::model(m_state->fields().processingPillOutcome, work, language);
    }
    // Read before setModel replaces it, or the comparison below would find no change.
    const bool wasShown = m_processingPill->model().has_value();
    m_processingPill->setModel(model);
    // From none to none nothing happens. From one model to another the pill's size may differ, so
    // the layers are laid out again; from a model to none only the stacking is redone.
    if (wasShown != model.has_value() || model) {
        // The layer keeps the size of what it shows while it fades out.
        if (model)
            layoutLayers();
        restack();
    }
}

void LongSessionWorkbenchView::openProcessedRecord()
{
    // The record page is built only after its commands were checked for null, so a set m_record
    // vouches for that pointer too.
    if (m_record)
        m_dependencies.commands->closeHistoryList();
    if (m_dependencies.navigation)
        m_dependencies.navigation->setPage(WorkbenchPage::workspace);
    // The outcome is dropped once the person has gone to the record, or the pill would report it
    // again off the document page. With no lifecycle to do it, the field is reset directly in the
    // state.
    if (m_state->fields().processingPillOutcome) {
        if (LongSessionWorkbenchLifecycle* lifecycle = m_record ? m_record->lifecycle() : nullptr)
            lifecycle->clearProcessingOutcome();
        else
            m_state->update([](LongSessionWorkbenchState::Fields& f) { f.processingPillOutcome.reset(); });
    }
}

} // namespace velmora
