#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmissionBoundary.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmissionContext.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"
#include "VelmoraTrovik/workbench/LongSessionRawDraftCheckpoint.h"
#include "VelmoraTrovik/workbench/LongSessionRawDraftProjection.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class LongRecordSubmitter;
class LongSessionCommands;
class LongSessionViewModel;
class LongSessionWorkbenchState;
class VelmoraFormattedTextBridge;

namespace LongSessionRecordArchive {
struct RecordsRootSources;
}

// The two editable texts of the open record and their way into the records
// library. The raw transcript and the AI draft are edited as drafts next to
// the text they were loaded from; they follow the session bound to the
// screen, an edited raw draft is journaled in the record submitter as a
// local checkpoint (so it survives a crash), and leaving the record saves
// both through the coordinator and hands the record's content to the
// submitter. While the user holds an edited raw draft, store updates do not
// replace it and automatic hand-offs wait.
//
// Its state is the workbench's (the draft fields of LongSessionWorkbenchState);
// failures go to the raw pane's error line (the view model's rawEditError).
// Main thread only; everything in the environment outlives it.
class LongSessionWorkbenchDrafts final {
public:
    struct Environment {
        LongSessionWorkbenchState& state;
        const LongSessionViewModel& screen;
        LongSessionCommands& commands;
        LongRecordSubmitter& submitter;
        const LongSessionRecordArchive::RecordsRootSources& roots;
        AppSettings& settings;
        // The editors' links; their open compositions are committed before a
        // save or a leave.
        VelmoraFormattedTextBridge& rawBridge;
        VelmoraFormattedTextBridge& structuredBridge;
        LanguageProvider language;
        std::function<WorkbenchPage()> page {};
        // The title shown for the open record.
        std::function<QString()> displaySessionTitle {};
        // The transcript the record's actions use (the draft while the editor
        // shows it, else the session's text).
        std::function<QString()> currentRawForActions {};
        // Ends a title edit in progress; none: nothing to end.
        std::function<void()> commitSessionTitleEdit {};
        // The system's preferred languages; none: the recognition policy's.
        std::function<QStringList()> preferredLanguages {};
        // Ends a title edit in progress with its file work off this thread,
        // resuming once the title is stored; none: nothing to end.
        std::function<QCoro::Task<>()> commitSessionTitleEditAsync {};
    };

    explicit LongSessionWorkbenchDrafts(Environment environment);

    // Whether two draft directories name the same record (none only equals
    // none). A draft is only ever taken for the record it was loaded for.
    static bool isSameRecord(const std::optional<QString>& a, const std::optional<QString>& b);

