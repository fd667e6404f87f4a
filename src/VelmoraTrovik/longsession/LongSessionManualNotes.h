#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/longsession/LongSessionRoadOwners.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class LongSessionHistoryPaging;
class AppSettings;
class Clock;
class LongSessionInsights;
class LongSessionEngines;
class LongSessionLiveSegments;
class LongSessionNewSessionStore;
class LongSessionOwnerFanOut;
class LongSessionSessionBinding;
class LongSessionFileImportState;
class LongSessionSessionModel;
class LongSessionStructureState;
class LongSessionTranscript;
class LongSessionStoreWriter;
struct LongSessionContinuationContext;
struct LongSessionSegmentRecord;
struct LongSessionStoreEnvironment;
struct LongSessionStoredSessionsContext;
struct LongSessionTranscriptStore;
enum class LongSessionHistoryListOnDiscard;

// The sessions on the workbench that are not a fresh live recording: a
// manual note the user types into, made in a new folder of its own and
// silently removed when it is left empty, and another live batch recorded
// into the finished session on screen. The stored-sessions road makes and
// owns it and hands its requests on; it binds the note it makes and lets go
// of an empty one through the session binding, and reads there the session
// it records into.
//
// Thread rule: main thread only.
class LongSessionManualNotes final : public QObject {
public:
    // `owners` are the owners of the session's state it tells, and the set
    // as their fan-out (among them the binding
    // of the store a note binds, with a live start's new folder, which a note
    // forgets, and how the session is revised, which a note starts over);
    // `context` is the stored-sessions road's reading of the others' state,
    // and `sessionDiscarded` says, as that road, that a note bound to the
    // screen is gone. `segments` is the road whose records still waiting for
    // their write keep a note and `engines` the recognition whose partial
    // request a note's binding forgets; `storeWriter` writes a note's files
    // and `newSessionStore` places a new note.
    // `cancelHistoricalSessionOpen` ends the stored-sessions road's open in
    // progress, and `language` gives the language of the messages as the
    // settings hold it now. The references outlive this.
    LongSessionManualNotes(LongSessionSessionModel& sessionModel, LongSessionManualNotesOwners owners,
        const LongSessionStoredSessionsContext& context,
        std::function<void(LongSessionHistoryListOnDiscard)> sessionDiscarded, LongSessionLiveSegments& segments,
        LongSessionEngines& engines, LongSessionStoreWriter& storeWriter, AppSettings& settings,
        const LongSessionStoreEnvironment& storeEnvironment, Clock& clock,
        std::shared_ptr<LongSessionNewSessionStore> newSessionStore,
        std::function<void()> cancelHistoricalSessionOpen, std::function<AppLanguage()> language);
    LongSessionManualNotes(LongSessionSessionModel& sessionModel, LongSessionManualNotesOwners owners,
        const LongSessionStoredSessionsContext&& context,
        std::function<void(LongSessionHistoryListOnDiscard)> sessionDiscarded, LongSessionLiveSegments& segments,
        LongSessionEngines& engines, LongSessionStoreWriter& storeWriter, AppSettings& settings,
        const LongSessionStoreEnvironment& storeEnvironment, Clock& clock,
        std::shared_ptr<LongSessionNewSessionStore> newSessionStore,
        std::function<void()> cancelHistoricalSessionOpen, std::function<AppLanguage()> language)
        = delete;
    LongSessionManualNotes(LongSessionSessionModel& sessionModel, LongSessionManualNotesOwners owners,
        const LongSessionStoredSessionsContext& context,
        std::function<void(LongSessionHistoryListOnDiscard)> sessionDiscarded, LongSessionLiveSegments& segments,
        LongSessionEngines& engines, LongSessionStoreWriter& storeWriter, AppSettings& settings,
        const LongSessionStoreEnvironment&& storeEnvironment, Clock& clock,
        std::shared_ptr<LongSessionNewSessionStore> newSessionStore,
        std::function<void()> cancelHistoricalSessionOpen, std::function<AppLanguage()> language)
        = delete;
    ~LongSessionManualNotes() override;

