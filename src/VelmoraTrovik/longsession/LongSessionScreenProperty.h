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

// Every published value of the screen state, each with its own notifier
// (<name>Changed()) on the face that shows it.
enum class LongSessionScreenProperty {
    // status
    phase,
    mode,
    sessionBound,
    activeSessionDirectory,
    sessionOrigin,
    errorMessage,
    retainAudioForRetry,
    statusDetail,
    recognitionLanguageRaw,
    sessionTitle,
    manualNote,
    resumableSessionDirectory,
    continuationBaseSeconds,
    selectedEngine,
    hasSourceAudioFile,
    // transcript
    rawText,
    formattedRawText,
    partialText,
    rawEditingAllowed,
    rawEditError,
    // structure
    structurePhase,
    structureStatusLabel,
    structuredText,
    structureError,
    structureProgressCurrent,
    structureProgressTotal,
    structureFromLiveSnapshot,
    // insights
    insightPhase,
    insightGenerationInFlight,
    insightOverview,
    insightPromptPurpose,
    insightPromptPurposeSelectedByUser,
    liveInsightsEnabled,
    insightError,
    insightFallbackNotice,
    insightItems,
    insightSummary,
    insightSourceStale,
    cloudRollingProgress,
    insightFinalItems,
    insightStreamingItems,
    insightProgressCurrent,
    insightProgressTotal,
    insightStageStatusText,
    insightShowsCurrentRunOnly,
    insightUsingPreviousResult,
    cloudInsightSessionDirectories,
    folderInsightBatch,
    insightFinalNotesUseNaturalSummary,
    insightFinalNotesGenerated,
    // history
    openingHistoricalSession,
    deletingSession,
    historyError,
    recordArchiveRootUnavailable,
    selectedHistoryItem,
    historyBrowsing,
    // metrics
    elapsedSeconds,
    completedSegmentCount,
    queueDepth,
    throughputStatus,
    recognitionRetryStatus,
    inputLevels,
    lastSegmentLatencySeconds,
    latencyP95Seconds,
    // fileProgress
    pendingImportURL,
    pendingImportDisplayName,
    selectedFileName,
    fileImportStatus,
    fileProgressDone,
    fileProgressTotal,
    fileProgressNotice,
};
inline constexpr int kLongSessionScreenPropertyCount
    = static_cast<int>(LongSessionScreenProperty::fileProgressNotice) + 1;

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
