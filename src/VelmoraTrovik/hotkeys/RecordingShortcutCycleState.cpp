/*
 * Folds a chord's key-downs and key-ups into one activate and one release, remembering between
 * calls which keys are down and what was already signalled.
 */
#include "VelmoraTrovik/hotkeys/RecordingShortcutCycleState.h"

#include <algorithm>

namespace velmora {

RecordingShortcutCycleState::Transition RecordingShortcutCycleState::transition(quint16 keyCode, bool isDown,
                                                                                const std::set<quint16>& required,
                                                                                bool isRepeat)
{
    if (required.empty() || !required.contains(keyCode))
        return Transition::none;

    const auto anyRequiredDown = [&] {
        return std::any_of(required.begin(), required.end(), [&](quint16 code) { return pressed.contains(code); });
    };

    if (isDown) {
        if (isRepeat)
            return Transition::none;
        // Catches a second down without a key-up between, even when it is not flagged as a repeat.
        if (!pressed.insert(keyCode).second)
            return Transition::none;
        if (activated)
            return Transition::none;
        const bool allDown = std::all_of(required.begin(), required.end(), [&](quint16 code) { return pressed.contains(code); });
        if (!allDown)
            return Transition::none;
        activated = true;
        releaseSignalled = false;
        return Transition::activate;
    }

    const bool wasDown = pressed.erase(keyCode) > 0;
    if (wasDown && activated && !releaseSignalled) {
        releaseSignalled = true;
        // With 59 and 58 held, lifting 58 releases but keeps the flags while 59 is down, so
        // pressing 58 again activates nothing.
        if (!anyRequiredDown())
            reset();
        return Transition::release;
    }
    // Also clears a chord that was let go before it was complete.
    if (!anyRequiredDown())
        reset();
    return Transition::none;
}

} // namespace velmora
