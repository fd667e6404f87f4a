#pragma once

#include "VelmoraTrovik/museum/chains/MuseumChainMaterials.h"
#include "VelmoraTrovik/museum/chains/MuseumThinkingChainArchive.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"
#include "VelmoraTrovik/values/StructureMode.h"

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/Error.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimeZone>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class Clock;
class SerialExecutor;
class StructurePipeline;
class UserDefaults;
class WordTagger;

// What a chain is about: a keyword topic or a seed viewpoint. Only the
// subject heads the model inputs and titles the saved chain.
struct MuseumChainScope {
    enum class Kind { topic, seed };
    Kind kind = Kind::topic;
    QString identifier;
    QString subject;
};

// The one object through which the idea museum asks a language model for
// thinking chains and history checks. Publishes saved chains and checks,
// progress, failures, dismissals and the last technical error per run key,
// and keeps them in the chain archive, written in the background after every
// change. Each key runs one task at a time; a run is refused while a live
// recording captures and stops at its next check when one starts. Lives on
// the main thread.
class MuseumThinkingChainCoordinator final : public QObject {
    Q_OBJECT

public:
    static inline const QString kPromptVersion = QStringLiteral("museum-chain-v3");
    static inline const QString kShortPromptVersion = QStringLiteral("museum-short-v1");
    static constexpr qsizetype kBatchBudget = 3800;

    template <class V> using KeyMap = std::map<QString, V, CodePointOrder>;

    // One model call: the input, its mode and the run's cancellation, which
    // reaches the request itself.
    using Call
        = std::function<QCoro::Task<Result<QString>>(QString input, StructureMode mode, CancellationToken)>;
    // Whether a live recording or import runs now.
    using IsLive = std::function<bool()>;

    struct Dependencies {
        // "thinking-chains-v1.json" in the museum's folder.
        QString archivePath;
        UserDefaults* defaults = nullptr;
        Clock* clock = nullptr;
        // Reads the nouns of seed viewpoints; main thread only.
        WordTagger* tagger = nullptr;
        // The structure pipeline every real call runs on.
        std::function<std::shared_ptr<StructurePipeline>()> makePipeline;
        // The short-record root; none when it cannot be resolved.
        std::function<std::optional<QString>()> shortRecordRoot;
        // The zone days and heading times are read and written in.
        QTimeZone timeZone = QTimeZone::systemTimeZone();
        // For tests only: answers every call instead of the pipeline.
        std::optional<Call> injectedCall;
        // For tests only: the short dictations instead of the day files.
        std::optional<QList<MuseumShortEntry>> injectedShortEntries;
        // For tests only: called on the thread that searches the library
        // for a seed's materials.
        std::function<void()> onLibrarySearch;
    };

    // How the calls of one run are made.
    struct Runtime {
        Call call;
        bool usesCloud = false;
        // The configured keys, masked out of provider texts: the keys as
        // they are known when a text is kept, since each call reads its key
        // as it goes.
        std::function<QStringList()> secrets = [] { return QStringList(); };
    };

    // Stops the process when the defaults, the clock or the tagger are
    // missing, or both the pipeline and an injected call are.
    explicit MuseumThinkingChainCoordinator(Dependencies dependencies, QObject* parent = nullptr);
    ~MuseumThinkingChainCoordinator() override;

    const KeyMap<MuseumThinkingChainResult>& chains() const { return m_chains; }
    const KeyMap<MuseumHistoryConflictResult>& histories() const { return m_histories; }
    const KeyMap<MuseumMessage>& running() const { return m_running; }
    const KeyMap<MuseumMessage>& failures() const { return m_failures; }
    const MuseumStringSet& dismissed() const { return m_dismissed; }
    const KeyMap<QString>& lastErrors() const { return m_lastErrors; }
    bool hasTask(const QString& key) const { return m_tasks.contains(key); }

    bool includesShortRecordings() const;
    bool allowsCloudShortRecordings() const;
    // The chain switches: write the setting, then announce the change.
    void setIncludesShortRecordings(bool value);
    void allowCloudShortRecordings();
    // A chain is saved under the key with an older prompt version.
    bool needsUpgrade(const QString& key) const;
    // A current chain saved without short dictations that may gain them.
    bool canFoldShortRecordings(const QString& key, bool usesCloud) const;
    static QString topicKey(const MuseumTopic& topic);
    static QString seedKey(const MuseumReadingInsight& seed, const MuseumSource& seedSource);
    static QString historyKey(const MuseumReadingInsight& seed, const MuseumSource& seedSource);
    // How many of the cards' materials a current saved chain lacks.
    int newMaterialCount(const MuseumTopic& topic, const QList<MuseumReadingCard>& cards) const;

