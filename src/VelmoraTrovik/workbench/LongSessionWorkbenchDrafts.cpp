/*
 * Keeps the window's two drafts, the raw transcript and the structured text, in step with the
 * session store and the record. Each draft is a text beside a baseline, and a difference between
 * the two is what counts as unsaved. A raw edit is marked as the person's, journaled through the
 * submitter, then written to the store, after which the baseline catches up. Leaving repeats this
 * until nothing is unsaved and then hands the record over for archiving. The asynchronous saves
 * queue behind one another through m_lastSave and carry a weak pointer to m_alive, which tells
 * them after a wait whether the drafts still exist.
 */
#include "VelmoraTrovik/workbench/LongSessionWorkbenchDrafts.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionCommands.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/markdown/VelmoraFormattedTextBridge.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/sessions/archive/LongSessionMarkdownExporter.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/RecognitionLanguage.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QFileInfo>
#include <QPointer>

namespace velmora {

namespace {

using Fields = LongSessionWorkbenchState::Fields;
using Boundary = LongRecordSubmitter::Boundary;

std::optional<QString> standardizedOrNone(const std::optional<QString>& path)
{
    return path ? std::optional(CanonicalPath::standardized(*path)) : std::nullopt;
}

// The editing baseline of the record a session's "record-archive.json"
// names: none without a state or without its content digest.
std::optional<LongSessionRecordArchive::EditingBaseline> archiveBaseline(
    const Result<LongSessionRecordArchive::ArchiveState>& state)
{
    // A state that could not be read and one without a digest both give no baseline, so callers
    // need not tell them apart.
    if (!state || !state->contentSHA256)
        return std::nullopt;
    return LongSessionRecordArchive::EditingBaseline { *state->contentSHA256, state->sectionSHA256,
        state->appSectionSHA256 };
}

} // namespace

LongSessionWorkbenchDrafts::LongSessionWorkbenchDrafts(Environment environment)
    : m_env(std::move(environment))
{
}

// True unless the last state read was for this same directory and succeeded. A directory that was
// not the last one loaded therefore counts as having no record.
bool LongSessionWorkbenchDrafts::loadedWithoutRecord(const QString& directory) const
{
    return !m_loadedRecord || m_loadedRecord->directory != CanonicalPath::standardized(directory)
        || !m_loadedRecord->hasState;
}

// Paths are compared in standardized form, so two spellings of one folder match. Two missing
// directories are equal as well, while a missing one never matches a real one.
bool LongSessionWorkbenchDrafts::isSameRecord(
    const std::optional<QString>& a, const std::optional<QString>& b)
{
    return standardizedOrNone(a) == standardizedOrNone(b);
}

// A directory given by the caller wins over the open store's; with neither, the draft belongs to
// no session.
std::optional<QString> LongSessionWorkbenchDrafts::resolvedDirectory(
    const std::optional<QString>& directory) const
{
    if (directory)
        return directory;
    if (const std::optional<LongSessionTranscriptStore>& store = m_env.commands.transcriptStore())
        return store->directory();
    return std::nullopt;
}

void LongSessionWorkbenchDrafts::showRefusal()
{
    m_env.commands.showRawEditError(LongSessionMessage::of<&LongSessionL10n::transcriptNotYetSavable>());
}

// A capture that fails becomes none, so loading a draft goes on without a context instead of
// stopping.
std::optional<LongRecordSubmitter::Context> LongSessionWorkbenchDrafts::capturedContext() const
{
    Result<LongRecordSubmitter::Context> context = LongRecordSubmitter::Context::capture(m_env.roots);
    return context ? std::optional(*std::move(context)) : std::nullopt;
}

// Loads a session's text in two steps. The text becomes both draft and baseline, then a draft
// recovered from the journal replaces the draft alone. With "abc" loaded and "abcd" journaled, the
// draft is "abcd" over the baseline "abc", so the recovered edit counts as unsaved and the next
// save writes it.
void LongSessionWorkbenchDrafts::synchronizeRawDraft(
    const QString& text, const std::optional<QString>& directory)
{
    m_checkpoint.lastSuccessful.reset();
    // What this load reads wins over a baseline read still under way.
    ++m_baselineReads;
    const std::optional<QString> resolved = resolvedDirectory(directory);
    // Has to be worked out before the update below overwrites rawEditDirectory, or each load would
    // look like a reload of the same session.
    const bool sameDirectory = isSameRecord(resolved, m_env.state.fields().rawEditDirectory);
    // Generations are counted per session: another session starts at 0 until its recovered draft
    // or its first checkpoint gives a number.
    if (!sameDirectory)
        m_checkpoint.generation = 0;
    const bool keepsOwnership = sameDirectory && m_env.state.fields().editorOwnsWorkingDraft;
    std::optional<LongRecordSubmitter::Context> context;
    if (!sameDirectory)
        context = capturedContext();
    // The record baseline is read when the session's draft is loaded. A live
    // session's draft loaded again keeps the baseline held: its record is not
    // written while it records. A finished session's takes the record as it
    // stands then. (Its transcript's turns go through followTranscript().)
    const bool keepsBaseline = keepsOwnership || (sameDirectory && m_env.screen.isLiveActive());
    std::optional<LongSessionRecordArchive::EditingBaseline> baseline;
    if (!keepsBaseline && resolved) {
        const auto state = LongSessionRecordArchive::loadState(*resolved);
        baseline = archiveBaseline(state);
        m_loadedRecord = LoadedRecord { CanonicalPath::standardized(*resolved), state.has_value() };
    }
    m_env.state.update([&](Fields& f) {
        f.rawEditDraft = text;
        f.rawEditBaseline = text;
        f.rawEditDirectory = resolved;
        // Leaves the lambda only. An owned draft keeps its context and record baseline, and the
        // recovery below still runs, which can bring the person's text back over the one just set.
        if (keepsOwnership)
            return;
        if (!sameDirectory) {
            f.editorOwnsWorkingDraft = false;
            f.rawEditContext = context;
        }
        if (!keepsBaseline)
            f.rawEditArchiveBaseline = baseline;
    });
    if (!resolved)
        return;
    Result<std::optional<LongRecordSubmitter::Draft>> recovered = m_env.submitter.recoveredDraft(*resolved);
    // The result has two levels: a failed read is shown to the person, while a read that finds no
    // draft ends quietly.
    if (!recovered) {
        showRefusal();
        return;
    }
    if (!*recovered)
        return;
    const LongRecordSubmitter::Draft& draft = **recovered;
    m_checkpoint.generation = draft.generation;
    m_env.state.update([&](Fields& f) {
        f.rawEditDraft = draft.text;
        // The context and the record baseline stored with the draft take the place of those just
        // loaded, as its edits began from them. A draft stored without them leaves the loaded ones
        // standing.
        if (draft.context)
            f.rawEditContext = draft.context;
        if (draft.editingBaseline)
            f.rawEditArchiveBaseline = draft.editingBaseline;
        f.editorOwnsWorkingDraft = true;
    });
}

// Takes new transcript text for the session already loaded. Draft and baseline move together, so
// the new text does not count as an edit. Another session, no session or an owned draft goes
// through synchronizeRawDraft() instead, which also reads the journal.
void LongSessionWorkbenchDrafts::followTranscript(const QString& text)
{
    const std::optional<QString> resolved = resolvedDirectory(std::nullopt);
    const Fields& f = m_env.state.fields();
    if (!resolved || !isSameRecord(resolved, f.rawEditDirectory) || f.editorOwnsWorkingDraft) {
        synchronizeRawDraft(text, std::nullopt);
        return;
    }
    // The draft loaded for this session, untouched: the scope, the record
    // baseline and what the load recovered stay.
    m_checkpoint.lastSuccessful.reset();
    m_env.state.update([&](Fields& fields) {
        fields.rawEditDraft = text;
        fields.rawEditBaseline = text;
        fields.rawEditDirectory = resolved;
    });
    // A live session's record is not written while it records: its baseline
    // stays as it was loaded.
    if (!m_env.screen.isLiveActive())
        readRecordBaselineAgain(*resolved);
}

// Raising the counter is enough: a read under way finds that its number is no longer the current
// one and drops its result.
void LongSessionWorkbenchDrafts::holdRecordBaselineWhileLive()
{
    ++m_baselineReads;
}

// Reads the record's state without blocking and applies it only if it is still wanted. Each read
// takes a number: if read 4 finishes after read 5 was started, the counter stands at 5 and the
// result of read 4 is dropped, whatever order the two finish in.
void LongSessionWorkbenchDrafts::readRecordBaselineAgain(const QString& directory)
{
    const quint64 read = ++m_baselineReads;
    auto work = [this, alive = std::weak_ptr<void>(m_alive), read, directory](
                    CancellationToken) -> QCoro::Task<> {
        // Started on a later turn: the drafts may be gone by then.
        if (alive.expired())
            co_return;
        // The loader holds its own copy of the path and nothing of the drafts, so it can finish
        // after they are gone.
        auto load = [directory] { return LongSessionRecordArchive::loadState(directory); };
        const auto state = co_await runBlocking(std::move(load));
        if (alive.expired() || m_baselineReads != read)
            co_return;
        // Asked for while the session was finished: one live now holds the
        // baseline it had, whatever the record's state says (the window may
        // not have taken the turn that says it went live yet).
        if (m_env.screen.isLiveActive())
            co_return;
        const Fields& f = m_env.state.fields();
        // A draft edited during the read keeps the baseline its edits began from; a newer one
        // would present them as made on a record they were not made on. A window that has moved to
        // another session is left alone too.
        if (f.editorOwnsWorkingDraft || f.rawEditDraft != f.rawEditBaseline
            || !isSameRecord(f.rawEditDirectory, directory))
            co_return;
        m_loadedRecord = LoadedRecord { CanonicalPath::standardized(directory), state.has_value() };
        const std::optional<LongSessionRecordArchive::EditingBaseline> baseline = archiveBaseline(state);
        m_env.state.update([&](Fields& fields) { fields.rawEditArchiveBaseline = baseline; });
    };
    m_baselineReadTask = spawnTask(std::move(work));
}

// The structured draft is not journaled here, so there is nothing to recover: the text given
// replaces draft and baseline alike, along with any unsaved edit.
void LongSessionWorkbenchDrafts::synchronizeStructuredDraft(
    const QString& text, const std::optional<QString>& directory)
{
    const std::optional<QString> resolved = resolvedDirectory(directory);
    m_env.state.update([&](Fields& f) {
        f.structuredEditDraft = text;
        f.structuredEditBaseline = text;
        f.structuredEditDirectory = resolved;
    });
}

// Makes the raw draft the person's in both places that act on it, the state's flag and the
// submitter's hold on the session. Without the flag the draft is not journaled, and automatic
// hand-offs would not wait for it. A draft without a directory changes nothing.
void LongSessionWorkbenchDrafts::markHumanDraftMutation()
{
    const std::optional<QString> directory = m_env.state.fields().rawEditDirectory;
    if (!directory)
        return;
    m_env.state.update([](Fields& f) { f.editorOwnsWorkingDraft = true; });
    m_env.submitter.holdEditor(*directory);
    // Blank text does not count as typing here, so a note holding only blanks can still be
    // removed.
    if (m_keysTypedDuringNoteRemoval && !TextTrimming::isBlank(m_env.state.fields().rawEditDraft))
        m_keysTypedDuringNoteRemoval->store(true);
}

// Text still being composed in an input method is not in the draft until the bridge commits it, so
// this runs before a draft is compared or saved. The draft is marked as the person's only when the
// committed text differs; asking alone does not turn an untouched transcript into an edit.
void LongSessionWorkbenchDrafts::commitEditorMarkedTextIfNeeded()
{
    const std::optional<QString> committed = m_env.rawBridge.commitMarkedTextIfNeeded();
    if (!committed || *committed == m_env.state.fields().rawEditDraft)
        return;
    m_env.state.update([&](Fields& f) { f.rawEditDraft = *committed; });
    markHumanDraftMutation();
}

// As for the raw editor, but without a mark or a hold: the difference from the baseline is all
// that tells a structured edit.
void LongSessionWorkbenchDrafts::commitStructuredEditorMarkedTextIfNeeded()
{
    const std::optional<QString> committed = m_env.structuredBridge.commitMarkedTextIfNeeded();
    if (!committed || *committed == m_env.state.fields().structuredEditDraft)
        return;
    m_env.state.update([&](Fields& f) { f.structuredEditDraft = *committed; });
}

// Gives none while the session is being deleted, so that no checkpoint is written for it, and none
// for a transcript the person has not touched.
std::optional<QString> LongSessionWorkbenchDrafts::journalableDraftDirectory() const
{
    if (m_env.screen.isDeletingSession())
        return std::nullopt;
    const Fields& f = m_env.state.fields();
    if (!f.editorOwnsWorkingDraft)
        return std::nullopt;
    return f.rawEditDirectory;
}

// Gives the draft's signature when it differs from the last one journaled. It joins the path, the
// file's identity, both texts, the context and the record baseline, so a change in one is enough.
// A draft "ab" journaled over the baseline "a" and then saved has the baseline "ab", and so is due
// for a checkpoint again.
std::optional<LongSessionRawDraftCheckpoint::Signature> LongSessionWorkbenchDrafts::unjournaledDraft(
    const std::optional<QString>& identity) const
{
    const std::optional<QString> directory = journalableDraftDirectory();
    if (!directory)
        return std::nullopt;
    const Fields& f = m_env.state.fields();
    LongSessionRawDraftCheckpoint::Signature signature { CanonicalPath::standardized(*directory), identity,
        f.rawEditDraft, f.rawEditBaseline, f.rawEditContext, f.rawEditArchiveBaseline };
    if (m_checkpoint.lastSuccessful == signature)
        return std::nullopt;
    return signature;
}

// The directory is checked first, so the file's identity is looked up only for a draft that can be
// journaled. journalForLeave() does the same in two steps, because it awaits the lookup.
std::optional<LongSessionRawDraftCheckpoint::Signature>
LongSessionWorkbenchDrafts::unjournaledDraftNow() const
{
    const std::optional<QString> directory = journalableDraftDirectory();
    if (!directory)
        return std::nullopt;
    return unjournaledDraft(LongRecordSubmitter::fileIdentity(*directory));
}

// Journals the raw draft if it needs it. True also covers a draft that has nothing to journal,
// because it is not owned or is already written as it stands.
bool LongSessionWorkbenchDrafts::checkpointRawDraftLocally(bool commitMarkedText)
{
    if (commitMarkedText)
        commitEditorMarkedTextIfNeeded();
    // A checkpoint of any session still held only in memory goes first.
    if (!m_env.submitter.retryFailedCheckpoints())
        showRefusal();
    const std::optional<LongSessionRawDraftCheckpoint::Signature> signature = unjournaledDraftNow();
    if (!signature)
        return true;
    const Fields& f = m_env.state.fields();
    // Cleared before the write, so that a refused one leaves no signature claiming the draft is
    // journaled and the next call tries again.
    m_checkpoint.lastSuccessful.reset();
    const auto written = m_env.submitter.checkpointDraft(
        f.rawEditDraft, f.rawEditBaseline, *f.rawEditDirectory, f.rawEditContext, f.rawEditArchiveBaseline);
    if (!written) {
        showRefusal();
        return false;
    }
    // The signature is the one taken before the write. The generation is kept with it because a
    // leave's hand-off names the journaled draft by that number.
    m_checkpoint.lastSuccessful = signature;
    m_checkpoint.generation = written->generation;
    return true;
}

// Makes the draft the person's again after another program saved the record, and journals it.
// Nothing is written to the session store here. A draft handed over by a leave first gets back the
// record baseline it was handed over with.
void LongSessionWorkbenchDrafts::keepDraftMetByAnOutsideSave(const QString& directory)
{
    const Fields& f = m_env.state.fields();
    if (!isSameRecord(f.rawEditDirectory, directory))
        return;
    const bool handedOver = m_handedBaseline && isSameRecord(m_handedBaseline->directory, directory);
    // A transcript the leave did not hand over as the editor's, untouched
    // since: the session's own, nothing of the person's to keep.
    if (!handedOver && !f.editorOwnsWorkingDraft && f.rawEditDraft == f.rawEditBaseline)
        return;
    if (handedOver) {
        // A baseline read back since the hand-over names the file as it is
        // now: the next hand-over would take the draft over the other
        // program's save.
        ++m_baselineReads;
        const std::optional<LongSessionRecordArchive::EditingBaseline> handed = m_handedBaseline->baseline;
        m_env.state.update([&](Fields& fields) { fields.rawEditArchiveBaseline = handed; });
    }
    markHumanDraftMutation();
    (void)checkpointRawDraftLocally(false);
}

// Saves in a fixed order: mark, journal, store, baseline. A refused journal write stops before the
// store is touched. A refused store write leaves the baseline as it was, so the draft still counts
// as unsaved and a later call tries again.
bool LongSessionWorkbenchDrafts::saveRawDraftIfNeeded(bool commitMarkedText)
{
    // False even when nothing was edited, so that a leave built on this stops as well while a
    // deletion runs.
    if (m_env.screen.isDeletingSession())
        return false;
    if (commitMarkedText)
        commitEditorMarkedTextIfNeeded();
    if (m_env.state.fields().rawEditDraft == m_env.state.fields().rawEditBaseline)
        return true;
    markHumanDraftMutation();
    if (!checkpointRawDraftLocally(false))
        return false;
    // One copy serves both the save and the new baseline, so the baseline is exactly the text that
    // was stored.
    const QString draft = m_env.state.fields().rawEditDraft;
    if (!m_env.commands.saveRawEdits(draft, m_env.state.fields().rawEditDirectory))
        return false;
    m_env.state.update([&](Fields& f) { f.rawEditBaseline = draft; });
    return true;
}

// The same comparison and baseline rule as for the raw draft, with no journal write before the
// store.
bool LongSessionWorkbenchDrafts::saveStructuredDraftIfNeeded(bool commitMarkedText)
{
    if (m_env.screen.isDeletingSession())
        return false;
    if (commitMarkedText)
        commitStructuredEditorMarkedTextIfNeeded();
    const Fields& f = m_env.state.fields();
    if (f.structuredEditDraft == f.structuredEditBaseline)
        return true;
    const QString draft = f.structuredEditDraft;
    if (!m_env.commands.saveStructuredEdits(draft, f.structuredEditDirectory))
        return false;
    m_env.state.update([&](Fields& fields) { fields.structuredEditBaseline = draft; });
    return true;
}

namespace {

void logArchiveFailure(const QString& directory, const Error& error)
{
    // "%s" keeps the folder name and the description out of the log unless
    // private logging is switched on.
    TROVLOG_ERROR(Trovlog::general(), "LongSession: automatic record archive failed session=%s error=%s",
        QFileInfo(directory).fileName(), error.message(AppLanguage::en));
}

// The hand-off is a value of the coroutine's own: nothing it awaits refers to
// the caller's objects. The refusal is shown while the screen lives; the
// commands outlive every window.
QCoro::Task<> handOver(LongRecordSubmitter& submitter, QPointer<const LongSessionViewModel> shown,
    LongSessionCommands& commands, LongRecordSubmitter::SessionHandOff handOff)
{
    // Copied before the hand-off is moved away, because the failure log below still needs the
    // path.
    const QString directory = handOff.sessionDirectory;
    const auto queued = co_await submitter.enqueueSessionAsync(std::move(handOff));
    if (queued)
        co_return;
    logArchiveFailure(directory, queued.error());
    if (shown)
        commands.showRawEditError(LongSessionMessage::of<&LongSessionL10n::transcriptNotYetSavable>());
}

} // namespace

// Hands the open record to the submitter when it is finished and has something to show. True also
// means that nothing had to be handed over; false comes only from a deletion under way. A hand-off
// refused later cannot reach the caller, so handOver() reports it. The editor's record baseline
// goes along only for an owned draft, and the checkpoint generation only when the record is being
// left.
bool LongSessionWorkbenchDrafts::archiveCurrentSessionIfReady(Boundary boundary)
{
    const LongSessionViewModel& screen = m_env.screen;
    if (screen.isDeletingSession())
        return false;
    const Fields& f = m_env.state.fields();
    // Automatic hand-offs wait while the user holds an edited draft; only
    // leaving the record hands it over.
    if (boundary != Boundary::leaveDocument && f.editorOwnsWorkingDraft)
        return true;
    // The other phases answer true, so that leaving an unfinished session is not held up by an
    // archive it cannot have yet.
    switch (screen.phase()) {
    case LongSessionPhase::completed:
    case LongSessionPhase::incomplete:
    case LongSessionPhase::failed:
    case LongSessionPhase::cancelled:
        break;
    default:
        return true;
    }
    if (screen.isLiveActive())
        return true;
    const std::optional<LongSessionTranscriptStore>& store = m_env.commands.transcriptStore();
    if (!store)
        return true;
    // A record that would show nothing (a note not written in yet) is not
    // handed over, and there is nothing to report. A blank check stops at the
    // first visible character, so a long transcript costs nothing here; the
    // rest is read only when no transcript shows.
    const bool transcriptShown = !TextTrimming::isBlank(f.rawEditDraft) || !TextTrimming::isBlank(screen.rawText())
        || !TextTrimming::isBlank(screen.partialText());
    if (!transcriptShown) {
        const LongSessionInsightScreen& insights = screen.insights();
        if (!LongSessionMarkdownExporter::hasExportableContent(insights.insightSummaryDisplayText(),
                insights.displayedInsightItems(), screen.structuredText(), QString()))
            return true;
    }
    const QString directory = CanonicalPath::standardized(store->directory());
    // The record is made from the session's store, the same way on every
    // road; the window adds only what the editor holds.
    LongRecordSubmitter::SessionHandOff handOff { .sessionDirectory = directory,
        .boundary = boundary,
        .language = LongSessionRecordLanguage(m_env.language()),
        .preferredLanguages
        = m_env.preferredLanguages ? m_env.preferredLanguages() : systemPreferredLanguages(),
        .context = f.rawEditContext,
        .editorOwnsDraft = f.editorOwnsWorkingDraft,
        .editingBaseline = f.editorOwnsWorkingDraft ? f.rawEditArchiveBaseline : std::nullopt,
        .handedDraft
        = boundary == Boundary::leaveDocument ? std::optional(m_checkpoint.generation) : std::nullopt };
    // Kept for keepDraftMetByAnOutsideSave(), which needs the baseline as it was at the leave. A
    // leave without an owned draft clears it, so an earlier hand-over is not taken for this one.
    if (boundary == Boundary::leaveDocument)
        m_handedBaseline = f.editorOwnsWorkingDraft
            ? std::optional(HandedBaseline { directory, f.rawEditArchiveBaseline })
            : std::nullopt;
    // The hand-off's file work runs on the submitter's queue, in order with
    // the session's other hand-offs, never here. Leaving does not wait for
    // it: the draft was journaled before (a refused checkpoint keeps the
    // person on the record), and a refused hand-off keeps it journaled and
    // its editor held, and says so.
    // Started here, not from the event loop: the hand-off is queued before
    // this returns, so a quit right after the leave flushes it too.
    (void)handOver(
        m_env.submitter, QPointer<const LongSessionViewModel>(&m_env.screen), m_env.commands, handOff);
    return true;
}

// Tells whether a title edit was open, not whether its save succeeded. Callers keep the answer
// because the state may no longer show the edit afterwards.
bool LongSessionWorkbenchDrafts::commitTitleEdit()
{
    if (!m_env.state.fields().editingSessionTitle)
        return false;
    if (m_env.commitSessionTitleEdit)
        m_env.commitSessionTitleEdit();
    return true;
}

// Leaves the record within the call. On false the caller has to stay on it, since a save was
// refused or a deletion is under way.
bool LongSessionWorkbenchDrafts::persistCurrentSessionBeforeLeaving()
{
    commitEditorMarkedTextIfNeeded();
    commitStructuredEditorMarkedTextIfNeeded();
    return finishLeave(false);
}

// The title counts through the argument too, because an edit ended earlier in the same leave no
// longer shows in the state.
bool LongSessionWorkbenchDrafts::hasEditToHandOver(bool titleWasEdited) const
{
    const Fields& f = m_env.state.fields();
    return f.editorOwnsWorkingDraft || f.rawEditDraft != f.rawEditBaseline
        || f.structuredEditDraft != f.structuredEditBaseline || f.editingSessionTitle || titleWasEdited;
}

bool LongSessionWorkbenchDrafts::finishLeave(bool titleWasEdited)
{
    // Asked before the title and the drafts are saved, because saving removes the evidence. A
    // structured draft "b" over the baseline "a" answers true here; once stored, both are "b" and
    // the record would be left without being archived.
    const bool mustArchive = hasEditToHandOver(titleWasEdited);
    (void)commitTitleEdit();
    if (!saveRawDraftIfNeeded(true))
        return false;
    if (!saveStructuredDraftIfNeeded(true))
        return false;
    // Comes after the saves, so that whether the note is empty is judged on the text as finally
    // stored.
    m_env.commands.discardEmptyManualNoteIfNeeded(
        m_env.state.fields().rawEditDirectory, m_env.state.fields().rawEditDraft);
    return handOverLeftRecord(mustArchive);
}

// Ownership is dropped only after the archive step, which reads it to build the hand-off. If that
// step answers false, the draft stays the person's and its checkpoint stays known.
bool LongSessionWorkbenchDrafts::handOverLeftRecord(bool mustArchive)
{
    if (mustArchive && !archiveCurrentSessionIfReady(Boundary::leaveDocument))
        return false;
    m_env.state.update([](Fields& fields) { fields.editorOwnsWorkingDraft = false; });
    m_checkpoint.lastSuccessful.reset();
    return true;
}

void LongSessionWorkbenchDrafts::prepareLeaveCheckpoint()
{
    commitEditorMarkedTextIfNeeded();
    const Fields& f = m_env.state.fields();
    // A draft can differ from its baseline without being marked. Marking it here keeps
    // journalableDraftDirectory() from passing it over.
    if (f.rawEditDirectory && f.rawEditDraft != f.rawEditBaseline)
        markHumanDraftMutation();
}

// Prepares a checkpoint and leaves the write to the caller. The earlier signature is dropped as
// soon as a new one is due, so a write that fails is not mistaken for one already made.
std::optional<LongSessionRawDraftCheckpoint::Signature> LongSessionWorkbenchDrafts::leaveCheckpoint()
{
    prepareLeaveCheckpoint();
    std::optional<LongSessionRawDraftCheckpoint::Signature> signature = unjournaledDraftNow();
    if (signature)
        m_checkpoint.lastSuccessful.reset();
    return signature;
}

// Runs the whole leave in one call, without awaiting anything. The title edit is ended before the
// checkpoint, so whether there was one is passed on to finishLeave(), which could no longer see
// it. A refused checkpoint returns false before a draft is written to the store.
bool LongSessionWorkbenchDrafts::leaveForQuit()
{
    commitStructuredEditorMarkedTextIfNeeded();
    const bool titleWasEdited = commitTitleEdit();
    if (const std::optional<LongSessionRawDraftCheckpoint::Signature> signature = leaveCheckpoint()) {
        // A signature exists only for a draft that has a directory, so rawEditDirectory can be
        // dereferenced below.
        const Fields& f = m_env.state.fields();
        const Result<LongRecordSubmitter::Draft> written
            = m_env.submitter.checkpointDraftQueued(f.rawEditDraft, f.rawEditBaseline, *f.rawEditDirectory,
                f.rawEditContext, f.rawEditArchiveBaseline);
        if (!written) {
            showRefusal();
            return false;
        }
        m_checkpoint.lastSuccessful = signature;
        m_checkpoint.generation = written->generation;
    }
    commitEditorMarkedTextIfNeeded();
    commitStructuredEditorMarkedTextIfNeeded();
    return finishLeave(titleWasEdited);
}

// Starts a leave or joins the one under way. A later request replaces the action that follows:
// leave(A) and then leave(B) during the run ends with B alone, while an empty function leaves A in
// place.
void LongSessionWorkbenchDrafts::leave(std::function<void()> then)
{
    if (then)
        m_afterLeave = std::move(then);
    if (m_leaving)
        return;
    // Raised before the coroutine starts, because a QCoro task runs at once up to its first wait,
    // and saves look at this flag to leave the writing to the leave.
    m_leaving = true;
    (void)runLeave(this, m_alive);
}

// Whether an edit was open is settled before the wait, and nothing of the drafts is touched after
// it, so no test for their end is needed here.
QCoro::Task<bool> LongSessionWorkbenchDrafts::commitTitleEditAsync(LongSessionWorkbenchDrafts* self)
{
    if (!self->m_env.state.fields().editingSessionTitle)
        co_return false;
    if (self->m_env.commitSessionTitleEditAsync)
        co_await self->m_env.commitSessionTitleEditAsync();
    co_return true;
}

// Journals the draft again and again until the text on screen is the text written. If "ab" is
// being written while the person types "abc", the second round finds a different signature and
// writes "abc", and the third finds no difference and ends. False means a refused write or drafts
// that are gone.
QCoro::Task<bool> LongSessionWorkbenchDrafts::journalForLeave(
    LongSessionWorkbenchDrafts* self, std::weak_ptr<void> alive)
{
    // Until the draft as it stands is journaled: the person may type on
    // while a write runs.
    for (;;) {
        self->prepareLeaveCheckpoint();
        const std::optional<QString> directory = self->journalableDraftDirectory();
        if (!directory)
            co_return true;
        const std::optional<QString> identity = co_await self->m_env.submitter.fileIdentityAsync(*directory);
        if (alive.expired())
            co_return false;
        // Built from the fields after the wait, so it includes what was typed while the file's
        // identity was looked up.
        const std::optional<LongSessionRawDraftCheckpoint::Signature> signature
            = self->unjournaledDraft(identity);
        if (!signature)
            co_return true;
        self->m_checkpoint.lastSuccessful.reset();
        const Fields& f = self->m_env.state.fields();
        // No wait lies between the signature and this call, so both describe the same text.
        QCoro::Task<Result<LongRecordSubmitter::Draft>> checkpoint
            = self->m_env.submitter.checkpointDraftAsync(f.rawEditDraft, f.rawEditBaseline,
                *f.rawEditDirectory, f.rawEditContext, f.rawEditArchiveBaseline);
        const Result<LongRecordSubmitter::Draft> written = co_await std::move(checkpoint);
        if (alive.expired())
            co_return false;
        if (!written) {
            self->showRefusal();
            co_return false;
        }
        self->m_checkpoint.lastSuccessful = signature;
        self->m_checkpoint.generation = written->generation;
    }
}

// Writes both drafts to the store and then lets an empty note be removed. It does not journal by
// itself; runLeave() has journalForLeave() do that first.
QCoro::Task<bool> LongSessionWorkbenchDrafts::saveForLeave(
    LongSessionWorkbenchDrafts* self, std::weak_ptr<void> alive)
{
    const auto deleting = [self] { return self->m_env.screen.isDeletingSession(); };
    if (deleting())
        co_return false;
    self->commitEditorMarkedTextIfNeeded();
    if (self->m_env.state.fields().rawEditDraft != self->m_env.state.fields().rawEditBaseline) {
        self->markHumanDraftMutation();
        QCoro::Task<bool> storing = storeRawDraft(self, alive);
        if (!co_await std::move(storing))
            co_return false;
    }
    // Asked again because a deletion may have begun while the raw draft was being stored.
    if (deleting())
        co_return false;
    self->commitStructuredEditorMarkedTextIfNeeded();
    if (self->m_env.state.fields().structuredEditDraft != self->m_env.state.fields().structuredEditBaseline) {
        QCoro::Task<bool> storing = storeStructuredDraft(self, alive);
        if (!co_await std::move(storing))
            co_return false;
    }
    // The person may type into the note while its removal runs: the keys
    // keep it.
    auto keysTyped = std::make_shared<std::atomic<bool>>(false);
    // The removal and markHumanDraftMutation() share this one flag, so typing can reach a removal
    // that has already started. It is shared by pointer, which keeps it valid for the command even
    // if the drafts are destroyed.
    self->m_keysTypedDuringNoteRemoval = keysTyped;
    QCoro::Task<bool> discarding = self->m_env.commands.discardEmptyManualNoteIfNeededAsync(
        self->m_env.state.fields().rawEditDirectory, self->m_env.state.fields().rawEditDraft, keysTyped);
    (void)co_await std::move(discarding);
    if (alive.expired())
        co_return false;
    self->m_keysTypedDuringNoteRemoval.reset();
    co_return true;
}

// Ends the rounds of runLeave(). Ownership is not part of the test: a saved draft stays owned
// until handOverLeftRecord(), so the rounds would never end if it were.
bool LongSessionWorkbenchDrafts::leaveIsSettled() const
{
    // What was typed is saved in the store by now: a crash loses nothing
    // without another journal write.
    const Fields& f = m_env.state.fields();
    return !f.editingSessionTitle && f.rawEditDraft == f.rawEditBaseline
        && f.structuredEditDraft == f.structuredEditBaseline;
}

// Stores a copy of the raw draft and then moves the baseline to it. True means that the write
// succeeded, even when the baseline was left alone because the window had moved on.
QCoro::Task<bool> LongSessionWorkbenchDrafts::storeRawDraft(
    LongSessionWorkbenchDrafts* self, std::weak_ptr<void> alive)
{
    const QString draft = self->m_env.state.fields().rawEditDraft;
    const QString baseline = self->m_env.state.fields().rawEditBaseline;
    const std::optional<QString> directory = self->m_env.state.fields().rawEditDirectory;
    QCoro::Task<bool> saving = self->m_env.commands.saveRawEditsAsync(draft, directory);
    const bool saved = co_await std::move(saving);
    if (alive.expired() || !saved)
        co_return false;
    const Fields& now = self->m_env.state.fields();
    // The baseline follows only if it is still the one the save began with. Typing "abc" while
    // "ab" is stored makes the baseline "ab" and leaves "abc" unsaved. A reload during the wait
    // has set its own baseline, which must not be overwritten with older text.
    if (isSameRecord(now.rawEditDirectory, directory) && now.rawEditBaseline == baseline)
        self->m_env.state.update([&](Fields& f) { f.rawEditBaseline = draft; });
    co_return true;
}

// Works like storeRawDraft(), with the structured draft's own directory, which is kept apart from
// the raw one's.
QCoro::Task<bool> LongSessionWorkbenchDrafts::storeStructuredDraft(
    LongSessionWorkbenchDrafts* self, std::weak_ptr<void> alive)
{
    const QString draft = self->m_env.state.fields().structuredEditDraft;
    const QString baseline = self->m_env.state.fields().structuredEditBaseline;
    const std::optional<QString> directory = self->m_env.state.fields().structuredEditDirectory;
    QCoro::Task<bool> saving = self->m_env.commands.saveStructuredEditsAsync(draft, directory);
    const bool saved = co_await std::move(saving);
    if (alive.expired() || !saved)
        co_return false;
    const Fields& now = self->m_env.state.fields();
    if (isSameRecord(now.structuredEditDirectory, directory) && now.structuredEditBaseline == baseline)
        self->m_env.state.update([&](Fields& f) { f.structuredEditBaseline = draft; });
    co_return true;
}

// True can also mean that a leave under way has taken over the saving, so it does not prove that
// this call wrote the text.
QCoro::Task<bool> LongSessionWorkbenchDrafts::saveRawDraftAsync(bool commitMarkedText)
{
    return runSave(this, m_alive, SaveKind::rawDraft, commitMarkedText);
}

QCoro::Task<bool> LongSessionWorkbenchDrafts::saveStructuredDraftAsync(bool commitMarkedText)
{
    return runSave(this, m_alive, SaveKind::structuredDraft, commitMarkedText);
}

// Runs the action within this call when nothing is unsaved, and otherwise after the save. It is
// dropped without notice to the caller if the session is being deleted, a save is refused or the
// drafts are gone. An action that may run late has to check its own conditions again.
void LongSessionWorkbenchDrafts::saveThen(BeforeAction saves, std::function<void()> action, bool commitMarkedText)
{
    if (m_env.screen.isDeletingSession())
        return;
    // Committed before the comparison below, because a composition still open would not show as a
    // difference and the action would run without it.
    if (commitMarkedText) {
        commitEditorMarkedTextIfNeeded();
        if (saves == BeforeAction::bothDrafts)
            commitStructuredEditorMarkedTextIfNeeded();
    }
    const Fields& f = m_env.state.fields();
    const bool edited = f.rawEditDraft != f.rawEditBaseline
        || (saves == BeforeAction::bothDrafts && f.structuredEditDraft != f.structuredEditBaseline);
    if (!edited) {
        action();
        return;
    }
    (void)saveThenAsync(this, m_alive, saves, std::move(action));
}

QCoro::Task<> LongSessionWorkbenchDrafts::saveThenAsync(LongSessionWorkbenchDrafts* self,
    std::weak_ptr<void> alive, BeforeAction saves, std::function<void()> action)
{
    // Passes false for the marked text because saveThen() has already dealt with it as its caller
    // asked.
    QCoro::Task<bool> raw = runSave(self, alive, SaveKind::rawDraft, false);
    if (!co_await std::move(raw) || alive.expired())
        co_return;
    if (saves == BeforeAction::bothDrafts) {
        QCoro::Task<bool> structured = runSave(self, alive, SaveKind::structuredDraft, false);
        if (!co_await std::move(structured) || alive.expired())
            co_return;
    }
    action();
}

// Saves the raw draft, then the structured one, then checkpoints, as one entry in the queue. The
// outcome is not passed on.
QCoro::Task<> LongSessionWorkbenchDrafts::saveSequenceAsync()
{
    QCoro::Task<bool> saving = runSave(this, m_alive, SaveKind::sequence, false);
    (void)co_await std::move(saving);
}

// Puts a save in line behind the one asked before it. With A, B and C asked in turn, B waits for
// A's handle and C for B's, so their writes do not overlap.
QCoro::Task<bool> LongSessionWorkbenchDrafts::runSave(
    LongSessionWorkbenchDrafts* self, std::weak_ptr<void> alive, SaveKind kind, bool commitMarkedText)
{
    if (self->m_env.screen.isDeletingSession())
        co_return false;
    // The editor's composition is taken as the save is asked.
    if (commitMarkedText) {
        if (kind == SaveKind::structuredDraft)
            self->commitStructuredEditorMarkedTextIfNeeded();
        else
            self->commitEditorMarkedTextIfNeeded();
    }
    // Taking the last handle and putting this save's in its place happen without a wait in
    // between, so two saves cannot end up behind the same one.
    const std::optional<TaskHandle> before = self->m_lastSave;
    const TaskHandle mine;
    self->m_lastSave = mine;
    if (before)
        co_await before->finished();
    bool saved = false;
    if (!alive.expired()) {
        QCoro::Task<bool> saving = saveInTurn(self, alive, kind);
        saved = co_await std::move(saving);
    }
    // Reached also when the save was refused or the drafts are gone. A handle left unfinished
    // would hold up every later save, and a leave, for good. It touches only the coroutine's own
    // handle.
    mine.markFinished();
    co_return saved;
}

// Does the work of one queued save. A raw or structured save handles its own draft; the sequence
// handles both and adds a checkpoint. The drafts are read here and not when the save was asked, so
// text typed while it stood in line is included.
QCoro::Task<bool> LongSessionWorkbenchDrafts::saveInTurn(
    LongSessionWorkbenchDrafts* self, std::weak_ptr<void> alive, SaveKind kind)
{
    const auto deleting = [self] { return self->m_env.screen.isDeletingSession(); };
    // A leave under way saves the drafts itself.
    if (self->m_leaving)
        co_return true;
    if (kind != SaveKind::structuredDraft) {
        if (deleting())
            co_return false;
        const Fields& f = self->m_env.state.fields();
        if (f.rawEditDraft != f.rawEditBaseline) {
            self->markHumanDraftMutation();
            // Journaled before it is stored, as in saveRawDraftIfNeeded(), so a refused journal
            // write keeps the store as it was.
            if (!self->checkpointRawDraftLocally(false))
                co_return false;
            QCoro::Task<bool> storing = storeRawDraft(self, alive);
            if (!co_await std::move(storing))
                co_return false;
        }
        // A leave that began while the raw draft was stored is waiting for this save to finish. It
        // will save the structured draft itself, so the sequence stops here.
        if (kind == SaveKind::rawDraft || self->m_leaving)
            co_return true;
    }
    // The deletion is looked at again because the raw save may have waited. For the sequence a
    // deletion only skips this part; a structured save on its own answers false.
    bool structuredSaved = !deleting();
    const Fields& f = self->m_env.state.fields();
    if (structuredSaved && f.structuredEditDraft != f.structuredEditBaseline) {
        QCoro::Task<bool> storing = storeStructuredDraft(self, alive);
        structuredSaved = co_await std::move(storing);
        if (alive.expired())
            co_return false;
    }
    if (kind == SaveKind::structuredDraft)
        co_return structuredSaved;
    // The sequence ends with a checkpoint, whatever the AI draft's save gave.
    if (!self->m_leaving)
        (void)self->checkpointRawDraftLocally(false);
    co_return true;
}

// Carries out a leave: waits for the last save, goes through rounds of title, journal and store,
// then hands the record over and runs the action that follows. Each wait is followed by a test
// that the drafts still exist before their members are used.
QCoro::Task<> LongSessionWorkbenchDrafts::runLeave(
    LongSessionWorkbenchDrafts* self, std::weak_ptr<void> alive)
{
    // Dropping the action matters as much as lowering the flag: a kept one would run after some
    // later leave that was asked for without an action.
    const auto refused = [self] {
        self->m_leaving = false;
        self->m_afterLeave = {};
    };
    // A save under way ends first: two saves never write one session at
    // once. Saves asked from now on are the leave's.
    if (const std::optional<TaskHandle> saving = self->m_lastSave) {
        co_await saving->finished();
        if (alive.expired())
            co_return;
    }
    bool titleWasEdited = false;
    bool mustArchive = false;
    // Rounds until nothing was typed while the writes of the last one ran.
    do {
        // The title as typed is kept even when a write is refused.
        self->commitStructuredEditorMarkedTextIfNeeded();
        const bool titleEdited = co_await commitTitleEditAsync(self);
        if (alive.expired())
            co_return;
        // Added up over the rounds. A title edited in the first round must still count when a
        // second round, caused by more typing, finds no edit open.
        titleWasEdited = titleWasEdited || titleEdited;
        if (!co_await journalForLeave(self, alive)) {
            // False stands for a refused write and for drafts that are gone. Only in the first
            // case are there members left to reset.
            if (!alive.expired())
                refused();
            co_return;
        }
        self->commitEditorMarkedTextIfNeeded();
        self->commitStructuredEditorMarkedTextIfNeeded();
        // Taken before this round's saves bring the baselines level, and kept from earlier rounds,
        // so an edit stored in the first round still causes the archive after the last.
        mustArchive = mustArchive || self->hasEditToHandOver(titleWasEdited);
        if (!co_await saveForLeave(self, alive)) {
            if (!alive.expired())
                refused();
            co_return;
        }
    } while (!self->leaveIsSettled());
    self->m_leaving = false;
    // The action is moved out and the member cleared before the hand-over, so that the action may
    // ask for a new leave without its request being wiped. Clearing is explicit because a
    // moved-from std::function has an unspecified value.
    std::function<void()> then = std::move(self->m_afterLeave);
    self->m_afterLeave = {};
    // The action runs only when the hand-over answers true, and it comes last: it may destroy the
    // drafts, as nothing of them is used after it.
    if (self->handOverLeftRecord(mustArchive) && then)
        then();
}

} // namespace velmora
