#pragma once

#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include <QString>

namespace velmora {

class LongSessionOwnerKey;
struct LongSessionFileImportSlice;

// The file import's owner: it writes its slice of the session's state
// (LongSessionFileImportSlice), the file staged for the import confirmation
// and its shown name, the name of the file being transcribed, its status
// line, its slice counts and the passing notice under them. It is told how
// an import goes and what happened to the session on screen; each method
// makes every write of these items the happening implies. Who tells it and
// who reads the slice: see docs/architecture.md, "The session's state and
// its owners".
//
// Thread rule: main thread only.
class LongSessionFileImportState {
public:
    using Announcer = LongSessionSessionModel::Announcer;

    // Writes `slice` and announces through `changes`; built by the holder of
    // the owners' key alone.
    LongSessionFileImportState(const LongSessionOwnerKey& key, LongSessionFileImportSlice& slice, Announcer changes);
    LongSessionFileImportState(const LongSessionFileImportState&) = delete;
    LongSessionFileImportState& operator=(const LongSessionFileImportState&) = delete;

    // ---- The staged file ----
    // `path` is staged: it and its file name are shown, also as the file's name.
    void importStaged(const QString& path);
    // The staged file is gone: refused, taken up by its import, dismissed,
    // or put away for a new note.
    void stagedImportDropped();

    // ---- An import ----
    // The transcription of `fileName` starts: the audio is being prepared.
    void transcriptionStarting(const QString& fileName);
    // `done` slices of `total` are done, with the status line saying so.
    void slicesProgressed(int done, int total);
    // A slice starts: the notice of the one before goes.
    void sliceStarted();
    // A slice is tried again; `notice` says why.
    void sliceRetried(const LongSessionMessage& notice);
    // The transcription ended with `done` slices of `total`; its status
    // follows with transcriptionEnded(), and the notice goes with
    // transcriptionFinalized().
    void transcriptionCounted(int done, int total);
    void transcriptionEnded(const LongSessionMessage& status);
    void transcriptionFinalized();
    // The cancel of a running transcription was asked; `status` says what is kept.
    void cancelAsked(const LongSessionMessage& status);
    // The audio's preparation was cancelled (`status` says so) or failed
    // (the status line goes; the error line says why).
    void preparationCancelled(const LongSessionMessage& status);
    void preparationFailed();

    // ---- The session on screen ----
    // A stored record was shown; `status` is its file status line, empty
    // unless a file import of it stopped short.
    void recordShown(const LongSessionMessage& status);
    // A session without text was put away: a cancelled import says so, a
    // failed one says nothing.
    void emptyImportDiscarded(bool cancelled);
    // The session was let go (discarded, or a new note in its place): no
    // file, no status, no counts.
    void sessionCleared();
    // The session on screen was forgotten (another takes its place, or it
    // left the screen): its passing notice goes.
    void sessionForgotten();

private:
    void assignStatus(LongSessionMessage status);
    void assignNotice(std::optional<LongSessionMessage> notice);
    void assignCounts(int done, int total);

    LongSessionFileImportSlice& m_slice;
    Announcer m_changes;
};

} // namespace velmora