    // The gates are what the views read; the actions check them again and
    // return quietly when shut.
    bool canCreateManualNote() const;
    // The note's folder and manifest are made by the store's writer; the
    // note is bound and shown only if nothing else was bound meanwhile and
    // the gate is still open. True once it is bound.
    QCoro::Task<bool> createManualNote(std::optional<QString> folderName);
    // Removes the bound note when it and the editor's draft are both empty.
    bool discardEmptyManualNoteIfNeeded(
        const std::optional<QString>& expectedDirectory, const QString& currentDraft);
    QCoro::Task<bool> discardEmptyManualNoteIfNeededAsync(std::optional<QString> expectedDirectory,
        QString currentDraft, std::shared_ptr<const std::atomic<bool>> keysTyped);
    bool canContinueRecording() const;
    // Records more into the session on screen.
    QCoro::Task<> continueRecording();

private:
    // What the screen shows of a new note's manifest.
    struct NoteRecord {
        std::optional<QString> displayTitle;
        QDateTime startedAt;
    };

    // What the store's writer made of a new note: its record, none when it
    // failed, and the claim on its folder while the folder stays.
    struct MadeNote {
        std::optional<NoteRecord> note;
        std::optional<ExecuteSafetyGate::WorkDirectory> claim;
    };

    AppLanguage appLanguage() const;
    // Writes the new note's manifest into `store`; none when that fails.
    // File work.
    static std::optional<NoteRecord> writeNoteRecord(const LongSessionTranscriptStore& store,
        const QDateTime& startedAt, const QString& recordFolder, const QString& title);
    // Makes the note's folder, claims it and writes its manifest; a failure
    // once the folder is claimed takes the folder back. File work, run by
    // the store's writer.
    static MadeNote makeNote(const LongSessionTranscriptStore& store, const QDateTime& startedAt,
        const QString& recordFolder, const QString& title, GateFileManager& files);
    // The screen shows the note just bound, as a finished live session the
    // user may type into, and reloads the history. Both steps are in
    // LongSessionManualNotesScreen.cpp, the one unit of the making that reads
    // the store's records.
    void showNewNote(const LongSessionTranscriptStore& store, const NoteRecord& note, AppLanguage lang);
    // The bound note the editor names, when it and the draft are both empty.
    std::optional<LongSessionTranscriptStore> discardableManualNote(
        const std::optional<QString>& expectedDirectory, const QString& currentDraft) const;
    bool finishManualNoteDiscard(const LongSessionTranscriptStore& store, const Result<bool>& discarded);

    LongSessionSessionModel& m_sessionModel;
    // The owners: a new note is forgotten by all of them at once.
    LongSessionOwnerFanOut& m_owners;
    LongSessionHistoryPaging& m_historyPaging;

    LongSessionTranscript& m_transcript;
    LongSessionInsights& m_insightsState;
    // The one writer of the file import's items: a new note puts the file row away.
    LongSessionFileImportState& m_fileImport;
    const LongSessionStoredSessionsContext& m_context;
    const std::function<void(LongSessionHistoryListOnDiscard)> m_sessionDiscarded;
    AppSettings& m_settings;
    const LongSessionStoreEnvironment& m_storeEnvironment;
    Clock& m_clock;
    LongSessionStoreWriter& m_storeWriter;
    LongSessionLiveSegments& m_segments;
    LongSessionEngines& m_engines;
    const std::shared_ptr<LongSessionNewSessionStore> m_newSessionStore;
    const std::function<void()> m_cancelHistoricalSessionOpen;
    const std::function<AppLanguage()> m_language;

    // The bound session's state that a note binds, clears or reads.
    LongSessionSessionBinding& m_binding;
};

} // namespace velmora