    // Loads the raw draft for the session in `directory` (none: the bound
    // store's): a journaled draft for it is adopted and owned at once.
    void synchronizeRawDraft(const QString& text, const std::optional<QString>& directory);
    // The bound session's transcript moved on (a turn, its end): an untouched
    // draft loaded for it takes the text, with no file read here. The journal
    // holds no draft of it the window does not know: only the window's own
    // checkpoints write one. A finished session's record may have been
    // written since the load, so its record baseline is read again on a
    // worker and taken when it comes back, if the same untouched draft is
    // still loaded. A draft of another session, or one the person owns, is
    // loaded as synchronizeRawDraft() does.
    void followTranscript(const QString& text);
    // The bound session went live: it holds the record baseline it has, so
    // a read started before, while it was finished, is not taken when it
    // comes back.
    void holdRecordBaselineWhileLive();
    // The last read of a record baseline started by followTranscript(); none
    // before the first (tests look at it).
    const std::optional<TaskHandle>& recordBaselineRead() const { return m_baselineReadTask; }
    // Whether the session's record state ("record-archive.json") was not
    // found, or not read, when its draft was last loaded: it has no record
    // yet, as far as the window knows.
    bool loadedWithoutRecord(const QString& directory) const;
    void synchronizeStructuredDraft(const QString& text, const std::optional<QString>& directory);
    // The user changed the raw draft: the editor owns it and the submitter
    // holds the session's record for it.
    void markHumanDraftMutation();
    // Journals an edited raw draft unless it is unchanged since the last
    // checkpoint written; false only when one was needed and failed.
    bool checkpointRawDraftLocally(bool commitMarkedText);
    // The draft handed over from `directory` met another program's save of
    // the same part, which the file kept: the editor owns the draft again,
    // with the record baseline it was handed over with, and journals it. A
    // reload then ends on it, and its next hand-over meets the other
    // program's version again instead of writing over it. A transcript the
    // leave did not hand over as the editor's, untouched since, stays as it
    // is.
    void keepDraftMetByAnOutsideSave(const QString& directory);
    // Saves an edited draft through the coordinator, the store's part
    // inline after the edits already asked of the store's writer; true when
    // nothing was left to save. The quit's leave only: it cannot wait.
    bool saveRawDraftIfNeeded(bool commitMarkedText);
    bool saveStructuredDraftIfNeeded(bool commitMarkedText);
    // What an action saves before it acts: the raw draft, or the raw draft
    // and then the AI draft.
    enum class BeforeAction { rawDraft, bothDrafts };
    // The save an action makes first (copy, clean-up, continue, the
    // insights' and the history's actions, a title edit): the open
    // compositions are taken now (unless `commitMarkedText` is false), the
    // edited drafts `saves` names are saved
    // as saveRawDraftAsync() and saveStructuredDraftAsync() do, their
    // store's part as jobs on the store's writer behind the jobs asked
    // before, and `action` runs once they are saved, while the drafts live.
    // With nothing edited `action` runs at once. A refused or failed save
    // (its message shown), or a deletion under way, runs nothing.
    void saveThen(BeforeAction saves, std::function<void()> action, bool commitMarkedText = true);
    // The same saves with the store's part as jobs on the store's writer:
    // the raw draft is checkpointed here first, as it is above, and an edit
    // typed while the store writes stays the person's, for the next save.
    // One save at a time: a save asked while another runs waits for it; a
    // save asked while a leave runs is the leave's (true at once). A save
    // that comes back for a draft no longer loaded, or whose baseline a save
    // made inline meanwhile moved, moves no baseline.
    QCoro::Task<bool> saveRawDraftAsync(bool commitMarkedText);
    QCoro::Task<bool> saveStructuredDraftAsync(bool commitMarkedText);
    // The save sequence of the minute's autosave, a focus loss and the view
    // going away: the raw draft, then (only when that was saved) the AI
    // draft and a checkpoint, as the two saves above do.
    QCoro::Task<> saveSequenceAsync();
    // The last save asked through the three above; none before the first
    // (tests wait on it).
    const std::optional<TaskHandle>& lastSave() const { return m_lastSave; }
    // Hands the bound session's content to the submitter when it is ready;
    // false only when a ready session failed, or while a deletion runs.
    bool archiveCurrentSessionIfReady(LongRecordSubmissionBoundary boundary);
    // Saves, drops an empty note and hands over what was edited; whether
    // leaving may go on. The leave's last step: an edited draft not yet
    // journaled is journaled here, on this thread.
    bool persistCurrentSessionBeforeLeaving();
    // Leaves the open record with no file work on this thread: an edited
    // draft is journaled on the submitter's queue, and once that came back
    // the title, the drafts and an empty note's removal are saved on the
    // store's writer and the record is handed over, as
    // persistCurrentSessionBeforeLeaving() does. What is typed meanwhile is
    // journaled and saved in another round. `then` runs when the leave
    // succeeded, never after a refusal or a failed save: the person stays
    // on the record with the message shown. A leave asked while one waits
    // joins it: the last `then` given is the one run (a leave without one
    // keeps the earlier one).
    void leave(std::function<void()> then = {});
    // Whether a leave waits for its writes.
    bool isLeaving() const { return m_leaving; }
    // The leave at a quit: the same steps, waiting here for the journal
    // write on the submitter's queue, so that the quit's flush that follows
    // finds the session handed over. Whether it succeeded.
    bool leaveForQuit();

    // The two ways out of the file of the open record turning the person's
    // words down (another program changed the same part; the state's
    // refusingFileVersion holds what the file has): the file's title and
    // transcript taken into the record, the person's words kept first in a
    // recovery copy whose folder is then said; or the person's title and
    // words saved first as a new record beside it, listed on home, and the
    // file's version taken then. The record is handed over as a leave does
    // (the person stays on it), and the refusal is over once it is written;
    // the next edit saves as any other. A step that fails says so and leaves
    // the person's words in the editor.
    void takeRecordFileVersion();
    void saveRefusedWordsAsCopy();

    // The open compositions of the two editors become part of the drafts.
    void commitEditorMarkedTextIfNeeded();
    void commitStructuredEditorMarkedTextIfNeeded();

