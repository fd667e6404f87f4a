/*
 * Plays the sound server behind SystemAudioTapOperations, so that tests can script each answer and
 * inspect the order of calls. `operations()` returns callbacks that capture the FakeServer itself
 * and read its fields when called, so a test may change an answer after handing them out, but the
 * object must stay at its address and outlive them. Callbacks passed in by the code under test are
 * stored in `formatChanged`, `io` and `readFailed`, for a test to fire by hand.
 */
#pragma once

#include "VelmoraTrovik/audio/SystemAudioTapOperations.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

inline SystemAudioStreamDescription floatInterleaved(double rate, quint32 channels)
{
    // Each sample is a 32-bit float of four bytes, so two channels give 8 bytes per frame.
    return { rate, true, true, false, false, false, channels * 4, channels, 32 };
}

// A sound server for the computer-audio tap whose answers the test scripts;
// every call that builds or tears down is recorded in `calls`.
struct FakeServer {
    std::vector<std::string> calls;
    int createTapStatus = 0;
    std::optional<QString> defaultOutput = QStringLiteral("speakers");
    int createAggregateStatus = 0;
    std::optional<SystemAudioStreamDescription> format = floatInterleaved(48000, 2);
    std::optional<double> nominalRate = 48000;
    bool canObserveFormat = true;
    int createIOProcStatus = 0;
    int startIOStatus = 0;
    std::function<void()> formatChanged;
    SystemAudioTapOperations::IOBlock io;
    std::function<void()> readFailed;
    // Runs inside streamFormat(), e.g. to hold a format refresh.
    std::function<void()> duringStreamFormat;
    std::function<void()> onStopObservingFormat;

    SystemAudioTapOperations operations()
    {
        SystemAudioTapOperations ops;
        ops.createTap = [this] {
            calls.push_back("createTap");
            return createTapStatus;
        };
        ops.destroyTap = [this] { calls.push_back("destroyTap"); };
        ops.defaultOutputDevice = [this] {
            calls.push_back("defaultOutputDevice");
            return defaultOutput;
        };
        ops.createAggregate = [this](const QString& device) {
            // The device name is part of the entry, for example "createAggregate:speakers", so a
            // comparison also checks which output was chosen.
            calls.push_back("createAggregate:" + device.toStdString());
            return createAggregateStatus;
        };
        ops.destroyAggregate = [this] { calls.push_back("destroyAggregate"); };
        ops.streamFormat = [this] {
            // The hook runs before `format` is read, so a hook that changes `format` decides what
            // this same call returns. Neither this read nor the rate read is added to `calls`.
            if (duringStreamFormat)
                duringStreamFormat();
            return format;
        };
        ops.nominalSampleRate = [this] { return nominalRate; };
        ops.observeFormat = [this](std::function<void()> changed) {
            calls.push_back("observeFormat");
            // Stored even when the answer is a refusal.
            formatChanged = std::move(changed);
            return canObserveFormat;
        };
        ops.stopObservingFormat = [this] {
            calls.push_back("stopObservingFormat");
            // Runs while `formatChanged` is still set, so the hook can fire a format change in the
            // middle of the teardown.
            if (onStopObservingFormat)
                onStopObservingFormat();
            formatChanged = nullptr;
        };
        ops.createIOProc = [this](SystemAudioTapOperations::IOBlock block, std::function<void()> failed) {
            calls.push_back("createIOProc");
            io = std::move(block);
            readFailed = std::move(failed);
            return createIOProcStatus;
        };
        ops.destroyIOProc = [this] {
            // The block is kept so a test can play a read that races the stop.
            calls.push_back("destroyIOProc");
        };
        ops.startIO = [this] {
            calls.push_back("startIO");
            return startIOStatus;
        };
        ops.stopIO = [this] { calls.push_back("stopIO"); };
        return ops;
    }
};

} // namespace velmora::test
