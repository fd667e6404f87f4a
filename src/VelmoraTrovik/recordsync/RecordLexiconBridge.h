#pragma once

#include "VelmoraTrovik/recordsync/RecordsBridgePassLoop.h"

#include "VelmoraRecords/document/LibraryTypes.h"
#include "VelmoraRecords/store/RecordLexiconConfiguration.h"

#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/notifications/NotificationCenter.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace velmora {

class Clock;
class LearnedCorrectionStore;
class RootAccess;
class UserDefaults;
struct CloudDrive;

// Keeps the correction vocabulary of this machine (the keywords of the
// folder profiles, the automatic-correction switch and the learned
// corrections) in step with the library's lexicon file, by a three-way merge
// of the local state, the file and the baseline of the last pass, written to
// the library when it differs, applied here and stored as the new baseline.
// A deletion on either side wins over a concurrent edit on the other.
//
// Learned-correction dates travel as whole seconds; the local side is cut to
// whole seconds too, so an unchanged vocabulary compares equal to its copy in
// the file and the baseline and an idle pass writes nothing.
//
// Main thread only; the store's calls run on the worker pool and a pass
// awaits them. The owner stops the bridge before dropping it; the references
// given must outlive it.
class RecordLexiconBridge final : public QObject {
    Q_OBJECT

public:
    static inline const QString didApplyLexiconNotification = QStringLiteral("Velmora.RecordLexiconDidApply");
    static inline const QString baselineKeyPrefix = QStringLiteral("records.lexicon.baseline.v1.");

    using Configuration = RecordLexiconConfiguration;
    using KeywordEntry = RecordLexiconConfiguration::KeywordEntry;
    using LearnedEntry = RecordLexiconConfiguration::LearnedCorrectionEntry;

    struct Environment {
        UserDefaults& defaults;
        LearnedCorrectionStore& learnedStore;
        LibraryLocation location;
        const CloudDrive& drive;
        // Held open on the location's root.
        const RootAccess& root;
        Clock& clock;
        NotificationCenter& notifications;
    };

    explicit RecordLexiconBridge(Environment environment);
    ~RecordLexiconBridge() override;

    // Observes the defaults and the learned store and schedules a pass.
    void start();
    // Stops observing, drops the pending pass and releases every waiting
    // caller with success.
    void stop();
    QCoro::Task<Result<void>> synchronize();

    const QString& baselineKey() const { return m_baselineKey; }

    static Configuration merge(const Configuration& local, const std::optional<Configuration>& remote,
        const std::optional<Configuration>& baseline);
    // Sorted keys, no white space, whole-second ISO-8601 dates.
    static std::optional<QByteArray> encodedBaseline(const Configuration& configuration);

private:
    QCoro::Task<Result<void>> performSynchronizePass();
    Result<Configuration> localConfiguration();
    QCoro::Task<Result<void>> apply(const Configuration& configuration);
    void applyLocally(const Configuration& configuration);
    void observedChange();

    static Configuration mergeInitialWithoutBaseline(const Configuration& local, const Configuration& remote);
    static LearnedEntry combineEntries(const LearnedEntry& a, const LearnedEntry& b, qint64 count);

    UserDefaults& m_defaults;
    LearnedCorrectionStore& m_learnedStore;
    const LibraryLocation m_location;
    const CloudDrive& m_drive;
    NotificationCenter& m_notifications;
    std::shared_ptr<RecordLexiconConfigurationStore> m_store;
    const QString m_baselineKey;
    QMetaObject::Connection m_defaultsObserver;
    NotificationObservation m_learnedObserver;
    bool m_applyingCloudChanges = false;
    RecordsBridgePassLoop m_loop;
};

} // namespace velmora
