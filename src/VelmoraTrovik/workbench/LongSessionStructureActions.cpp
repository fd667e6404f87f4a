/*
 * Decides what the structure controls say and allow, and carries out what the user asks of them.
 * The static rules work on plain values, so the controls can call them with a snapshot; the member
 * overloads feed them from the environment. Actions first deal with unsaved drafts, then change
 * the workbench state or pass the work to the commands. Replacing the transcript is the one path
 * that spans an await: it captures the text and directory, lets the store write, checks that the
 * same record is still loaded and only then moves the drafts.
 */
#include "VelmoraTrovik/workbench/LongSessionStructureActions.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/llm/StructureModeCatalog.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/workbench/LongSessionStructureTexts.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchDrafts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionCoachmarks.h"

#include <QScopeGuard>

namespace velmora {

namespace {

namespace P = LongSessionWorkbenchPredicates;
namespace T = LongSessionStructureTexts;

bool blank(const QString& text)
{
    return TextTrimming::isBlank(text);
}

// Idle and running are the two phases left out: a run that failed or was cancelled counts as ended
// too.
bool hasEnded(StructureUIPhase phase)
{
    return phase == StructureUIPhase::completed || phase == StructureUIPhase::partial
        || phase == StructureUIPhase::failed || phase == StructureUIPhase::cancelled;
}

} // namespace

// A failed run with no draft still counts as a rerun because of its phase, and a draft with an
// idle phase counts because of its text.
bool LongSessionStructureActions::structureButtonIsRerun(const Inputs& in)
{
    return !blank(in.structuredText) || hasEnded(in.structurePhase);
}

QString LongSessionStructureActions::structureButtonTitle(
    AppLanguage language, const QString& modeId, const Inputs& in)
{
    // The id compared is that of the mode the catalogue returns, not the raw setting. This mode
    // keeps one title for first runs and reruns; the help text still tells them apart.
    if (StructureModeCatalog::mode(modeId).id == QStringLiteral("clean_transcript"))
        return T::cleanUpTitle(language);
    return structureButtonIsRerun(in) ? T::restructureTitle(language) : T::structureTitle(language);
}

bool LongSessionStructureActions::showsHeaderControl(const Fields& state, const Inputs& in)
{
    // Manual notes and live records hide the control even in the running phase. Otherwise a run
    // keeps it on screen although the transcript is blank, so that the run can be cancelled.
    if (in.isManualNote || in.isLiveActive())
        return false;
    return in.structurePhase == StructureUIPhase::running || !blank(P::currentRawForActions(state, in));
}

bool LongSessionStructureActions::canStartStructure(const Fields& state, const Inputs& in)
{
    return in.structurePhase != StructureUIPhase::running && !in.isLiveActive()
        && !blank(P::currentRawForActions(state, in));
}

QString LongSessionStructureActions::structureButtonHelp(
    AppLanguage language, const std::optional<QString>& blockedReason, const Inputs& in)
{
    // A blocked reason replaces the help text only; canStartStructure() does not look at it.
    if (blockedReason)
        return *blockedReason;
    return structureButtonIsRerun(in) ? T::rerunHelp(language) : T::firstRunHelp(language);
}

QString LongSessionStructureActions::badgeText(
    AppLanguage language, const Inputs& in, int progressCurrent, int progressTotal)
{
    switch (in.structurePhase) {
    case StructureUIPhase::idle:
        return T::idleBadge(language);
    case StructureUIPhase::running:
        return T::runningBadge(language);
    case StructureUIPhase::completed:
        return T::doneBadge(language);
    case StructureUIPhase::partial:
        // The total is raised to at least 1, so progress of 0 out of 0 is passed on as 0 out of 1.
        return LongSessionL10n::structurePartial(language, progressCurrent, std::max(progressTotal, 1));
    case StructureUIPhase::failed:
        return T::failedBadge(language);
    case StructureUIPhase::cancelled:
        return T::cancelledBadge(language);
    }
    return {};
}

LongSessionStructureActions::BadgeColor LongSessionStructureActions::badgeColor(StructureUIPhase phase)
{
    switch (phase) {
    case StructureUIPhase::running:
    case StructureUIPhase::completed:
        return BadgeColor::primaryText;
    case StructureUIPhase::partial:
        return BadgeColor::danger;
    case StructureUIPhase::failed:
        return BadgeColor::red;
    case StructureUIPhase::idle:
    case StructureUIPhase::cancelled:
        break;
    }
    // Idle and cancelled share the quiet colour, and so would a value outside the enum.
    return BadgeColor::secondary;
}

bool LongSessionStructureActions::showsStatusOrReplace(const Fields& state, const Inputs& in)
{
    return state.minimalDocumentTab == Tab::structured && in.structurePhase != StructureUIPhase::running;
}

LongSessionStructureActions::LongSessionStructureActions(Environment environment)
    : m_env(std::move(environment))
{
}

bool LongSessionStructureActions::structureButtonIsRerun() const
{
    return structureButtonIsRerun(m_env.inputs());
}

QString LongSessionStructureActions::structureButtonTitle() const
{
    return structureButtonTitle(m_env.language(), m_env.settings.structureModeId(), m_env.inputs());
}

QString LongSessionStructureActions::structureButtonHelp() const
{
    const AppLanguage language = m_env.language();
    return structureButtonHelp(language, m_env.screen.structureBlockedReason(language), m_env.inputs());
}

QString LongSessionStructureActions::structureBadge() const
{
    return badgeText(m_env.language(), m_env.inputs(), m_env.screen.structureProgressCurrent(),
        m_env.screen.structureProgressTotal());
}

bool LongSessionStructureActions::canReplaceOriginalWithStructured() const
{
    return P::canReplaceOriginalWithStructured(m_env.state.fields(), m_env.inputs());
}

void LongSessionStructureActions::startStructure()
{
    // The tour moves on only if this very step is showing; a press at another step leaves it where
    // it is. This happens before the save, so it stands even if the save is refused.
    if (LongSessionCoachmarks* tour = m_env.coachmarks ? m_env.coachmarks() : nullptr) {
        if (tour->activeCoachmark() == LongSessionCoachmark::resultStructure)
            tour->advanceCoachmark(LongSessionCoachmark::resultStructure);
    }
    // A clean-up never starts from a transcript that is not saved.
    m_env.drafts.saveThen(LongSessionWorkbenchDrafts::BeforeAction::rawDraft, [this] {
        m_env.state.update([](Fields& f) { f.minimalDocumentTab = Tab::structured; });
        // The clean-up mode whatever the setting holds: the setting names the
        // button and the automatic runs.
        m_env.commands.startStructure(
            m_env.settings, false, StructureModeCatalog::longSessionCleanTranscript());
    });
}

void LongSessionStructureActions::cancelStructure()
{
    m_env.commands.cancelStructure();
}

void LongSessionStructureActions::chooseMinimalDocumentTab(Tab tab)
{
    // Choosing the open pane again must not save drafts, close the find bar or take the focus
    // away.
    if (m_env.state.fields().minimalDocumentTab == tab)
        return;
    // The pane being left is saved on the store's writer; a failed save
    // keeps its text in memory for the next attempt and the switch goes on
    // at once.
    if (tab == Tab::structured)
        (void)m_env.drafts.saveRawDraftAsync(true);
    else
        (void)m_env.drafts.saveStructuredDraftAsync(true);
    // The query and replacement texts are kept, so only the bar itself closes; applyPromoted()
    // clears those as well.
    m_env.state.update([](Fields& f) {
        f.rawFindOpen = false;
        f.rawFindField.reset();
        f.rawFindFocusQuery = false;
    });
    clearFocus();
    m_env.state.update([tab](Fields& f) { f.minimalDocumentTab = tab; });
}

void LongSessionStructureActions::replaceOriginalWithStructured()
{
    if (m_env.screen.isDeletingSession())
        return;
    // Text still being composed with an input method is committed first, because the inputs and
    // the draft read below would otherwise lack it.
    m_env.drafts.commitEditorMarkedTextIfNeeded();
    m_env.drafts.commitStructuredEditorMarkedTextIfNeeded();
    const Inputs in = m_env.inputs();
    const QString text = P::currentStructuredForActions(m_env.state.fields(), in);
    if (!P::canReplaceOriginalWithStructured(m_env.state.fields(), in) || blank(text))
        return;
    // The directory comes from the raw draft if it has one, then from the transcript store, then
    // from the active session. It may still be empty after all three, and is passed on as it is.
    std::optional<QString> directory = m_env.state.fields().rawEditDirectory;
    if (!directory) {
        if (const std::optional<LongSessionTranscriptStore>& store = m_env.commands.transcriptStore())
            directory = store->directory();
        else
            directory = m_env.screen.activeSessionDirectory();
    }
    // The handle is kept before the coroutine starts, since that may run some way, or even finish,
    // before the call returns. The draft's own directory is passed apart from the resolved one, so
    // that the later check compares the same field before and after the await.
    const TaskHandle promotion;
    m_lastPromotion = promotion;
    (void)promote(this, m_alive, text, directory, m_env.state.fields().rawEditDirectory, promotion);
}

// The text, directories and handle are taken by value, so they live in the coroutine's frame after
// the caller's locals are gone.
QCoro::Task<> LongSessionStructureActions::promote(LongSessionStructureActions* self,
    std::weak_ptr<void> alive, QString text, std::optional<QString> directory,
    std::optional<QString> draftDirectory, TaskHandle done)
{
    // The guard marks the handle finished on every way out, including a failed write and a change
    // of record, so a waiter is not left hanging.
    const auto finished = qScopeGuard([done] { done.markFinished(); });
    // The store's part is a job on the store's writer behind the jobs asked
    // before; the drafts follow once it is done, unless another record's
    // were loaded meanwhile.
    QCoro::Task<bool> promoting = self->m_env.commands.promoteStructuredToRawAsync(text, directory);
    // The result is tested first and `alive` second, so `self` is not touched once the actions are
    // gone.
    if (!co_await std::move(promoting) || alive.expired())
        co_return;
    if (!LongSessionWorkbenchDrafts::isSameRecord(
            self->m_env.state.fields().rawEditDirectory, draftDirectory))
        co_return;
    self->applyPromoted(text, directory);
}

// Order matters here: the draft and its directory are set before the checkpoint, so that it sees
// the new text. The baseline follows after it and then equals the draft, so the promoted text no
// longer counts as an edit. Highlights, the chosen insight and the find state referred to the old
// text and are dropped. The switch to the transcript pane comes last, when its contents are ready.
void LongSessionStructureActions::applyPromoted(const QString& text, const std::optional<QString>& directory)
{
    m_env.state.update([&](Fields& f) {
        f.rawEditDraft = text;
        f.rawEditDirectory = directory;
    });
    m_env.drafts.markHumanDraftMutation();
    m_env.drafts.checkpointRawDraftLocally(false);
    m_env.state.update([&](Fields& f) {
        f.rawEditBaseline = text;
        f.structuredEditDraft.clear();
        f.structuredEditBaseline.clear();
        f.structuredEditorFocused = false;
        f.activeInsightSeq.reset();
        f.rawHighlightRanges.clear();
        f.rawFindOpen = false;
        f.rawFindField.reset();
        f.rawFindFocusQuery = false;
        f.rawFindQuery.clear();
        f.rawFindReplacement.clear();
        f.rawFindIndex = 0;
    });
    clearFocus();
    m_env.state.update([](Fields& f) { f.minimalDocumentTab = Tab::raw; });
}

void LongSessionStructureActions::chooseStructureMode(const QString& modeId)
{
    m_env.settings.setStructureModeId(modeId);
    // Sent after the setter, so a listener that reads the setting at once gets the new mode.
    Q_EMIT m_env.settings.objectWillChange();
}

void LongSessionStructureActions::clearFocus()
{
    if (m_env.clearFocus)
        m_env.clearFocus();
    else
        VelmoraFocusSafety::clearKeyWindowFirstResponder();
}

} // namespace velmora
