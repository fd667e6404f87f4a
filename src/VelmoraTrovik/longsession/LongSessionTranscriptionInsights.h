#pragma once

#include <QCoro/QCoroTask>

#include <optional>

namespace velmora {

class AppSettings;
struct LongSessionInsightState;

// What the file import road and its resume ask of the insights of the
// session they transcribe: a fresh start for their run, a round when text
// came, the end of the transcription, and stopping. The insights road
// answers; the live road reaches the insights through its signals and its
// context instead.
//
// Thread rule: main thread only.
class LongSessionTranscriptionInsights {
public:
    virtual ~LongSessionTranscriptionInsights() = default;

    // Resets the rolling-insight state for a new live run.
    virtual void prepareLiveInsights(bool enabled) = 0;
    // Resets the rolling-insight bookkeeping before a file transcription,
    // or restores it from the session's stored insights.
    virtual void prepareRollingInsightsForFileImport(
        const AppSettings& settings, const std::optional<LongSessionInsightState>& restoring)
        = 0;
    // How far insights have read: a continuation reads on from what its
    // session already had, an edited transcript from its start.
    virtual void setDigestedCharCount(int count) = 0;
    // After each accepted segment or slice: starts a rolling-insight round
    // when enough new text has come.
    virtual void noteTranscriptAdvanced(const AppSettings& settings) = 0;
    // At the end of a transcription: digests the tail and produces the final
    // insights, once per insight run; returns when they are done.
    virtual QCoro::Task<> finalizeRollingInsights(const AppSettings& settings) = 0;
    // The insights of a transcription that did not complete are marked
    // failed with the reason; the phase becomes incomplete.
    virtual void finishInsightsForIncompleteTranscription() = 0;
    // A running insight phase becomes paused and is stored.
    virtual void pauseInsightsForMemoryPressure() = 0;
    // Stops insight work at once; late results are dropped. Cloud
    // final-insight jobs keep running.
    virtual void cancelInsights() = 0;
    // Cancels every cloud final-insight job, then waits for each in turn.
    virtual QCoro::Task<> cancelAndWaitForCloudFinalInsights() = 0;
};

} // namespace velmora
