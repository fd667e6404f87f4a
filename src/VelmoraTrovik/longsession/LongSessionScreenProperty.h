#pragma once

#include <QFlags>

#include <bitset>
#include <cstddef>
#include <optional>
#include <utility>

namespace velmora {

// What a panel of the long-session screen shows; each has its signal.
enum class LongSessionScreenGroup {
    status = 1 << 0, // statusChanged(): phase, mode, the bound session, its error and status line
    transcript = 1 << 1, // transcriptChanged(): the transcript, its preview line and edit state
    structure = 1 << 2, // structureChanged(): the cleaned-up transcript and its progress
    insights = 1 << 3, // insightsChanged(): cards, summary, notices and their progress
    history = 1 << 4, // historyChanged(): the history rows, their errors and the opened row
    metrics = 1 << 5, // metricsChanged(): elapsed time, counts, latencies, throughput, levels
    fileProgress = 1 << 6, // fileProgressChanged(): the staged and transcribed file
};
Q_DECLARE_FLAGS(LongSessionScreenGroups, LongSessionScreenGroup)
Q_DECLARE_OPERATORS_FOR_FLAGS(LongSessionScreenGroups)

// Every published value of the screen state, in one list: its name, the
// face whose notifier (<name>Changed()) announces it (the screen itself,
// its history or its insights) and the group whose signal follows. The
// property enum, the groups and the notifiers are all made from it, and a
// batch fires the notifiers of its changes in its order.
#define VELMORA_LONG_SESSION_SCREEN_PROPERTIES(X)                                                            \
    X(phase, screen, status)                                                                                 \
    X(mode, screen, status)                                                                                  \
    X(sessionBound, screen, status)                                                                          \
    X(activeSessionDirectory, screen, status)                                                                \
    X(sessionOrigin, screen, status)                                                                         \
    X(errorMessage, screen, status)                                                                          \
    X(retainAudioForRetry, screen, status)                                                                   \
    X(statusDetail, screen, status)                                                                          \
    X(recognitionLanguageRaw, screen, status)                                                                \
    X(sessionTitle, screen, status)                                                                          \
    X(manualNote, screen, status)                                                                            \
    X(resumableSessionDirectory, screen, status)                                                             \
    X(continuationBaseSeconds, screen, status)                                                               \
    X(selectedEngine, screen, status)                                                                        \
    X(hasSourceAudioFile, screen, status)                                                                    \
    X(rawText, screen, transcript)                                                                           \
    X(formattedRawText, screen, transcript)                                                                  \
    X(partialText, screen, transcript)                                                                       \
    X(rawEditingAllowed, screen, transcript)                                                                 \
    X(rawEditError, screen, transcript)                                                                      \
    X(structurePhase, screen, structure)                                                                     \
    X(structureStatusLabel, screen, structure)                                                               \
    X(structuredText, screen, structure)                                                                     \
    X(structureError, screen, structure)                                                                     \
    X(structureProgressCurrent, screen, structure)                                                           \
    X(structureProgressTotal, screen, structure)                                                             \
    X(structureFromLiveSnapshot, screen, structure)                                                          \
    X(insightPhase, screen, insights)                                                                        \
    X(insightGenerationInFlight, screen, insights)                                                           \
    X(insightOverview, screen, insights)                                                                     \
    X(insightPromptPurpose, screen, insights)                                                                \
    X(insightPromptPurposeSelectedByUser, screen, insights)                                                  \
    X(liveInsightsEnabled, screen, insights)                                                                 \
    X(insightError, screen, insights)                                                                        \
    X(insightFallbackNotice, screen, insights)                                                               \
    X(insightItems, screen, insights)                                                                        \
    X(insightSummary, screen, insights)                                                                      \
    X(insightSourceStale, screen, insights)                                                                  \
    X(cloudRollingProgress, screen, insights)                                                                \
    X(insightFinalItems, insights, insights)                                                                 \
    X(insightStreamingItems, insights, insights)                                                             \
    X(insightProgressCurrent, insights, insights)                                                            \
    X(insightProgressTotal, insights, insights)                                                              \
    X(insightStageStatusText, insights, insights)                                                            \
    X(insightShowsCurrentRunOnly, insights, insights)                                                        \
    X(insightUsingPreviousResult, insights, insights)                                                        \
    X(cloudInsightSessionDirectories, insights, insights)                                                    \
    X(folderInsightBatch, insights, insights)                                                                \
    X(insightFinalNotesUseNaturalSummary, insights, insights)                                                \
    X(insightFinalNotesGenerated, insights, insights)                                                        \
    X(openingHistoricalSession, screen, history)                                                             \
    X(deletingSession, screen, history)                                                                      \
    X(historyError, screen, history)                                                                         \
    X(recordArchiveRootUnavailable, screen, history)                                                         \
    X(selectedHistoryItem, history, history)                                                                 \
    X(historyBrowsing, history, history)                                                                     \
    X(elapsedSeconds, screen, metrics)                                                                       \
    X(completedSegmentCount, screen, metrics)                                                                \
    X(queueDepth, screen, metrics)                                                                           \
    X(throughputStatus, screen, metrics)                                                                     \
    X(recognitionRetryStatus, screen, metrics)                                                               \
    X(inputLevels, screen, metrics)                                                                          \
    X(lastSegmentLatencySeconds, screen, metrics)                                                            \
    X(latencyP95Seconds, screen, metrics)                                                                    \
    X(pendingImportURL, screen, fileProgress)                                                                \
    X(pendingImportDisplayName, screen, fileProgress)                                                        \
    X(selectedFileName, screen, fileProgress)                                                                \
    X(fileImportStatus, screen, fileProgress)                                                                \
    X(fileProgressDone, screen, fileProgress)                                                                \
    X(fileProgressTotal, screen, fileProgress)                                                               \
    X(fileProgressNotice, screen, fileProgress)

enum class LongSessionScreenProperty {
#define VELMORA_LONG_SESSION_SCREEN_PROPERTY_NAME(name, face, group) name,
    VELMORA_LONG_SESSION_SCREEN_PROPERTIES(VELMORA_LONG_SESSION_SCREEN_PROPERTY_NAME)
#undef VELMORA_LONG_SESSION_SCREEN_PROPERTY_NAME
};
inline constexpr int kLongSessionScreenPropertyCount = 0
#define VELMORA_LONG_SESSION_SCREEN_PROPERTY_ONE(name, face, group) +1
    VELMORA_LONG_SESSION_SCREEN_PROPERTIES(VELMORA_LONG_SESSION_SCREEN_PROPERTY_ONE)
#undef VELMORA_LONG_SESSION_SCREEN_PROPERTY_ONE
    ;

// The group whose signal a change of `property` fires too.
LongSessionScreenGroup longSessionScreenGroupOf(LongSessionScreenProperty property);

// What changed since the changes were last announced, and whether a batch
// holds the announcement back.
class LongSessionScreenChanges {
public:
    struct Pending {
        LongSessionScreenGroups groups;
        std::bitset<kLongSessionScreenPropertyCount> properties;
        // Whether the window is asked to show the history list (the last
        // ask of the batch), or nothing asked.
        std::optional<bool> historyListShown;
    };

    void enterBatch() { ++m_depth; }
    // True when the outermost batch ended: the changes are to be announced.
    bool leaveBatch() { return --m_depth == 0; }
    bool batching() const { return m_depth > 0; }
    void mark(LongSessionScreenGroup group) { m_pending.groups |= group; }
    void mark(LongSessionScreenProperty property)
    {
        m_pending.properties.set(static_cast<std::size_t>(property));
        m_pending.groups |= longSessionScreenGroupOf(property);
    }
    void askHistoryList(bool shown) { m_pending.historyListShown = shown; }
    // Taken before any signal fires: a slot's write starts an announcement
    // of its own.
    Pending take() { return std::exchange(m_pending, {}); }

private:
    int m_depth = 0;
    Pending m_pending;
};

} // namespace velmora
