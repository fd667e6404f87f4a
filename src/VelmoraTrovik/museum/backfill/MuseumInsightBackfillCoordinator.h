#pragma once

#include "VelmoraTrovik/museum/backfill/MuseumInsightBackfillService.h"
#include "VelmoraTrovik/museum/index/MuseumValues.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"

#include "VelmoraBase/concurrency/TaskHandle.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace velmora {

class AppSettings;

// Runs the insight backfill over a list of museum records, one at a time,
// and publishes its progress for the museum window: the record being worked
// on, its stage, the counts and a closing status (paused for a live capture,
// or a failed record). A live capture has priority: no run starts during
// one, each record checks again, and a running extraction pauses when one
// begins. One per museum store, built by the museum's assembly and handed to
// every museum model, so a run goes on while the museum page is closed.
// Main thread only.
class MuseumInsightBackfillCoordinator final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isExtracting READ isExtracting NOTIFY progressChanged)
    Q_PROPERTY(int completedCount READ completedCount NOTIFY progressChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY progressChanged)
    Q_PROPERTY(int completionRevision READ completionRevision NOTIFY completionRevisionChanged)
public:
    using IsLive = std::function<bool()>;
    template <class V> using KeyMap = std::map<QString, V, CodePointOrder>;

    static constexpr auto kLiveCapturePollInterval = std::chrono::milliseconds(200);

    // `service` must outlive the coordinator.
    explicit MuseumInsightBackfillCoordinator(
        MuseumInsightBackfillService& service, QObject* parent = nullptr);
    ~MuseumInsightBackfillCoordinator() override;

    bool isExtracting() const { return m_isExtracting; }
    const MuseumStringSet& extractingSourceIDs() const { return m_extractingSourceIDs; }
    int completedCount() const { return m_completedCount; }
    int totalCount() const { return m_totalCount; }
    const std::optional<MuseumMessage>& activeStageMessage() const { return m_activeStageMessage; }
    const KeyMap<MuseumMessage>& stageBySourceID() const { return m_stageBySourceID; }
    const std::optional<MuseumMessage>& statusMessage() const { return m_statusMessage; }
    int completionRevision() const { return m_completionRevision; }
    // The running run, or none when idle; cancelling it stops the run.
    const std::optional<TaskHandle>& task() const { return m_task; }

    // Ignored while a run is in progress or for an empty list; refused with
    // the paused status while a live capture runs. Returns at once;
    // `settings` must outlive the run.
    void start(QList<MuseumSource> targets, const AppSettings& settings, IsLive isLiveCaptureActive,
        std::optional<MuseumInsightBackfillService::CustomExtractor> customExtractor = std::nullopt);

Q_SIGNALS:
    void progressChanged();
    void stageChanged();
    void statusMessageChanged();
    void completionRevisionChanged();

private:
    QCoro::Task<> run(QList<MuseumSource> targets, const AppSettings& settings, IsLive isLive,
        std::optional<MuseumInsightBackfillService::CustomExtractor> customExtractor,
        CancellationToken cancel);
    void setStatus(std::optional<MuseumMessage> message);
    void setStage(const QString& sourceID, std::optional<MuseumMessage> message);
    void finishRun();

    MuseumInsightBackfillService& m_service;
    bool m_isExtracting = false;
    MuseumStringSet m_extractingSourceIDs;
    int m_completedCount = 0;
    int m_totalCount = 0;
    std::optional<MuseumMessage> m_activeStageMessage;
    KeyMap<MuseumMessage> m_stageBySourceID;
    std::optional<MuseumMessage> m_statusMessage;
    int m_completionRevision = 0;
    std::optional<TaskHandle> m_task;
};

} // namespace velmora
