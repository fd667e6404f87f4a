#pragma once

#include "VelmoraTrovik/longsession/LongSessionBoundSessionView.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

class LongSessionOwnerKey;
struct LongSessionBindingSlice;
struct LongSessionLiveRevisionSeam;
struct LongSessionNewLiveDirectory;
struct LongSessionRevisionGlossarySnapshot;
struct LongSessionRevisionState;

// Which session's store the roads work on, under which generation, the
// continuation a live recording appends to it, how it is revised and the
// folder a live start made for it; and what the screen shows of the session
// bound: its capture status (mode, origin, folder, whether one is bound, the
// error and status lines, the recognition language and engine), its shown
// time and the open record (an open or a deletion under way, the folder a
// stopped import resumes from, whether the records root is missing, the
// history's error), with the asks to the window that go with them. All of it
// stands in its slice of the session's state (LongSessionBindingSlice); each
// of its writes is named for what happened and goes inside the caller's
// ChangeBatch, when there is one. Who is given it and who reads what: see
// docs/architecture.md, "The session's state and its owners".
//
// Thread rule: main thread only.
class LongSessionSessionBinding final : public LongSessionBoundSessionView {
public:
    using Destination = LongSessionSessionModel::Destination;
    using SessionOrigin = LongSessionSessionOrigin;
    using Announcer = LongSessionSessionModel::Announcer;

    // Writes `slice` and announces through `changes`; built by the holder of
    // the owners' key alone.
    LongSessionSessionBinding(const LongSessionOwnerKey& key, LongSessionBindingSlice& slice, Announcer changes);
    ~LongSessionSessionBinding() override = default;
    LongSessionSessionBinding(const LongSessionSessionBinding&) = delete;
    LongSessionSessionBinding& operator=(const LongSessionSessionBinding&) = delete;

    const std::optional<LongSessionTranscriptStore>& transcriptStore() const override;
    QUuid boundSessionGeneration() const override;
    bool isContinuationRecording() const override;
    const std::optional<LongSessionContinuationContext>& continuation() const override;
    const QString& continuationAppendedText() const override;

    // ---- The session the roads work on ----
    // Another session is taken up, or the one shown is let go or discarded:
    // whatever was started before is stale from now on. Returns the new
    // generation.
    QUuid earlierWorkSuperseded();
    // The roads work on `store` from now on.
    void sessionStoreChosen(LongSessionTranscriptStore store);
    // The roads work on no store any more.
    void sessionStoreLetGo();

    // A live recording began to append to the bound session from `context` on.
    void continuationBegan(LongSessionContinuationContext context);
    // The continuation ended (saved, failed or discarded), and what it
    // appended with it.
    void continuationEnded();
    // A recognised piece was appended to the continuation; returns the whole
    // appended text.
    const QString& continuationPieceHeard(const QString& piece);

    // ---- How the bound session is revised ----
    const LongSessionRevisionState& revision() const;
    // The session is revised with `glossary`, the one frozen for it.
    void glossaryFrozen(const LongSessionRevisionGlossarySnapshot& glossary);
    // The frozen glossary is not the one the current policy builds: the
    // session is not revised, the glossary is the empty one.
    void revisionTurnedOff();
    // The glossary could not be frozen: the session is not revised, and what
    // follows is heard after nothing.
    void glossaryNotFrozen();
    // Another session is bound, or none: nothing of how the last one was
    // revised is kept.
    void revisionStartedOver();
    // A live piece was published: the live text goes on with it, joined as a
    // published piece is (only the tail that continuity reads is kept), and
    // the next segment of the same capture that overlaps `seam` is revised
    // against it; none revises the next one against nothing.
    void livePiecePublished(const QString& piece, std::optional<LongSessionLiveRevisionSeam> seam);
    // The next segment is revised against nothing (a segment that was not
    // published, a resumed file run).
    void seamClosed();
    // The segments a crash cut off are recognised again: what follows is
    // heard after nothing and revised against nothing.
    void liveTextCutOff();

    // ---- A live start's new folder ----
    const LongSessionNewLiveDirectory& newLiveDirectory() const;
    // `directory` names the folder made, once paths are cleaned.
    bool madeNewLiveDirectory(const QString& directory) const;
    // The live start made `directory` for the session it binds, and claimed
    // it for its clean-up.
    void newLiveDirectoryMade(const QString& directory);
    void newLiveDirectoryClaimed(ExecuteSafetyGate::WorkDirectory cleanup);
    // The session bound has no folder of its own any more.
    void newLiveDirectoryForgotten();

    // ---- Capture status ----
    // The screen shows the session in `directory` as bound, from `origin`
    // (none keeps the origin shown).
    void sessionShownBound(const QString& directory, std::optional<SessionOrigin> origin);
    // The session shown is let go: nothing bound, no folder, no origin.
    void sessionLetGo();
    // A past session from `origin` is shown: its origin, and the mode that
    // goes with it.
    void storedSessionShown(SessionOrigin origin);
    // A file run's session is let go; the origin shown stays.
    void fileSessionLetGo();
    // The screen switched to `mode`.
    void modeSwitched(LongSessionMode mode);
    // Something failed or was refused: the error line says `message`; none
    // clears it.
    void errorReported(std::optional<LongSessionMessage> message);
    // The error line is cleared.
    void errorCleared() { errorReported(std::nullopt); }
    // The phase or the error changed: the status line follows them.
    void statusChanged();
    // The user picked the recognition language `raw`, which is also stored.
    void recognitionLanguageChosen(QString raw);
    // An engine became ready and is chosen for long sessions (stored in the
    // settings); the error line is cleared and the status line follows. None
    // stores nothing.
    void engineChosen(std::optional<LongSessionEngine> engine);

    // ---- Shown time ----
    // The recorded time shown is `seconds`.
    void elapsedMeasured(double seconds);
    // A continuation records on after `baseSeconds` of the session.
    void continuationTimeBegan(double baseSeconds);
    // The time shown is the whole session's again.
    void continuationTimeDropped();
    // A continuation was saved: the session measures `totalSeconds`, and a
    // further continuation counts from the start.
    void continuationTimeSaved(double totalSeconds);

    // ---- The open record ----
    // An open of a past record begins or ends.
    void openBegan();
    void openEnded();
    // A past record was opened in the workbench.
    void storedSessionOpened();
    // A deletion begins or ends.
    void deletionBegan();
    void deletionEnded();
    // `directory` (or none) is the folder a stopped session resumes from;
    // its source audio is looked for again.
    void resumableSessionFound(std::optional<QString> directory);
    // The source audio of the resumable folder is looked for again.
    void sourceAudioLookedForAgain();
    // The records root was checked: missing while sessions track records.
    void recordsRootChecked(bool unavailable);
    // The history's action failed with `message`; none clears its error.
    void historyErrorReported(std::optional<LongSessionMessage> message);
    void historyErrorCleared() { historyErrorReported(std::nullopt); }

    // ---- The asks to the window ----
    void askHistoryList(bool shown);
    void askNavigation(Destination destination);
    void announceSessionLeftScreen();

private:
    LongSessionBindingSlice& m_slice;
    Announcer m_changes;
};

} // namespace velmora
