/*
 * Stands in for the desktop in hot-key tests. Calls from the service are written to a list of
 * strings and its callbacks are kept, so a test can play the desktop by invoking them. The public
 * fields decide what the fake answers, and a test may change them at any time, since they are read
 * at each call.
 */
#pragma once

#include "VelmoraTrovik/hotkeys/GlobalHotKeyService.h"
#include "VelmoraTrovik/hotkeys/HotKeyPlatform.h"

#include <QStringList>

#include <map>
#include <optional>
#include <utility>

namespace velmora::test {

using Slot = HotKeyPlatform::MonitorSlot;

// A desktop that records what the service installs and answers as told.
class FakeHotKeyPlatform final : public HotKeyPlatform {
public:
    // Holds installs and removals in call order. A refused tap or monitor leaves no entry, but a
    // refused hot key does, because registerHotKey writes before it returns its status.
    QStringList calls;
    bool accessibility = true;
    bool listenAccess = true;
    // Zero means success, and another value makes registerHotKey report a failure.
    int registerStatus = 0;
    bool tapsCreatable = true;
    bool monitorsAddable = true;
    bool reenableWorks = true;
    // Indexed by key code, so codes from 0 to 127 fit.
    std::bitset<128> down;
    quint64 flags = 0;
    bool middleDown = false;

    SystemHotKeyCallback hotKeyHandler;
    std::optional<HotKeyTapKind> tap;
    TapCallback tapCallback;
    std::map<Slot, MonitorCallback> monitors;
    std::map<Slot, std::function<bool(const HotKeyMonitorEvent&)>> localConsumers;

    int installHotKeyHandler(SystemHotKeyCallback callback) override
    {
        calls << QStringLiteral("handler");
        hotKeyHandler = std::move(callback);
        return 0;
    }
    void removeHotKeyHandler() override
    {
        calls << QStringLiteral("removeHandler");
        hotKeyHandler = nullptr;
    }
    int registerHotKey(const HotKeySpec& spec, quint32 identifier) override
    {
        calls << QStringLiteral("register %1 %2").arg(identifier).arg(spec.label);
        return registerStatus;
    }
    void unregisterHotKey(quint32 identifier) override { calls << QStringLiteral("unregister %1").arg(identifier); }
    bool isAccessibilityTrusted() override { return accessibility; }
    bool isListenEventAccessGranted() override { return listenAccess; }
    // One tap at a time: a second request is refused until removeEventTap has run. A service that
    // switches kinds therefore has to remove the old tap first, which shows up as removeTap
    // between two tap entries.
    bool createEventTap(HotKeyTapKind kind, TapCallback callback) override
    {
        if (tap || !tapsCreatable)
            return false;
        calls << QStringLiteral("tap ") + toString(kind);
        tap = kind;
        tapCallback = std::move(callback);
        return true;
    }
    bool enableEventTap() override
    {
        calls << QStringLiteral("enable");
        return reenableWorks;
    }
    void removeEventTap() override
    {
        calls << QStringLiteral("removeTap");
        tap.reset();
        tapCallback = nullptr;
    }
    bool addKeyboardMonitor(MonitorSlot slot, MonitorCallback callback,
        std::function<bool(const HotKeyMonitorEvent&)> consumeLocally) override
    {
        if (!monitorsAddable)
            return false;
        calls << QStringLiteral("monitor %1").arg(int(slot));
        monitors[slot] = std::move(callback);
        localConsumers[slot] = std::move(consumeLocally);
        return true;
    }
    void removeKeyboardMonitor(MonitorSlot slot) override
    {
        calls << QStringLiteral("removeMonitor %1").arg(int(slot));
        monitors.erase(slot);
    }
    std::bitset<128> keysDown() override { return down; }
    quint64 sessionFlags() override { return flags; }
    bool isMiddleButtonDown() override { return middleDown; }

    // Returns the entries and empties the list, so the next check sees just what happened since.
    QStringList takeCalls() { return std::exchange(calls, {}); }
};

} // namespace velmora::test
