#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraTrovik/longsession/LongSessionFileResumePlanner.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class Clock;
class GateFileManager;
class LongSessionEngineResolver;
class LongSessionEngines;
class LongSessionSessionBinding;
class LongSessionSessionModel;
class LongSessionTranscript;
class LongSessionStoreWriter;
class LongSessionTranscriptionInsights;
enum class AppLanguage : int;
struct LongSessionContinuationContext;
struct LongSessionFileImportContext;
struct LongSessionFileSlice;
struct LongSessionStoreEnvironment;
struct LongSessionTranscriptStore;

// The resume of an interrupted file import: what no finished segment covers
// is cut out of the session's copy of the source again, recognised through
// the file import's slice queue and the session closed by its finalisation.
// The file import makes and owns it; the store it binds is the session
// binding's, the seam it closes the revision state's.
//
// Thread rule: main thread only.
class LongSessionInterruptedImportResume final : public QObject {
public:
    // The file import's own steps a resume runs through.
    struct Steps {
        // Asks the user for an engine when none is ready.
        std::function<void()> requestEngineSelection;
        // The user's cancel or the task's: true when either is seen.
        std::function<bool(const CancellationToken&)> noteCancellation;
        std::function<QCoro::Task<>(LongSessionTranscriptStore store, QString localURL,
            QList<LongSessionFileSlice> queue, QDateTime started, int initialCompletedCount,
            int plannedTotalHint, std::optional<CancellationToken> cancel)>
            runSliceQueue;
        std::function<QCoro::Task<>(LongSessionTranscriptStore store, QString localURL, double sourceDuration)>
            finalize;
    };

    // Everything given outlives the resume; `cancelRequested` is the file
    // import's flag of the user's cancel, cleared when a resume starts work,
    // and `storeWriter` the thread the resume's writes to the store run on.
    LongSessionInterruptedImportResume(LongSessionSessionModel& sessionModel,
        LongSessionTranscript& transcript, AppSettings& settings,
        const LongSessionEngineResolver& engineResolver, const LongSessionStoreEnvironment& storeEnvironment,
        Clock& clock, GateFileManager& files, LongSessionStoreWriter& storeWriter,
        const LongSessionFileImportContext& context, LongSessionTranscriptionInsights& insights,
        LongSessionSessionBinding& binding, LongSessionEngines& engines, bool& cancelRequested, Steps steps);
    LongSessionInterruptedImportResume(LongSessionSessionModel& sessionModel,
        LongSessionTranscript& transcript, AppSettings& settings,
        const LongSessionEngineResolver& engineResolver, const LongSessionStoreEnvironment&& storeEnvironment,
        Clock& clock, GateFileManager& files, LongSessionStoreWriter& storeWriter,
        const LongSessionFileImportContext& context, LongSessionTranscriptionInsights& insights,
        LongSessionSessionBinding& binding, LongSessionEngines& engines, bool& cancelRequested, Steps steps)
        = delete;
    LongSessionInterruptedImportResume(LongSessionSessionModel& sessionModel,
        LongSessionTranscript& transcript, AppSettings& settings,
        const LongSessionEngineResolver& engineResolver, const LongSessionStoreEnvironment& storeEnvironment,
        Clock& clock, GateFileManager& files, LongSessionStoreWriter& storeWriter,
        const LongSessionFileImportContext&& context, LongSessionTranscriptionInsights& insights,
        LongSessionSessionBinding& binding, LongSessionEngines& engines, bool& cancelRequested, Steps steps)
        = delete;
    ~LongSessionInterruptedImportResume() override;

    // Transcribes what the interrupted import of the screen's resumable
    // session (or the bound one) left uncovered, under `cancel`, with
    // messages in `lang`.
    QCoro::Task<> resume(CancellationToken cancel, AppLanguage lang);

private:
    using WorkItem = LongSessionFileResumePlanner::WorkItem;

    // Adopts the engine the settings select; without a ready one the user
    // is asked for one and false returned.
    bool adoptSelectedConfiguration();
    // `store` is still the one bound under `generation`: no other session
    // was bound since the resume bound it.
    bool stillBound(const LongSessionTranscriptStore& store, const QUuid& generation) const;
    // From the plan on: its ranges cut to slice length and exported (or
    // taken from the segments folder), recognised and the session closed.
    QCoro::Task<> resumeUncovered(LongSessionTranscriptStore store, QString directory, QString source,
        double duration, QList<WorkItem> plan, QList<LongSessionSegmentRecord> segments,
        CancellationToken cancel, AppLanguage lang);
    // The resume's writes to the store, each a job on the store's writer
    // that resumes once written. The session marked running again (with the
    // source's length when known).
    QCoro::Task<> markResumeRunning(LongSessionTranscriptStore store, double duration);
    // The store's side of cut ranges: the indices the added pieces need,
    // false when one could not be reserved.
    QCoro::Task<bool> reserveInsertions(LongSessionTranscriptStore store, QList<int> insertions);
    // A range whose export failed is recorded as a failed segment.
    QCoro::Task<> recordFailedExport(LongSessionTranscriptStore store, WorkItem item, QString error);

    LongSessionSessionModel& m_sessionModel;

    LongSessionTranscript& m_transcript;
    AppSettings& m_settings;
    const LongSessionEngineResolver& m_engineResolver;
    const LongSessionStoreEnvironment& m_storeEnvironment;
    Clock& m_clock;
    GateFileManager& m_files;
    LongSessionStoreWriter& m_storeWriter;
    // The file road's, which outlives this.
    const LongSessionFileImportContext& m_context;
    LongSessionTranscriptionInsights& m_insights;
    LongSessionSessionBinding& m_binding;
    LongSessionEngines& m_engines;
    bool& m_fileTranscriptionCancelRequested;
    const Steps m_steps;
};

} // namespace velmora
