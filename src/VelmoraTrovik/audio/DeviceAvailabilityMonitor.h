#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/audio/InputFormatProbe.h"

#include <QObject>

#include <functional>
#include <memory>

namespace velmora {

// Waits for a usable microphone: emits stableStartable once the
// default input has been startable and unchanged for 1.5 s. Changes are
// noticed by the sound server's device notifications and a one-second poll;
// every observed change restarts the wait. Main thread only.
class DeviceAvailabilityMonitor : public QObject {
    Q_OBJECT
public:
    // `devices` reads the default input and registers the change listener.
    DeviceAvailabilityMonitor(Clock& clock, AudioInputDeviceOperations devices, QObject* parent = nullptr);
    ~DeviceAvailabilityMonitor() override;

    void start();
    void stop();

    quint64 generation() const { return m_generation; }
    bool isListening() const { return m_listening; }

    // "<uid or ->|<rate, with a fraction>|<channels>|<present>|<readable>"
    static QString fingerprint(const InputFormatSnapshot& snapshot);

    static constexpr Clock::Duration kStability = std::chrono::milliseconds(1500);
    static constexpr Clock::Duration kPollInterval = std::chrono::seconds(1);

Q_SIGNALS:
    void stableStartable(const InputFormatSnapshot& snapshot);

private:
    InputFormatSnapshot probe() const;
    void notePossibleChange(const char* source);
    void scheduleStabilityCheck(quint64 generation);
    void schedulePoll();
    void installListeners();
    void removeListeners();

    Clock& m_clock;
    AudioInputDeviceOperations m_devices;
    quint64 m_generation = 0;
    Clock::CallId m_pollCall = 0;
    Clock::CallId m_stabilityCall = 0;
    QString m_lastFingerprint;
    std::unique_ptr<QObject> m_listener;
    bool m_listening = false;
};

} // namespace velmora
