#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include <QString>

#include <optional>

namespace velmora {

class Error;
class LongSessionOwnerKey;
struct LongSessionHistoryItem;
struct LongSessionStructureSlice;
enum class StructureUIPhase;

namespace LongSessionStructureService {
struct Outcome;
} // namespace LongSessionStructureService

// The clean-up's owner: it writes its slice of the session's state
// (LongSessionStructureSlice), the structured draft, its phase, status
// label, error, chunk progress and whether it started over a live session.
// It is told how a run goes and what happened to the transcript the draft
// was made from; each method makes every write the happening implies. Who
// tells it and who reads the slice: see docs/architecture.md, "The session's
// state and its owners".
//
// Thread rule: main thread only.
class LongSessionStructureState {
public:
    using Announcer = LongSessionSessionModel::Announcer;

    // Writes `slice` and announces through `changes`; built by the holder of
    // the owners' key alone.
    LongSessionStructureState(const LongSessionOwnerKey& key, LongSessionStructureSlice& slice, Announcer changes);
    LongSessionStructureState(const LongSessionStructureState&) = delete;
    LongSessionStructureState& operator=(const LongSessionStructureState&) = delete;

    // ---- A clean-up run ----
    // The screen refused an asked clean-up: `reason` is its error and label.
    void startRefused(const LongSessionMessage& reason);
    // An asked clean-up of `count` characters, at or below `threshold`, was skipped.
    void skippedAsTooShort(qint64 count, qint64 threshold);
    // The run could not start (no store, no provenance recorder).
    void startFailed(const LongSessionMessage& error);
    // A run started; `fromLiveSnapshot` when over an active live session.
    void runStarted(bool fromLiveSnapshot);
    // The draft streamed so far.
    void draftStreamed(const QString& text);
    // `current` chunks of `total` are done; its status line follows with
    // chunkProgressShown().
    void chunksDone(int current, int total);
    void chunkProgressShown(int current, int total);
    // cancel() stopped a running clean-up.
    void runStopped();
    // The run ended cancelled.
    void runCancelled();
    // The run's outcome was stored: its draft, phase, label and error.
    void outcomeStored(const LongSessionStructureService::Outcome& outcome, bool isAutomatic);
    // The run failed with `error` (an automatic one leaves no trace).
    void runFailed(const Error& error, bool isAutomatic, AppLanguage lang);

    // ---- What happened to the session the draft belongs to ----
    // A stored record was bound: its stored draft, and its label (the
    // stored status, or that the draft misses an edit of the transcript).
    void recordBound(const LongSessionHistoryItem& item);
    // The transcript was replaced by an edit: the draft made from it goes.
    void transcriptEdited();
    // An edit of the draft was refused: its session is not yet saved.
    void draftEditRefusedUnsaved();
    // An edit of the draft failed to save, or was saved as `text`.
    void draftEditSaveFailed();
    void draftEditSaved(const QString& text);
    // A continuation was committed over a stored draft that misses it.
    void continuationCommittedOverStaleDraft();
    // A continuation appended text: a draft on screen misses it.
    void continuationAddedText();
    // The session on screen was forgotten: no draft, an idle phase, no label
    // and no error.
    void sessionForgotten();

private:
    void assignPhase(StructureUIPhase phase);
    void assignLabel(LongSessionMessage label);
    void assignText(QString text);
    void assignError(std::optional<LongSessionMessage> error);
    // No draft, an idle phase, no label and no error.
    void dropDraft();

    LongSessionStructureSlice& m_slice;
    Announcer m_changes;
};

} // namespace velmora
