#pragma once

#include <QtGlobal>

#include <set>

namespace velmora {

// Turns the key-downs and key-ups of a physically watched chord into one
// press and one release per cycle. Owned and changed by the hotkey service on
// the main thread; reset whenever the shortcut is registered anew, suspended
// or stopped.
struct RecordingShortcutCycleState {
    enum class Transition { none, activate, release };

    // The chord's keys that are down now; keys outside the chord never enter.
    std::set<quint16> pressed;
    bool activated = false;
    bool releaseSignalled = false;

    bool operator==(const RecordingShortcutCycleState&) const = default;

    // `required` is the chord's key codes. Keys may go down in any order; the
    // first key lifted after activation reports the release, and the chord
    // activates again only once all its keys are up.
    Transition transition(quint16 keyCode, bool isDown, const std::set<quint16>& required, bool isRepeat);

    void reset() { *this = RecordingShortcutCycleState{}; }
};

} // namespace velmora
