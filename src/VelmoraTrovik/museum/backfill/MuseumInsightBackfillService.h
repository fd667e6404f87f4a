#pragma once

#include "VelmoraTrovik/museum/backfill/MuseumDerivedInsightMigration.h"
#include "VelmoraTrovik/museum/index/MuseumValues.h"
#include "VelmoraTrovik/museum/store/MuseumStoreRecords.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class Clock;
class DiziRedizoStore;
class GateFileManager;
class LongSessionAnalysisRunTable;
class LongSessionPostMeetingAnalysis;
class NotificationCenter;
class StructurePipeline;

// An extraction stopped because a live capture began; the coordinator knows
// it by its type.
struct PausedForLiveCaptureError {
    bool operator==(const PausedForLiveCaptureError&) const = default;
};
QString errorDomain(const PausedForLiveCaptureError&);
int errorCode(const PausedForLiveCaptureError&);
QString errorMessage(const PausedForLiveCaptureError&, AppLanguage language);

// The insight backfill of one museum record: the post-meeting analysis runs
// in the record's own long-session folder when it has a usable one, else in
// the record's isolated workspace, and its result goes into the session's
// manifest or the store's derived insights. Lives on the main thread, where
// the analysis runs; built once by the museum's assembly.
class MuseumInsightBackfillService {
public:
    static inline const QString kDidPersistSessionInsightsNotification
        = QStringLiteral("Velmora.MuseumBackfillDidPersistSessionInsights");

    // Replaces the whole analysis when given.
    struct CustomExtraction {
        std::optional<QString> overview;
        QList<MuseumReadingInsight> insights;
    };
    using CustomExtractor = std::function<QCoro::Task<Result<CustomExtraction>>(
        MuseumSource source, LongSessionPromptPurpose purpose)>;
    using StageHandler = std::function<void(const MuseumMessage& stage)>;

    struct Dependencies {
        DiziRedizoStore& store;
        LongSessionPostMeetingAnalysis& analysis;
        LongSessionAnalysisRunTable& runTable;
        std::function<std::shared_ptr<StructurePipeline>()> makePipeline;
        MuseumDerivedInsightMigration::Environment migration;
        GateFileManager& files;
        // The stage poller and the pause watcher sleep on it.
        Clock& clock;
        // None: nothing is announced.
        NotificationCenter* notifications = nullptr;
    };

    struct Request {
        MuseumSource source;
        std::optional<CustomExtractor> customExtractor;
        MuseumDerivedInsightMigration::ArchivePublisher archivePublisher;
        // True while a live capture runs: the analysis must stop. Any thread.
        std::function<bool()> shouldPauseForLiveCapture;
        StageHandler onStageChange;
    };

    static constexpr auto kStagePollInterval = std::chrono::milliseconds(900);
    static constexpr auto kPauseWatchInterval = std::chrono::milliseconds(250);

    explicit MuseumInsightBackfillService(Dependencies dependencies);

    const Dependencies& dependencies() const { return m_dependencies; }

    // Analyses and saves one record. Fails with NSFileReadUnknownError for a
    // blank record, PausedForLiveCaptureError when a live capture began,
    // NSCoderInvalidValueError for a partial analysis, a cancellation when
    // `cancel` is set, and otherwise with the analysis's or the store's own
    // error; an isolated workspace stays for resumption on every failure.
    QCoro::Task<Result<MuseumStore::DerivedRecordInsights>> extractAndSave(
        Request request, const AppSettings& settings, CancellationToken cancel);

    // "meeting" or "personal" for a record: manual note, stored hint, folder
    // default, then the folder's and the title's words.
    static LongSessionPromptPurpose inferPurpose(const MuseumSource& source,
        const std::optional<LongSessionPromptPurpose>& hint, const AppSettings* settings);
    // The record's own session folder when its manifest reads and its shared
    // record is not deleted.
    static std::optional<QString> managedSessionDirectory(const MuseumSource& source);

private:
    QCoro::Task<Result<MuseumStore::DerivedRecordInsights>> extractWithCustom(
        const Request& request, LongSessionPromptPurpose purpose, const std::optional<QString>& managed);
    QCoro::Task<Result<MuseumStore::DerivedRecordInsights>> extractWithAnalysis(const Request& request,
        const AppSettings& settings, LongSessionPromptPurpose purpose, const std::optional<QString>& managed,
        CancellationToken cancel);
    QCoro::Task<void> finishManaged(const Request& request, const QString& directory);
    void postSessionInsightsDidPersist(const QString& directory) const;

    Dependencies m_dependencies;
};

} // namespace velmora
