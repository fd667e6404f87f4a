#pragma once

#include <QUuid>

#include <functional>
#include <optional>

namespace velmora {

// The identity of the live capture being started or running. Every
// asynchronous step of a start, resume, retry or stop compares its identity
// again after each suspension and gives up once it is no longer current.
// While a capture driver is being brought up, its start leaves a stop
// operation here, so that a stop or a newer start can end it; that
// operation is called at most once and then dropped.
//
// Thread rule: main thread only; no lock, the stop operation runs on the
// calling thread.
class LongSessionLiveCaptureLifecycle {
public:
    // Ends any current identity (calling a pending stop operation) and makes
    // a new one current.
    QUuid begin();
    // Clears the identity and calls a pending stop operation, also when no
    // identity was current.
    void cancel();
    bool isCurrent(const QUuid& id) const;
    bool isActive() const { return m_activeID.has_value(); }
    const std::optional<QUuid>& activeID() const { return m_activeID; }

    // Replaces the stop operation of the driver being started.
    void installStopDriver(std::function<void()> stopDriver) { m_stopDriver = std::move(stopDriver); }
    bool hasStopDriver() const { return static_cast<bool>(m_stopDriver); }

private:
    void callStopDriver();

    std::optional<QUuid> m_activeID;
    std::function<void()> m_stopDriver;
};

} // namespace velmora
