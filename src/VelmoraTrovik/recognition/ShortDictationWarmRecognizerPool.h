#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/recognition/ShortDictationPreparedSessionPtr.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace velmora {

class SystemMemoryPressureGuard;

// Keeps at most one prepared recognition session warm between short
// dictations, hands it out as a lease, and drains evicted sessions one after
// the other so that two local models are never resident at once.
//
// Thread rule: main thread only. Every continuation re-checks entry, lease
// and drain identity before it acts.
class ShortDictationWarmRecognizerPool final : public QObject {
public:
    struct Key {
        QString engine;
        QString modelPath;
        // An engine-specific fingerprint; only compared.
        QString runtimeConfiguration;
        bool operator==(const Key&) const = default;

        // The path with links resolved and the node's device, inode, size,
        // modification and status-change times; for a directory also one
        // line per regular, visible file directly inside it. Never fails:
        // an unreadable node gives "missing:" and the path.
        static QString fileIdentity(const QString& path);
    };

    using Factory = std::function<PreparedSessionPtr()>;
    using YieldRuntime = std::function<QCoro::Task<>()>;
    using PressureGuardFactory = std::function<std::shared_ptr<SystemMemoryPressureGuard>()>;

    // A negative or not-a-number time-to-live becomes 0.
    ShortDictationWarmRecognizerPool(double idleTTL, bool observeSystemEvents, Clock& clock,
        PressureGuardFactory makePressureGuard = {});
    ~ShortDictationWarmRecognizerPool() override;

    double idleTTL() const { return m_idleTTL; }

    // A new lease, or nothing while a long session owns the runtime or another
    // lease is live. Never creates the session itself.
    PreparedSessionPtr checkout(
        const Key& key, std::optional<quint64> estimatedPeakResidentBytes, Factory factory);
    // Evicts the pooled entry, leased or idle, without waiting.
    void beginEvictionOfPooledEntry();
    QCoro::Task<> evictIdleAndWait();
    QCoro::Task<> evictAndWait();
    QCoro::Task<> suspendForLongSession(QUuid owner, YieldRuntime yieldRuntime);
    void resumeAfterLongSession(const QUuid& owner);
    QCoro::Task<> yieldLongSessionRuntimes();

    // Inspection for diagnostics and tests.
    bool hasPooledEntry() const { return m_entry != nullptr; }
    bool hasLiveLease() const;
    // A live lease that its holder has not begun to close.
    bool hasOpenLease() const;
    bool hasDrainInFlight() const { return m_drainTask.has_value(); }
    bool isObservingSystemEvents() const { return m_pressureGuard != nullptr; }

private:
    struct Entry;
    class Lease;
    struct Creation {
        TaskHandle handle;
        std::shared_ptr<PreparedSessionPtr> result;
    };

    QCoro::Task<PreparedSessionPtr> resource(std::shared_ptr<Entry> entry, QUuid leaseID);
    QCoro::Task<> release(std::shared_ptr<Entry> entry, QUuid leaseID, bool keepWarm);
    void beginEviction(const std::shared_ptr<Entry>& entry);
    void beginObservingIfNeeded();
    QCoro::Task<> waitForDrain();

    double m_idleTTL = 0;
    bool m_observeSystemEvents = false;
    Clock& m_clock;
    PressureGuardFactory m_makePressureGuard;
    std::shared_ptr<Entry> m_entry;
    std::optional<TaskHandle> m_idleTask;
    std::optional<TaskHandle> m_drainTask;
    std::optional<QUuid> m_drainID;
    std::set<QUuid> m_longSessionOwners;
    std::map<QUuid, YieldRuntime> m_longRuntimeYields;
    std::shared_ptr<SystemMemoryPressureGuard> m_pressureGuard;
    QMetaObject::Connection m_terminationObserver;
};

} // namespace velmora
