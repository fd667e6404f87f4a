/*
 * Two triggers, the device listener and the poll, meet in notePossibleChange(), which compares a
 * fresh fingerprint with the last one and restarts the stability check only when they differ. The
 * check probes once more before it emits, so a signal rests on two matching readings. It emits
 * once per stable stretch; another signal needs a change or a new start().
 */
#include "VelmoraTrovik/audio/DeviceAvailabilityMonitor.h"

#include "VelmoraBase/audio/AudioFormat.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QPointer>

namespace velmora {

DeviceAvailabilityMonitor::DeviceAvailabilityMonitor(
    Clock& clock, AudioInputDeviceOperations devices, QObject* parent)
    : QObject(parent), m_clock(clock), m_devices(std::move(devices))
{
}

DeviceAvailabilityMonitor::~DeviceAvailabilityMonitor()
{
    m_clock.cancel(m_pollCall);
    m_clock.cancel(m_stabilityCall);
}

// Covers each field that isStartable() reads, so an input that becomes usable always changes the
// text and is noticed.
QString DeviceAvailabilityMonitor::fingerprint(const InputFormatSnapshot& s)
{
    const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringList{s.deviceUID.value_or(QStringLiteral("-")), shortestDecimalWithFraction(s.sampleRate),
                       QString::number(s.channelCount), flag(s.isPresent), flag(s.isReadable)}
        .join(QLatin1Char('|'));
}

InputFormatSnapshot DeviceAvailabilityMonitor::probe() const
{
    return m_devices.readDefaultInput();
}

void DeviceAvailabilityMonitor::start()
{
    stop();
    // stop() has already raised the number once, so a first start goes from 0 to 2.
    ++m_generation;
    // Taken before the triggers are installed, so their first comparison is not against an earlier
    // run.
    m_lastFingerprint = fingerprint(probe());
    installListeners();
    schedulePoll();
    // A microphone that is usable from the outset causes no change, so this check is the one that
    // reports it.
    scheduleStabilityCheck(m_generation);
    TROVLOG_INFO(Trovlog::audio, "DeviceAvailabilityMonitor: started gen=%llu", m_generation);
}

void DeviceAvailabilityMonitor::stop()
{
    ++m_generation;
    m_clock.cancel(m_stabilityCall);
    m_stabilityCall = 0;
    m_clock.cancel(m_pollCall);
    m_pollCall = 0;
    removeListeners();
    TROVLOG_INFO(Trovlog::audio, "DeviceAvailabilityMonitor: stopped");
}

void DeviceAvailabilityMonitor::installListeners()
{
    if (m_listening)
        return;
    QPointer<DeviceAvailabilityMonitor> self(this);
    m_listener = m_devices.observeChanges([self] {
        // Handle the change on a later turn, never inside the notifier.
        QMetaObject::invokeMethod(
            self.data(), [self] {
                if (self)
                    self->notePossibleChange("listener");
            },
            Qt::QueuedConnection);
    });
    m_listening = true;
}

void DeviceAvailabilityMonitor::removeListeners()
{
    m_listener.reset();
    m_listening = false;
}

void DeviceAvailabilityMonitor::schedulePoll()
{
    m_pollCall = m_clock.callAfter(kPollInterval, this, [this] {
        notePossibleChange("poll");
        schedulePoll();
    });
}

void DeviceAvailabilityMonitor::notePossibleChange(const char* source)
{
    const QString fp = fingerprint(probe());
    if (fp == m_lastFingerprint)
        return;
    m_lastFingerprint = fp;
    TROVLOG_INFO(Trovlog::audio, "DeviceAvailabilityMonitor: change source=%{public}s fp=%s", source, fp);
    scheduleStabilityCheck(m_generation);
}

void DeviceAvailabilityMonitor::scheduleStabilityCheck(quint64 generation)
{
    m_clock.cancel(m_stabilityCall);
    m_stabilityCall = m_clock.callAfter(kStability, this, [this, generation] {
        m_stabilityCall = 0;
        if (generation != m_generation)
            return;
        const InputFormatSnapshot snapshot = probe();
        // No retry is needed: becoming startable alters the fingerprint, which schedules a new
        // check.
        if (!snapshot.isStartable())
            return;
        // The input changed unnoticed. m_lastFingerprint stays as it was, so the next poll or
        // notification sees the difference and restarts the wait.
        if (fingerprint(snapshot) != m_lastFingerprint)
            return;
        Q_EMIT stableStartable(snapshot);
    });
}

} // namespace velmora
