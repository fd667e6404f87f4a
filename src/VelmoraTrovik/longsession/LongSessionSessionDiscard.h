#pragma once

#include "VelmoraTrovik/longsession/LongSessionRoadOwners.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace velmora {

class LongSessionHistoryPaging;
enum class AppLanguage;
enum class LongSessionHistoryListOnDiscard;
class LongSessionEngines;
class LongSessionFileImport;
class LongSessionFileImportState;
class LongSessionInsightsRoad;
class LongSessionLiveRecording;
class LongSessionLiveSegments;
class LongSessionSessionBinding;
class LongSessionSessionModel;
class LongSessionOwnerFanOut;
class LongSessionTranscript;
class LongSessionStoreWriter;
class LongSessionStructureRoad;
class SystemMemoryPressureGuard;
class WhisperPersistentSession;
struct LongSessionStoreEnvironment;

// The session on screen let go: the work on it stopped for its discard or
// deletion, the workbench reset that the discard, the deletion and the
// empty-session paths share, and the end of a session in which nothing at
// all was recognised. The coordinator makes and owns it and routes those
// asks of its roads here.
//
// Thread rule: main thread only.
class LongSessionSessionDiscard final : public QObject {
public:
    // `owners` are the owners of the session's state it tells, and the set as
    // their fan-out: the discard forgets
    // what each shows of the session, and the binding also holds a live
    // start's new folder, which an empty session's discard removes and
    // forgets, and how the session is revised, which the discard starts
    // over; `storeWriter` is the thread of the store's writes, which end
    // before a folder goes.
    LongSessionSessionDiscard(LongSessionSessionDiscardOwners owners, LongSessionLiveSegments& segments,
        LongSessionSessionModel& screen, const LongSessionStoreEnvironment& storeEnvironment,
        LongSessionStoreWriter& storeWriter, SystemMemoryPressureGuard& memoryGuard,
        std::shared_ptr<WhisperPersistentSession>& whisperSession, LongSessionEngines& engines,
        LongSessionLiveRecording& live, LongSessionFileImport& fileImport, LongSessionInsightsRoad& insights,
        LongSessionStructureRoad& structure);
    LongSessionSessionDiscard(LongSessionSessionDiscardOwners owners, LongSessionLiveSegments& segments,
        LongSessionSessionModel& screen, const LongSessionStoreEnvironment&& storeEnvironment,
        LongSessionStoreWriter& storeWriter, SystemMemoryPressureGuard& memoryGuard,
        std::shared_ptr<WhisperPersistentSession>& whisperSession, LongSessionEngines& engines,
        LongSessionLiveRecording& live, LongSessionFileImport& fileImport, LongSessionInsightsRoad& insights,
        LongSessionStructureRoad& structure)
        = delete;
    ~LongSessionSessionDiscard() override;

    // Stops every piece of work on the session under `transition` and
    // waits for the store's writes already asked for, so that its folder
    // may go; false when this went away or another transition took over
    // meanwhile.
    QCoro::Task<bool> stopSessionWorkForDiscard(QUuid transition);
    // The workbench forgets the session on screen; the store binding stays
    // for the caller to clear.
    void clearWorkbenchSessionStateAfterDiscard(LongSessionHistoryListOnDiscard historyList);
    // Unbinds a session in which nothing was recognised; a live recording's
    // own new, never-written directory is removed, and so is a new file
    // import's folder. A file run the user cancelled says so.
    QCoro::Task<> discardEmptyRecognizedSession(AppLanguage lang, bool isFile, bool cancelled);

private:
    // The first step of the workbench reset: the live subtitles, the
    // continuation and the transcript revision of the bound session go.
    void forgetLiveAndContinuationState();
    // What an empty session's discard stops before it waits for the
    // engines: structuring, insights, the warm-up, the Whisper servers, the
    // memory watch and the elapsed time.
    void stopEmptySessionWork();
    // The screen of an empty session just unbound: its phase and message,
    // the partial text gone and the history asked for again.
    void showEmptySessionDiscarded(AppLanguage lang, bool isFile, bool cancelled);
    // Removes `directory`, the live recording's own new one, through
    // `cleanup`, the claim the recording took on it, while no record and no
    // text were ever written into it, as one job on the store's writer;
    // what the session still holds of it goes while `generation` is
    // current.
    QCoro::Task<> removeNewLiveDirectoryIfUnwritten(QString directory,
        std::optional<ExecuteSafetyGate::WorkDirectory> cleanup, QUuid generation);

    // The owners of the session's state: the discard forgets what each shows
    // of the session, all at once where each hears the same.
    LongSessionOwnerFanOut& m_owners;
    LongSessionSessionBinding& m_binding;
    LongSessionLiveSegments& m_segments;
    LongSessionSessionModel& m_screen;
    LongSessionHistoryPaging& m_historyPaging;
    LongSessionTranscript& m_transcript;
    // The one writer of the file import's slice: the discard clears it.
    LongSessionFileImportState& m_fileImportState;
    const LongSessionStoreEnvironment& m_storeEnvironment;
    LongSessionStoreWriter& m_storeWriter;
    SystemMemoryPressureGuard& m_memoryGuard;
    // The dependencies' own, which outlive this.
    std::shared_ptr<WhisperPersistentSession>& m_whisperSession;
    LongSessionEngines& m_engines;
    LongSessionLiveRecording& m_live;
    LongSessionFileImport& m_fileImport;
    LongSessionInsightsRoad& m_insights;
    LongSessionStructureRoad& m_structure;
};

} // namespace velmora