    LongSessionRawDraftProjection& rawDraftProjection() { return m_projection; }
    LongSessionRawDraftCheckpoint& rawDraftCheckpoint() { return m_checkpoint; }

private:
    // The directory argument, else the bound store's.
    std::optional<QString> resolvedDirectory(const std::optional<QString>& directory) const;
    void showRefusal();
    std::optional<LongRecordSubmissionContext> capturedContext() const;
    // The folder of a raw draft that may need a checkpoint: the person's,
    // naming its session, while no deletion runs.
    std::optional<QString> journalableDraftDirectory() const;
    // The checkpoint still to write with the session folder's identity
    // `identity`: none when the draft needs none or is already journaled
    // as it stands.
    std::optional<LongSessionRawDraftCheckpoint::Signature> unjournaledDraft(
        const std::optional<QString>& identity) const;
    // The same, the identity read here.
    std::optional<LongSessionRawDraftCheckpoint::Signature> unjournaledDraftNow() const;
    // Puts the editor's composition in the raw draft; an edited one becomes
    // the person's.
    void prepareLeaveCheckpoint();
    // The checkpoint the leave has to write, if any, with the identity read
    // here.
    std::optional<LongSessionRawDraftCheckpoint::Signature> leaveCheckpoint();
    // Reads the record baseline of the session in `directory` on a worker
    // and takes it if the same untouched draft is still loaded then.
    void readRecordBaselineAgain(const QString& directory);
    // Ends a title edit in progress; whether there was one.
    bool commitTitleEdit();
    // Whether the leave has an edit to hand over.
    bool hasEditToHandOver(bool titleWasEdited) const;
    // The leave once the editors' compositions are in the drafts; a title
    // edit ended before still counts as an edit to hand over.
    bool finishLeave(bool titleWasEdited);
    // The hand-over that ends a leave whose drafts are saved.
    bool handOverLeftRecord(bool mustArchive);
    // Static: after each write it awaits, `alive` says whether the drafts
    // are still there.
    static QCoro::Task<> runLeave(LongSessionWorkbenchDrafts* self, std::weak_ptr<void> alive);
    // Ends a title edit in progress off this thread; whether there was one.
    static QCoro::Task<bool> commitTitleEditAsync(LongSessionWorkbenchDrafts* self);
    // Journals the draft until it is journaled as it stands; false when a
    // write was refused (the refusal shown) or the drafts went.
    static QCoro::Task<bool> journalForLeave(LongSessionWorkbenchDrafts* self, std::weak_ptr<void> alive);
    // Saves the edited drafts and removes an empty note on the store's
    // writer; false when a save failed (its message shown) or the drafts
    // went.
    static QCoro::Task<bool> saveForLeave(LongSessionWorkbenchDrafts* self, std::weak_ptr<void> alive);
    // Both ways out of a refusal of the person's words: the words kept (in
    // a new record with `asCopy`, else in a recovery copy), then the file's
    // version taken.
    static QCoro::Task<> resolveRefusal(
        LongSessionWorkbenchDrafts* self, std::weak_ptr<void> alive, bool asCopy);
    // Nothing typed since the leave's last saves.
    bool leaveIsSettled() const;
    // The store's part of a raw or an AI-draft save: the draft as it stands
    // is stored on the store's writer and becomes its baseline once stored,
    // unless another record's draft was loaded or the baseline moved
    // meanwhile. False when the save failed (its message shown), was
    // overtaken by a save made inline, or the drafts went.
    static QCoro::Task<bool> storeRawDraft(LongSessionWorkbenchDrafts* self, std::weak_ptr<void> alive);
    static QCoro::Task<bool> storeStructuredDraft(LongSessionWorkbenchDrafts* self, std::weak_ptr<void> alive);
    // What to save of the drafts, in the order of the save sequence.
    enum class SaveKind { rawDraft, structuredDraft, sequence };
    // The save asked, once the saves asked before it have ended.
    static QCoro::Task<bool> runSave(
        LongSessionWorkbenchDrafts* self, std::weak_ptr<void> alive, SaveKind kind, bool commitMarkedText);
    static QCoro::Task<> saveThenAsync(LongSessionWorkbenchDrafts* self, std::weak_ptr<void> alive,
        BeforeAction saves, std::function<void()> action);
    // The save itself, once it has its turn.
    static QCoro::Task<bool> saveInTurn(LongSessionWorkbenchDrafts* self, std::weak_ptr<void> alive, SaveKind kind);

    Environment m_env;
    LongSessionRawDraftProjection m_projection;
    LongSessionRawDraftCheckpoint m_checkpoint;
    // The session whose record state the last load read, and whether it
    // was there.
    struct LoadedRecord {
        QString directory;
        bool hasState = false;
    };
    std::optional<LoadedRecord> m_loadedRecord;
    // The record baseline of the last draft a leave handed over as the
    // editor's, and its session folder (standardized); none when the last
    // leave handed over no draft of the editor's.
    struct HandedBaseline {
        QString directory;
        std::optional<LongSessionRecordArchive::EditingBaseline> baseline;
    };
    std::optional<HandedBaseline> m_handedBaseline;
    // Counts the loads and the reads of a record baseline: a read that comes
    // back after a later one was started is dropped.
    quint64 m_baselineReads = 0;
    std::optional<TaskHandle> m_baselineReadTask;
    bool m_leaving = false;
    // The last save asked outside a leave: the next waits for it.
    std::optional<TaskHandle> m_lastSave;
    std::function<void()> m_afterLeave;
    // Set once text is typed while a leave removes the empty note it left;
    // none while no removal runs.
    std::shared_ptr<std::atomic<bool>> m_keysTypedDuringNoteRemoval;
    // Goes with the drafts: a leave whose journal write comes back later
    // does nothing then.
    std::shared_ptr<void> m_alive = std::make_shared<char>();
};

} // namespace velmora
