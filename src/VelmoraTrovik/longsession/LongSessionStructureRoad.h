#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/sessions/store/LongSessionGenerationProvenance.h"
#include "VelmoraTrovik/sessions/store/LongSessionHotwords.h"
#include "VelmoraTrovik/values/StructureMode.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class LongSessionHistoryPaging;
class AppSettings;
class LongSessionBoundSessionView;
class LongSessionGenerationProvenanceSource;
class LongSessionSessionModel;
class LongSessionStoreWriter;
class LongSessionStructureState;
class LongSessionUIUpdateCoalescer;
class StructurePipeline;
struct LongSessionStoreEnvironment;
struct LongSessionTranscriptStore;

namespace LongSessionStructureService {
struct Outcome;
struct Progress;
} // namespace LongSessionStructureService

// The clean-up of the transcript on screen: the start and its refusals, the
// run on its own task, the draft streamed into the screen state, and the
// result stored only while its run is still the current one, as a job on the
// store's writer that is awaited before the screen shows the result. A newer
// start, cancel() or another bound session makes the running one stale.
//
// Thread rule: main thread only; the streamed deltas hop back to it.
class LongSessionStructureRoad final : public QObject {
public:
    // The cancel flag one run shares with its work.
    struct CancelBox {
        std::atomic<bool> cancelled { false };
    };

    // `settings` are what an automatic clean-up reads; `storeWriter`, which
    // outlives the road, is the thread the result is stored on.
    // `state` is the one writer of the clean-up's items of `sessionModel`.
    LongSessionStructureRoad(LongSessionSessionModel& sessionModel, LongSessionHistoryPaging& historyPaging,
        LongSessionStructureState& state, AppSettings& settings, Clock& clock,
        const LongSessionStoreEnvironment& storeEnvironment, LongSessionStoreWriter& storeWriter,
        std::function<std::shared_ptr<StructurePipeline>()> makePipeline,
        LongSessionHistoryFolderName historyFolderName, const LongSessionBoundSessionView& session,
        const LongSessionGenerationProvenanceSource& provenance);
    LongSessionStructureRoad(LongSessionSessionModel& sessionModel, LongSessionHistoryPaging& historyPaging,
        LongSessionStructureState& state, AppSettings& settings, Clock& clock,
        const LongSessionStoreEnvironment&& storeEnvironment, LongSessionStoreWriter& storeWriter,
        std::function<std::shared_ptr<StructurePipeline>()> makePipeline,
        LongSessionHistoryFolderName historyFolderName, const LongSessionBoundSessionView& session,
        const LongSessionGenerationProvenanceSource& provenance)
        = delete;
    LongSessionStructureRoad(LongSessionSessionModel& sessionModel, LongSessionHistoryPaging& historyPaging,
        LongSessionStructureState& state, AppSettings& settings, Clock& clock,
        const LongSessionStoreEnvironment& storeEnvironment, LongSessionStoreWriter& storeWriter,
        std::function<std::shared_ptr<StructurePipeline>()> makePipeline,
        LongSessionHistoryFolderName historyFolderName, const LongSessionBoundSessionView&& session,
        const LongSessionGenerationProvenanceSource& provenance)
        = delete;
    ~LongSessionStructureRoad() override;

    // Starts a clean-up of the transcript on screen, unless the screen
    // refuses it, the text is at or below the skip threshold, or the session
    // has no store or provenance recorder.
    void start(AppSettings& settings, bool isAutomatic, std::optional<StructureMode> modeOverride);
    // The clean-up a finished live or file session is due: automatic, as a
    // clean transcript, with the settings this road was given.
    void startAutomaticCleanUp();
    // The running clean-up stops at once; its late result is dropped.
    void cancel();
    // A clean-up runs: the structure phase is running.
    bool isRunning() const;

private:
    friend struct LongSessionCoordinatorTestProbe;
    friend struct LongSessionRoadTestAccess;

    // The identity one run was started under.
    struct RunIdentity {
        QUuid runID;
        QUuid sessionGeneration;
        std::optional<QString> storeDirectory;
    };

    // The run began under this identity, and its run, the session
    // generation and the bound store (paths compared cleaned) all still hold.
    bool isCurrentRun(const RunIdentity& identity) const;
    static QCoro::Task<> runTask(QPointer<LongSessionStructureRoad> self, AppSettings& settings,
        bool isAutomatic, RunIdentity identity, QString snapshot, StructureMode mode,
        std::optional<QString> languageHint, AppLanguage labelLanguage,
        LongSessionGenerationProvenance::Recorder recorder, std::shared_ptr<CancelBox> cancelBox,
        CancellationToken cancel);
    // Each stores the run's result (or its failure) and then shows it, if the
    // run is still the current one once the store's writer answered.
    static QCoro::Task<> applyOutcome(QPointer<LongSessionStructureRoad> self,
        LongSessionStructureService::Outcome outcome, bool isAutomatic, AppLanguage labelLanguage,
        StructureMode mode, RunIdentity identity, std::shared_ptr<CancelBox> cancelBox, CancellationToken cancel);
    static QCoro::Task<> applyError(QPointer<LongSessionStructureRoad> self, Error error, bool isAutomatic,
        AppLanguage labelLanguage, StructureMode mode, bool cancelled, RunIdentity identity,
        std::shared_ptr<CancelBox> cancelBox, CancellationToken cancel);
    // Writes the clean-up's text, mode and status into `store` on the store's
    // writer and resumes once it is written; a run cancelled before the job
    // runs writes nothing.
    static QCoro::Task<Result<void>> storeStructure(LongSessionStoreWriter& writer,
        LongSessionTranscriptStore store, QString text, QString modeID, QString status,
        std::shared_ptr<CancelBox> cancelBox, CancellationToken cancel);
    void handleProgress(const RunIdentity& identity, const LongSessionStructureService::Progress& progress);
    void handleDelta(const RunIdentity& identity, int position, const QString& text);

    LongSessionSessionModel& m_sessionModel;
    LongSessionHistoryPaging& m_historyPaging;
    LongSessionStructureState& m_state;
    AppSettings& m_settings;
    Clock& m_clock;
    const LongSessionStoreEnvironment& m_storeEnvironment;
    LongSessionStoreWriter& m_storeWriter;
    const std::function<std::shared_ptr<StructurePipeline>()> m_makePipeline;
    const LongSessionHistoryFolderName m_historyFolderName;
    const LongSessionBoundSessionView& m_session;
    const LongSessionGenerationProvenanceSource& m_provenance;

    std::optional<TaskHandle> m_task;
    std::shared_ptr<CancelBox> m_cancelBox;
    QUuid m_runID = QUuid::createUuid();
    std::unique_ptr<LongSessionUIUpdateCoalescer> m_streamCoalescer;
    QString m_committedDraft;
    int m_committedOrdinal = 0;
    int m_streamingOrdinal = 0;
    QString m_streamingText;
};

} // namespace velmora
