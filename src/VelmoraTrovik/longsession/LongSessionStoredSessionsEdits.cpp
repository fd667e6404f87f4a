// Saving the user's edits of the bound session's transcript: the raw
// transcript and the AI draft made the transcript. A changed transcript ends
// the structure and insight work made from the old one; the user's own raw
// edit also teaches the learned corrections what was changed
// (LongSessionStoredSessionsLearning.cpp). The AI draft's own saves are in
// LongSessionStoredSessionsStructuredEdits.cpp.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionStoredSessions.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/concurrency/LifetimeGuard.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionStructureState.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSupport.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QDir>

namespace velmora {

namespace {

using Store = LongSessionTranscriptStore;
using Manifest = LongSessionTranscriptStore::Manifest;

// The transcript the session presents now; none when it cannot be read, is
// not UTF-8 or is blank.
std::optional<QString> presentedRawText(const QString& directory)
{
    // Both readers, rawBeforeEdit and writeRawEdit, come through here, so the text compared before
    // an edit and the text shown after a failed one are picked by the same rule.
    const Result<QString> text = longsession_store::readUtf8File(Store::preferredRawURL(directory));
    // The three cases share one answer: beginRawEdit then counts any text as a change, and
    // finishRawEdit has nothing to teach the learned corrections from.
    if (!text || TextTrimming::isBlank(*text))
        return std::nullopt;
    // The text is returned untrimmed, so an edit that only adds a trailing newline still differs
    // from it and counts as a change.
    return *text;
}

} // namespace

// Settled before the write and handed to finishRawEdit after it. In the async path the selected
// purpose could change while the writer works, so it is kept here by value.
struct LongSessionStoredSessions::RawEditStart {
    bool changed = false;
    std::optional<LongSessionPromptPurpose> keptPurpose {};
};

// What the store's part of a raw edit left: the saved manifest, else
// whether the half-done edit hid the derived output, and what the folder
// presents then.
struct LongSessionStoredSessions::RawEditWrite {
    Result<Manifest> saved;
    bool hidden = false;
    // Filled only when hidden is true. After a plain failure both optionals stay empty and the
    // screen keeps what it shows.
    std::optional<LongSessionInsightState> insights {};
    std::optional<QString> presented {};
};

namespace {

// The transcript before the edit. The load only for its repairs, so that
// the change test reads a settled folder.
std::optional<QString> rawBeforeEdit(const Store& store)
{
    (void)store.load();
    return presentedRawText(store.directory());
}

} // namespace

bool LongSessionStoredSessions::stillBound(const LongSessionTranscriptStore& store) const
{
    // The callers hold a copy of the store that was bound when the edit began, so the plain
    // directory strings can be compared. With no store bound any more the answer is false.
    return m_binding.transcriptStore() && m_binding.transcriptStore()->directory() == store.directory();
}

// The caller names the session its text belongs to, so an edit typed into one session is not saved
// into another bound since. A missing expected directory counts as no match.
bool LongSessionStoredSessions::isBoundDirectory(const std::optional<QString>& expectedDirectory) const
{
    return m_binding.transcriptStore() && expectedDirectory
        && CanonicalPath::resolved(*expectedDirectory)
        == CanonicalPath::resolved(m_binding.transcriptStore()->directory());
}

// Uses no member of the object: commitRawEditAsync runs it on the store's writer from a lambda
// that does not capture this. Screen state belongs in finishRawEdit.
LongSessionStoredSessions::RawEditWrite LongSessionStoredSessions::writeRawEdit(
    const Store& store, const RawEditPersist& persist, const QDateTime& editedAt)
{
    RawEditWrite written { persist(store, editedAt) };
    // A failed save alone changes nothing further. Only when the store says its derived output
    // must be hidden is the folder read again for the screen.
    if (!written.saved && store.sourceBoundDerivedOutputMustBeHidden()) {
        written.hidden = true;
        const Result<Manifest> manifest = store.load();
        // A manifest that cannot be loaded leaves no insights to show, the same as a manifest that
        // has none.
        written.insights = manifest ? manifest->insights : std::nullopt;
        (void)store.load();
        written.presented = presentedRawText(store.directory());
    }
    return written;
}

bool LongSessionStoredSessions::saveRawEdits(
    const QString& text, const std::optional<QString>& expectedDirectory)
{
    const RawEditPersist persist = [text](const Store& store, const QDateTime& editedAt) {
        return store.commitEditedRaw(text, editedAt, false);
    };
    return commitRawEdit(text, expectedDirectory, true, persist);
}

QCoro::Task<bool> LongSessionStoredSessions::promoteStructuredToRawAsync(
    QString text, std::optional<QString> expectedDirectory)
{
    // These refusals are silent, unlike the message refusesRawEdit gives. The blank test stands
    // only in this path, where the draft would replace the whole transcript; saveRawEdits has none
    // of its own.
    if (m_sessionModel.isLiveActive() || m_sessionModel.isOpeningHistoricalSession()
        || m_sessionModel.structurePhase() == StructureUIPhase::running || TextTrimming::isBlank(text))
        co_return false;
    // Copies the text into the lambda; the same string is moved into commitRawEditAsync just
    // below, so this must come first.
    RawEditPersist persist = [text](const Store& store, const QDateTime& editedAt) {
        return store.promoteStructuredToRaw(text, editedAt);
    };
    QCoro::Task<bool> committing
        = commitRawEditAsync(std::move(text), std::move(expectedDirectory), false, std::move(persist));
    co_return co_await std::move(committing);
}

bool LongSessionStoredSessions::refusesRawEdit(const std::optional<QString>& expectedDirectory)
{
    // Tested before the other reasons so that a session being deleted is refused without an error
    // message.
    if (m_sessionModel.isDeletingSession())
        return true;
    if (m_sessionModel.isLiveActive() || !m_sessionModel.rawEditingAllowed()
        || !isBoundDirectory(expectedDirectory)) {
        m_transcript.editRefused(LongSessionMessage::of<&LongSessionL10n::transcriptNotYetSavable>());
        return true;
    }
    return false;
}

// Runs after the old text is read and before the new one is written, in both the inline and the
// async path. With "a" stored, saving "a" gives changed = false; with no readable old text, any
// text gives true.
LongSessionStoredSessions::RawEditStart LongSessionStoredSessions::beginRawEdit(
    const QString& directory, const std::optional<QString>& previous, const QString& text)
{
    RawEditStart start { !previous || *previous != text };
    // Read before the signal below, so nothing its receivers do can alter the purpose that is
    // kept. Otherwise the field stays empty and no purpose is assigned again.
    if (m_sessionModel.isManualNote() || m_sessionModel.insightPromptPurposeSelectedByUser())
        start.keptPurpose = m_context.effectiveInsightPromptPurpose();
    Q_EMIT transcriptEditBegun(directory, start.changed);
    return start;
}

// Brings the screen in line with the disk. There are three outcomes: saved; failed with the
// derived output hidden; failed with nothing else changed. The last two both end in the refusal
// message and false.
bool LongSessionStoredSessions::finishRawEdit(const QString& text, const QString& directory,
    const std::optional<QString>& previous, const RawEditStart& start, const RawEditWrite& written,
    bool recordCorrections)
{
    // Called after storedInsightsShown in both branches, so the kept purpose is assigned on top of
    // the insights just shown.
    const auto restartInsightBookkeeping = [this, &start] {
        if (start.keptPurpose)
            m_insightsState.purposeAssigned(*start.keptPurpose);
        Q_EMIT editedTranscriptAccepted();
    };
    if (written.saved) {
        m_transcript.textTaken(text);
        // Saving the same text again leaves structure and insights alone; only the text, the error
        // and the history list are brought up to date.
        if (start.changed) {
            m_structure.transcriptEdited();
            m_insightsState.storedInsightsShown(
                written.saved->insights, text, written.saved->insightsSourceStale == true);
            restartInsightBookkeeping();
        }
        m_transcript.editErrorCleared();
        m_historyPaging.reloadAsked();
        // Learning needs an old text to compare with and a real change. Promoting the AI draft
        // passes recordCorrections as false, so its wording is not taken for the user's own
        // corrections.
        if (recordCorrections && start.changed && written.saved->isManualNote != true && previous)
            recordLearnedCorrections(*previous, text, directory);
        return true;
    }
    if (written.hidden) {
        // The half-done edit already hid the derived output on disk; the
        // screen shows what the folder presents now.
        m_structure.transcriptEdited();
        m_insightsState.storedInsightsShown(written.insights, text, true);
        restartInsightBookkeeping();
        // This may differ from the text the user tried to save. With nothing readable in the
        // folder, the transcript on screen stays as it is.
        if (written.presented)
            m_transcript.textTaken(*written.presented);
        m_historyPaging.reloadAsked();
    }
    m_transcript.editRefused(LongSessionMessage::of<&LongSessionL10n::transcriptSaveFailed>());
    return false;
}

void LongSessionStoredSessions::waitForEditsOnWriterForQuit()
{
    // The count covers an async edit from before its read is queued until it resumes after its
    // write, so an idle writer is not drained for nothing.
    if (m_editsOnWriter > 0)
        m_storeWriter.drain();
}

bool LongSessionStoredSessions::commitRawEdit(const QString& text,
    const std::optional<QString>& expectedDirectory, bool recordCorrections, const RawEditPersist& persist)
{
    if (refusesRawEdit(expectedDirectory))
        return false;
    // Raised before the drain, so an async edit sees itself overtaken whenever it resumes. One
    // that took number 4 finds 5: before its write it stops, after its write it leaves the screen
    // alone.
    ++m_rawEditsAsked;
    waitForEditsOnWriterForQuit();
    // A store is bound here, because isBoundDirectory inside refusesRawEdit has required one. The
    // copy keeps pointing at this session even if a signal receiver binds another.
    const Store store = *m_binding.transcriptStore();
    // Read after the drain, so the comparison sees what an async edit has just written.
    const std::optional<QString> previous = rawBeforeEdit(store);
    const RawEditStart start = beginRawEdit(store.directory(), previous, text);
    const RawEditWrite written = writeRawEdit(store, persist, m_clock.wallNow());
    return finishRawEdit(text, store.directory(), previous, start, written, recordCorrections);
}

QCoro::Task<bool> LongSessionStoredSessions::saveRawEditsAsync(
    QString text, std::optional<QString> expectedDirectory)
{
    RawEditPersist persist = [text](const Store& edited, const QDateTime& editedAt) {
        return edited.commitEditedRaw(text, editedAt, false);
    };
    QCoro::Task<bool> committing
        = commitRawEditAsync(std::move(text), std::move(expectedDirectory), true, std::move(persist));
    co_return co_await std::move(committing);
}

QCoro::Task<bool> LongSessionStoredSessions::commitRawEditAsync(
    QString text, std::optional<QString> expectedDirectory, bool recordCorrections, RawEditPersist persist)
{
    if (refusesRawEdit(expectedDirectory))
        co_return false;
    // The object may be destroyed during either wait. After each one the guard is tested before
    // any member is touched, the count on the writer included.
    const LifetimeGuard<LongSessionStoredSessions> guard(this);
    const Store store = *m_binding.transcriptStore();
    // A later edit saved inline while this one was on the writer overtakes
    // it: its transcript is the one stored and shown.
    const quint64 asked = ++m_rawEditsAsked;
    const auto overtaken = [this, asked] { return m_rawEditsAsked != asked; };
    auto readPrevious = [store] { return rawBeforeEdit(store); };
    ++m_editsOnWriter;
    const std::optional<QString> previous = co_await m_storeWriter.run(std::move(readPrevious));
    if (!guard)
        co_return false;
    if (!stillBound(store) || overtaken()) {
        // Each exit with the object still alive lowers the count once; a missed one would make
        // later inline saves drain the writer every time.
        --m_editsOnWriter;
        co_return false;
    }
    const RawEditStart start = beginRawEdit(store.directory(), previous, text);
    // The edit time is taken here, before queueing, so a busy writer does not shift it.
    auto write = [store, persist = std::move(persist), editedAt = m_clock.wallNow()] {
        return writeRawEdit(store, persist, editedAt);
    };
    const RawEditWrite written = co_await m_storeWriter.run(std::move(write));
    if (!guard)
        co_return false;
    --m_editsOnWriter;
    // The write has already run, so the answer tells whether it reached the store, while the
    // screen and the learned corrections are left to whoever took over.
    if (!stillBound(store) || overtaken())
        co_return written.saved.has_value();
    co_return finishRawEdit(text, store.directory(), previous, start, written, recordCorrections);
}

} // namespace velmora
