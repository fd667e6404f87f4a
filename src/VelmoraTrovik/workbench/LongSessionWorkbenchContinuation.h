#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchPredicates.h"

#include <functional>
#include <optional>

namespace velmora {

struct LongSessionHistoryRow;

class LongRecordSubmitter;
class LongSessionCommands;
class LongSessionViewModel;
class LongSessionWorkbenchDrafts;
class LongSessionWorkbenchState;

// Continuing a finished recording, the open one or one from the history:
// the open document's edits are saved and handed back first, then the
// coordinator takes over. `isStartingContinuation` is held from the hand-over
// until the coordinator's call returns, so a second press starts nothing.
// Main thread only; everything in the environment outlives it.
class LongSessionWorkbenchContinuation final {
public:
    using HistoryItem = LongSessionHistoryItem;

    struct Environment {
        LongSessionWorkbenchState& state;
        const LongSessionViewModel& screen;
        LongSessionCommands& commands;
        LongSessionWorkbenchDrafts& drafts;
        LongRecordSubmitter& submitter;
        std::function<LongSessionWorkbenchInputs()> inputs;
        // Ends a title edit in progress.
        std::function<void()> commitSessionTitleEdit {};
        // Drops the first-use tour's active coachmark; none: no tour.
        std::function<void()> clearCoachmark {};
    };

    // Whether the open document offers continuing: a bound, finished
    // record with text (an empty written note too), not opening, with no
    // file waiting for its import.
    static bool showsContinuationAction(const LongSessionWorkbenchInputs& in,
        const std::optional<QString>& activeSessionDirectory, const QString& currentRawForActions);

    explicit LongSessionWorkbenchContinuation(Environment environment);

    bool showsContinuationAction() const;
    bool canContinueHistoricalRecording(const LongSessionHistoryRow& item) const;
    // Continues the open record (none) or `item`; returns at once.
    void continueRecording(const std::optional<HistoryItem>& item = std::nullopt);
    // Gives the saved raw draft back to the session; false while edits are
    // unsaved or the submitter refuses.
    bool releaseSavedRawDraftForContinuation();
    // Remembers the first history row on screen.
    void captureHistoryScrollAnchor();

private:
    bool isBusy() const;
    // The continuation once the raw draft is saved.
    void continueSavedRecording(const std::optional<HistoryItem>& item);

    Environment m_env;
};

} // namespace velmora
