/*
 * Drives a DeviceAvailabilityMonitor on a fake clock and checks when it reports a default input as
 * startable. The fixture hands the monitor two operations: one reads `current`, the other stores
 * the change callback in `listener`. Reports arrive through the `stableStartable` signal and
 * collect in `reports`. A test sets `current`, calls `start()`, then moves time with `advance()`
 * or fires `notify()`; both also process Qt events, so queued work has run before the next check.
 */
#include "VelmoraTrovik/audio/DeviceAvailabilityMonitor.h"

#include "support/FakeClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

const InputFormatSnapshot kNoDevice{};
const InputFormatSnapshot kMic{QStringLiteral("alsa_input.usb-mic"), 48000, 1, true, true};
const InputFormatSnapshot kHeadset{QStringLiteral("bluez_input.headset"), 16000, 1, true, true};

class DeviceAvailabilityMonitorTest : public ::testing::Test {
protected:
    velmora::test::FakeClock clock;
    InputFormatSnapshot current = kNoDevice;
    std::function<void()> listener;
    int listenersAlive = 0;
    std::vector<InputFormatSnapshot> reports;
    // Declared last so that it is destroyed first: the handle it was given counts down
    // `listenersAlive` when it dies, and the operations read `current` through `this`.
    std::unique_ptr<DeviceAvailabilityMonitor> monitor;

    void SetUp() override
    {
        AudioInputDeviceOperations devices;
        devices.readDefaultInput = [this] { return current; };
        devices.observeChanges = [this](std::function<void()> fn) {
            listener = std::move(fn);
            ++listenersAlive;
            auto handle = std::make_unique<QObject>();
            // The handle's lifetime stands for the subscription. Its `destroyed` signal lowers the
            // count, so a test sees whether the monitor let go of the handle.
            QObject::connect(handle.get(), &QObject::destroyed, [this] { --listenersAlive; });
            return handle;
        };
        monitor = std::make_unique<DeviceAvailabilityMonitor>(clock, std::move(devices));
        QObject::connect(monitor.get(), &DeviceAvailabilityMonitor::stableStartable,
            [this](const InputFormatSnapshot& s) { reports.push_back(s); });
    }

    void advance(Clock::Duration d)
    {
        clock.advance(d);
        QCoreApplication::processEvents();
    }
    // Needs an earlier `observeChanges` call, because calling an empty std::function throws.
    void notify()
    {
        listener();
        QCoreApplication::processEvents();
    }
};

TEST_F(DeviceAvailabilityMonitorTest, FingerprintJoinsTheFiveFields)
{
    // The rate is written with one decimal even when it is whole, and a missing name becomes a
    // dash.
    EXPECT_EQ(DeviceAvailabilityMonitor::fingerprint(kMic), QStringLiteral("alsa_input.usb-mic|48000.0|1|true|true"));
    EXPECT_EQ(DeviceAvailabilityMonitor::fingerprint(kNoDevice), QStringLiteral("-|0.0|0|false|false"));
}

TEST_F(DeviceAvailabilityMonitorTest, ReportsOnceADeviceStaysStartableForTheStabilityDelay)
{
    current = kMic;
    monitor->start();
    advance(1400ms);
    EXPECT_TRUE(reports.empty());
    // 1400 ms was too short and 1600 ms in total is enough; later tests narrow the delay to
    // between 1400 and 1500 ms.
    advance(200ms);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], kMic);
    // Keeps watching but reports again only after a further change.
    advance(10s);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(DeviceAvailabilityMonitorTest, ADeviceConnectedLaterIsNoticedByThePollAndReportedAfterTheQuietDelay)
{
    monitor->start();
    advance(5s);
    EXPECT_TRUE(reports.empty()) << "no default input";
    current = kMic;
    advance(1s); // the poll sees the new fingerprint
    advance(1400ms);
    EXPECT_TRUE(reports.empty());
    advance(100ms);
    EXPECT_EQ(reports, std::vector<InputFormatSnapshot>{kMic});
}

TEST_F(DeviceAvailabilityMonitorTest, UnstartableDevicesAreNeverReportedEvenWhenStable)
{
    // The first three entries each spoil one field of an otherwise startable snapshot, so each
    // requirement is tested alone.
    const std::vector<InputFormatSnapshot> unstartable{
        {QStringLiteral("x"), 48000, 1, false, true}, // stream layout unreadable
        {QStringLiteral("x"), 0, 1, true, true},
        {QStringLiteral("x"), 48000, 0, true, true},
        kNoDevice,
    };
    for (const InputFormatSnapshot& s : unstartable) {
        current = s;
        monitor->start();
        advance(5s);
        EXPECT_TRUE(reports.empty()) << DeviceAvailabilityMonitor::fingerprint(s).toStdString();
        // Ends this watch so that the next pass starts afresh with its own snapshot.
        monitor->stop();
    }
}

TEST_F(DeviceAvailabilityMonitorTest, EveryObservedChangeRestartsTheWait)
{
    current = kMic;
    monitor->start();
    advance(1s);
    current = kHeadset;
    notify(); // the sound server's notification, ahead of the poll
    // Two seconds have now passed since `start()`, enough for a report had the wait not begun
    // again at the change.
    advance(1s);
    EXPECT_TRUE(reports.empty());
    advance(600ms);
    EXPECT_EQ(reports, std::vector<InputFormatSnapshot>{kHeadset});
}

TEST_F(DeviceAvailabilityMonitorTest, StopSuppressesThePendingReportAndStartBeginsAFreshWait)
{
    current = kMic;
    monitor->start();
    const quint64 firstGeneration = monitor->generation();
    EXPECT_EQ(listenersAlive, 1);
    advance(1s);
    monitor->stop();
    EXPECT_EQ(listenersAlive, 0);
    EXPECT_FALSE(monitor->isListening());
    advance(5s);
    EXPECT_TRUE(reports.empty());

    monitor->start();
    // The generation must grow across a stop and start, which tells the two watches apart.
    EXPECT_GT(monitor->generation(), firstGeneration);
    advance(1400ms);
    EXPECT_TRUE(reports.empty());
    advance(100ms);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(listenersAlive, 1);
}

TEST_F(DeviceAvailabilityMonitorTest, AMonitorDestroyedWhileWaitingRunsNothingLater)
{
    current = kMic;
    monitor->start();
    monitor.reset();
    advance(5s);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(listenersAlive, 0);
}

} // namespace
