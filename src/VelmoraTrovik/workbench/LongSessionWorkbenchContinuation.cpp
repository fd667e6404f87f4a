/*
 * Decides whether a finished recording may be taken up again, and starts that in two stages.
 * continueRecording() has the drafts save the raw draft first, and continueSavedRecording() runs
 * as the action after it, possibly some event loop turns later. There a title edit is ended and a
 * draft the editor owns is archived and released before a spawned coroutine calls the commands.
 * The isStartingContinuation flag in the shared state goes up before the spawn and down after the
 * call; isBusy() reads it, which turns a second request away.
 */
#include "VelmoraTrovik/workbench/LongSessionWorkbenchContinuation.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryRow.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchDrafts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QPointer>

namespace velmora {

namespace {

using Fields = LongSessionWorkbenchState::Fields;

bool isTerminalPhase(LongSessionPhase phase)
{
    switch (phase) {
    case LongSessionPhase::completed:
    case LongSessionPhase::incomplete:
    case LongSessionPhase::failed:
    case LongSessionPhase::cancelled:
        return true;
    default:
        return false;
    }
}

} // namespace

bool LongSessionWorkbenchContinuation::showsContinuationAction(const LongSessionWorkbenchInputs& in,
    const std::optional<QString>& activeSessionDirectory, const QString& currentRawForActions)
{
    if (!in.sessionBound || !activeSessionDirectory)
        return false;
    // A written note passes even when its text is blank; a recording needs some visible text.
    if (TextTrimming::isBlank(currentRawForActions) && !in.isManualNote)
        return false;
    if (in.isOpeningHistoricalSession || in.pendingImportURL)
        return false;
    return isTerminalPhase(in.phase);
}

LongSessionWorkbenchContinuation::LongSessionWorkbenchContinuation(Environment environment)
    : m_env(std::move(environment))
{
}

bool LongSessionWorkbenchContinuation::showsContinuationAction() const
{
    const LongSessionWorkbenchInputs in = m_env.inputs();
    return showsContinuationAction(in, m_env.screen.activeSessionDirectory(),
        LongSessionWorkbenchPredicates::currentRawForActions(m_env.state.fields(), in));
}

bool LongSessionWorkbenchContinuation::isBusy() const
{
    return m_env.state.fields().isStartingContinuation || m_env.inputs().isLiveActive()
        || m_env.screen.isOpeningHistoricalSession()
        || m_env.screen.structurePhase() == StructureUIPhase::running
        || m_env.screen.insightGenerationInFlight();
}

bool LongSessionWorkbenchContinuation::canContinueHistoricalRecording(const LongSessionHistoryRow& item) const
{
    if (isBusy() || m_env.commands.hasPendingContinuationSave())
        return false;
    if (!item.terminal)
        return false;
    // The row's own figures decide, so no transcript is opened: a count of 1 or more is enough,
    // and at 0 the head of the text is looked at instead.
    if (item.isManualNote || item.rawCharacterCount >= 1)
        return true;
    return !TextTrimming::isBlank(item.rawHead);
}

void LongSessionWorkbenchContinuation::continueRecording(const std::optional<HistoryItem>& item)
{
    if (isBusy())
        return;
    m_env.drafts.saveThen(
        LongSessionWorkbenchDrafts::BeforeAction::rawDraft, [this, item] { continueSavedRecording(item); });
}

void LongSessionWorkbenchContinuation::continueSavedRecording(const std::optional<HistoryItem>& item)
{
    // Asked a second time because the save in between may have waited, and a recording or another
    // continuation may have begun meanwhile.
    if (isBusy())
        return;
    if (!item && !m_env.commands.canContinueRecording())
        return;
    if (m_env.state.fields().editingSessionTitle && m_env.commitSessionTitleEdit)
        m_env.commitSessionTitleEdit();
    // The archive comes before the release: the hand-off reads editorOwnsWorkingDraft to decide
    // whether the editor's baseline goes along, and the release lowers that flag.
    if (m_env.state.fields().editorOwnsWorkingDraft) {
        if (!m_env.drafts.archiveCurrentSessionIfReady(LongRecordSubmitter::Boundary::leaveDocument))
            return;
        if (!releaseSavedRawDraftForContinuation())
            return;
    }
    if (item)
        captureHistoryScrollAnchor();
    m_env.state.update([](Fields& f) { f.isStartingContinuation = true; });
    if (m_env.clearCoachmark)
        m_env.clearCoachmark();
    // The coroutine captures the commands and a guarded pointer to the state, not this object, so
    // a window closed during the call only means the flag is no longer lowered.
    LongSessionCommands* commands = &m_env.commands;
    QPointer<LongSessionWorkbenchState> state(&m_env.state);
    spawnTask([commands, state, item](CancellationToken) -> QCoro::Task<> {
        if (item)
            co_await commands->continueRecording(*item);
        else
            co_await commands->continueRecording();
        if (state)
            state->update([](Fields& f) { f.isStartingContinuation = false; });
    });
}

bool LongSessionWorkbenchContinuation::releaseSavedRawDraftForContinuation()
{
    const Fields& f = m_env.state.fields();
    // Only a draft equal to its baseline, so already saved, is given up. Without a directory there
    // is no session to give it back to.
    if (f.rawEditDraft != f.rawEditBaseline || !f.rawEditDirectory)
        return false;
    if (!m_env.submitter.releaseSavedDraft(*f.rawEditDirectory, f.rawEditDraft)) {
        m_env.commands.showRawEditError(LongSessionMessage::of<&LongSessionL10n::transcriptNotYetSavable>());
        return false;
    }
    m_env.drafts.rawDraftCheckpoint().lastSuccessful.reset();
    m_env.state.update([](Fields& fields) { fields.editorOwnsWorkingDraft = false; });
    return true;
}

void LongSessionWorkbenchContinuation::captureHistoryScrollAnchor()
{
    const QSet<QUuid>& visible = m_env.state.fields().historyVisibleItemIDs;
    std::optional<QUuid> anchor;
    // The first visible row in list order wins, since the set of visible ids has no order. When no
    // row matches, the earlier anchor is replaced by none.
    for (const LongSessionHistoryRow& row : m_env.screen.history().browsingHistoryItems()) {
        if (visible.contains(row.id)) {
            anchor = row.id;
            break;
        }
    }
    m_env.state.update([&](Fields& f) { f.pendingHistoryAnchorID = anchor; });
}

} // namespace velmora
