#pragma once

#include "VelmoraTrovik/longsession/LongSessionBoundSessionView.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

// Which session's store the roads work on, under which generation, and the
// continuation a live recording appends to it; and what the screen shows of
// the session bound: its capture status (mode, origin, folder, whether one is
// bound, the error and status lines, the recognition language and engine),
// its shown time and the open record (an open or a deletion under way, the
// folder a stopped import resumes from, whether the records root is
// missing, the history's error), with the asks to the window that go with
// them. The coordinator holds the one instance and gives it to each road
// that binds a session (a live start, an open, a new note, a file import, a
// resume) or lets it go (a deletion, a discard, a clean-up); the roads that
// only follow the bound session read it through LongSessionBoundSessionView,
// and every reader of the screen items reads them from the session model.
// Only this class writes those items of the model; each of its writes is
// named for what happened, and writes as the model's other writes do (inside
// the caller's ChangeBatch, when there is one).
//
// Thread rule: main thread only.
class LongSessionSessionBinding final : public LongSessionBoundSessionView {
public:
    using Destination = LongSessionSessionModel::Destination;
    using SessionOrigin = LongSessionSessionOrigin;

    explicit LongSessionSessionBinding(LongSessionSessionModel& model) : m_model(model) { }
    ~LongSessionSessionBinding() override = default;
    LongSessionSessionBinding(const LongSessionSessionBinding&) = delete;
    LongSessionSessionBinding& operator=(const LongSessionSessionBinding&) = delete;

    const std::optional<LongSessionTranscriptStore>& transcriptStore() const override { return m_store; }
    QUuid boundSessionGeneration() const override { return m_generation; }
    bool isContinuationRecording() const override { return m_continuation.has_value(); }
    const std::optional<LongSessionContinuationContext>& continuation() const override { return m_continuation; }
    const QString& continuationAppendedText() const override { return m_continuationAppendedText; }

    // A new binding begins: whatever was started under the one before is
    // stale from now on. Returns the new generation.
    QUuid renewGeneration()
    {
        m_generation = QUuid::createUuid();
        return m_generation;
    }
    // The roads work on `store` from now on.
    void bind(LongSessionTranscriptStore store) { m_store = std::move(store); }
    // No store is bound any more.
    void unbind() { m_store.reset(); }

    // A live recording appends to the bound session from `context` on.
    void beginContinuation(LongSessionContinuationContext context)
    {
        m_continuation = std::move(context);
        m_continuationAppendedText.clear();
    }
    // The continuation ended (saved, failed or discarded), and what it
    // appended with it.
    void endContinuation()
    {
        m_continuation.reset();
        m_continuationAppendedText.clear();
    }
    // Appends a recognised piece to what the continuation appended so far;
    // returns the whole appended text.
    const QString& appendToContinuation(const QString& piece);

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
    LongSessionSessionModel& m_model;
    std::optional<LongSessionTranscriptStore> m_store;
    std::optional<LongSessionContinuationContext> m_continuation;
    QString m_continuationAppendedText;
    QUuid m_generation = QUuid::createUuid();
};

} // namespace velmora
