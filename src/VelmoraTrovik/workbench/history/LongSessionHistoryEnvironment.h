#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"

#include <QDateTime>
#include <QList>

#include <functional>

namespace velmora {

class AppSettings;
struct LongSessionHistoryItem;
struct LongSessionHistoryRow;
class Clock;
class LongSessionCommands;
class LongSessionViewModel;
class LongSessionWorkbenchState;

// What the history page, its list pane and its cards work with: the screen
// state they show, the window's view state they share, the commands they
// start, and the window's own steps around leaving the list. Everything
// outlives the widgets built over it.
struct LongSessionHistoryEnvironment {
    using HistoryItem = LongSessionHistoryItem;

    AppSettings& settings;
    LongSessionWorkbenchState& state;
    const LongSessionViewModel& screen;
    // None: the cards open nothing and the tabs select nothing.
    LongSessionCommands* commands = nullptr;
    // The paging monitor's clock; none: pages are asked for only by the
    // list's buttons and the anchor.
    Clock* clock = nullptr;
    LanguageProvider language;
    // Leaves the open record, then runs the step given (never after a
    // refusal); none: the step runs at once.
    std::function<void(std::function<void()> then)> leaveCurrentSession {};
    // Remembers the first card on screen before a record opens.
    std::function<void()> captureHistoryScrollAnchor {};
    std::function<bool(const LongSessionHistoryRow&)> canContinueHistoricalRecording {};
    std::function<void(const HistoryItem&)> continueRecording {};
    // Saves the raw transcript draft (committing marked text); false keeps
    // the insight start from running.
    // The open record's edited draft is saved, then `action` runs (none:
    // at once).
    std::function<void(std::function<void()> action)> saveRawDraftThen {};
    // Opens the move dialog for the records.
    std::function<void(const QList<HistoryItem>&)> beginMove {};
    // Whether an overlay blocks the page now; Ctrl+F does nothing then.
    std::function<bool()> isBlockingOverlayPresented {};
    // Whether the settings overlay is asked for; the list hides its
    // scroll thumb then.
    std::function<bool()> isSettingsOverlayRequested {};
    // Moves the calendar's month without choosing a day.
    std::function<void(const QDateTime&)> showHistoryMonth {};
    // Stores the long-session display mode ("minimal" for a written note).
    std::function<void(const QString&)> storeDisplayMode {};

    AppLanguage interfaceLanguage() const { return language(); }
    void leave(std::function<void()> then) const
    {
        if (leaveCurrentSession)
            leaveCurrentSession(std::move(then));
        else
            then();
    }
};

} // namespace velmora