    void runTopicChain(const MuseumTopic& topic, const QList<MuseumReadingCard>& cards,
        const std::optional<QDateTime>& since, AppSettings& settings, IsLive isLive);
    void runSeedChain(const MuseumReadingInsight& seed, const MuseumSource& seedSource,
        const QList<MuseumSource>& sources, const QList<MuseumKeyword>& keywords,
        const std::optional<QDateTime>& since, AppSettings& settings, IsLive isLive);
    void extendTopicChain(const MuseumTopic& topic, const QList<MuseumReadingCard>& cards,
        const std::optional<QDateTime>& since, AppSettings& settings, IsLive isLive);
    void runHistory(const MuseumReadingInsight& seed, const MuseumSource& seedSource,
        const QList<MuseumSource>& sources, const QList<MuseumKeyword>& keywords, AppSettings& settings,
        IsLive isLive);
    // Cancels the key's task; it clears its own entries without a failure.
    void cancelRun(const QString& key);

    // Hides a history finding; a second dismissal writes nothing.
    void dismiss(const QString& seedKey, const MuseumHistoryFinding& finding);
    static QString dismissalKey(const QString& seedKey, const MuseumHistoryFinding& finding);

    // How calls are made with these settings, read once.
    Runtime runtime(AppSettings& settings) const;

    // Blocks until every archive write queued so far has landed (tests).
    void waitForSaves();

Q_SIGNALS:
    void chainsChanged();
    void historiesChanged();
    void runningChanged();
    void failuresChanged();
    void dismissedChanged();
    void lastErrorsChanged();
    // One of the two chain settings was written.
    void settingsChanged();

private:
    struct ChainRun;
    struct ExtendRun;
    struct HistoryRun;
    struct Store;

    // The candidates of a run, gathered in its task off the main thread.
    using Gather = std::function<QList<MuseumChainMaterials::Candidate>()>;
    // Searches `sources` for the seed's materials; safe from any thread.
    Gather seedGather(const MuseumReadingInsight& seed, const MuseumSource& seedSource,
        const QList<MuseumSource>& sources, const MuseumChainMaterials::SeedTerms& terms) const;

    void startChain(const QString& key, const MuseumChainScope& scope, Gather base,
        const QStringList& keywordTerms, const MuseumStringSet& nouns, const std::optional<QDateTime>& since,
        AppSettings& settings, IsLive isLive);
    // Clears a refusal and refuses while live; false when the run may not start.
    bool admit(const QString& key, const IsLive& isLive);
    void startTask(const QString& key, std::function<QCoro::Task<>(CancellationToken)> work);

    QCoro::Task<> chainTask(std::shared_ptr<ChainRun> run, CancellationToken cancellation);
    QCoro::Task<> extendTask(std::shared_ptr<ExtendRun> run, CancellationToken cancellation);
    QCoro::Task<> historyTask(std::shared_ptr<HistoryRun> run, CancellationToken cancellation);
    struct ShortScreening;
    // The kept short dictations as candidates, or a cancellation or live
    // capture error.
    QCoro::Task<Result<ShortScreening>> screenShortRecordings(QString key, QString subject,
        QStringList keywordTerms, MuseumStringSet nouns, std::optional<QDateTime> since, Call call,
        IsLive isLive, CancellationToken cancellation);
    QCoro::Task<QList<MuseumShortEntry>> readShortEntries(std::optional<QDateTime> since);

    void finishRun(const QString& key);
    // Records the failure unless it is a cancellation.
    void endWithError(const QString& key, const Error& error, const QString& step,
        const CancellationToken& cancellation, const QStringList& secrets);
    void setRunning(const QString& key, MuseumMessage message);
    // `detail`, when given, is kept in `lastErrors` beside the saved chain.
    void saveChain(const QString& key, const MuseumThinkingChainResult& chain,
        const std::optional<QString>& detail = std::nullopt);
    void clearError(const QString& key);
    void recordFailure(
        const QString& key, const Error& error, const QString& step, const QStringList& secrets);
    void persist();

    Dependencies m_dependencies;
    std::unique_ptr<Store> m_store;
    MuseumThinkingChainArchive m_archive;
    KeyMap<MuseumThinkingChainResult> m_chains;
    KeyMap<MuseumHistoryConflictResult> m_histories;
    KeyMap<MuseumMessage> m_running;
    KeyMap<MuseumMessage> m_failures;
    MuseumStringSet m_dismissed;
    KeyMap<QString> m_lastErrors;
    KeyMap<TaskHandle> m_tasks;
    // The library searches run here, not in the global pool: Qt paints large
    // fills in that pool and the window waits for them, so a search there
    // would hold the window's painting on a machine with few cores. Last, so
    // it waits for its searches before the rest goes.
    QThreadPool m_searches;
};

} // namespace velmora
