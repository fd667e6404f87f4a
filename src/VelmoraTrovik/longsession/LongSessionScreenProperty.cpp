#include "VelmoraTrovik/longsession/LongSessionScreenProperty.h"

namespace velmora {

LongSessionScreenGroup longSessionScreenGroupOf(LongSessionScreenProperty property)
{
    using Property = LongSessionScreenProperty;
    using Group = LongSessionScreenGroup;
    switch (property) {
    case Property::phase:
    case Property::mode:
    case Property::sessionBound:
    case Property::activeSessionDirectory:
    case Property::sessionOrigin:
    case Property::errorMessage:
    case Property::retainAudioForRetry:
    case Property::statusDetail:
    case Property::recognitionLanguageRaw:
    case Property::sessionTitle:
    case Property::manualNote:
    case Property::resumableSessionDirectory:
    case Property::continuationBaseSeconds:
    case Property::selectedEngine:
    case Property::hasSourceAudioFile:
        return Group::status;
    case Property::rawText:
    case Property::formattedRawText:
    case Property::partialText:
    case Property::rawEditingAllowed:
    case Property::rawEditError:
        return Group::transcript;
    case Property::structurePhase:
    case Property::structureStatusLabel:
    case Property::structuredText:
    case Property::structureError:
    case Property::structureProgressCurrent:
    case Property::structureProgressTotal:
    case Property::structureFromLiveSnapshot:
        return Group::structure;
    case Property::insightPhase:
    case Property::insightGenerationInFlight:
    case Property::insightOverview:
    case Property::insightPromptPurpose:
    case Property::insightPromptPurposeSelectedByUser:
    case Property::liveInsightsEnabled:
    case Property::insightError:
    case Property::insightFallbackNotice:
    case Property::insightItems:
    case Property::insightSummary:
    case Property::insightSourceStale:
    case Property::cloudRollingProgress:
    case Property::insightFinalItems:
    case Property::insightStreamingItems:
    case Property::insightProgressCurrent:
    case Property::insightProgressTotal:
    case Property::insightStageStatusText:
    case Property::insightShowsCurrentRunOnly:
    case Property::insightUsingPreviousResult:
    case Property::cloudInsightSessionDirectories:
    case Property::folderInsightBatch:
    case Property::insightFinalNotesUseNaturalSummary:
    case Property::insightFinalNotesGenerated:
        return Group::insights;
    case Property::openingHistoricalSession:
    case Property::deletingSession:
    case Property::historyError:
    case Property::recordArchiveRootUnavailable:
    case Property::selectedHistoryItem:
    case Property::historyBrowsing:
        return Group::history;
    case Property::elapsedSeconds:
    case Property::completedSegmentCount:
    case Property::queueDepth:
    case Property::throughputStatus:
    case Property::recognitionRetryStatus:
    case Property::inputLevels:
    case Property::lastSegmentLatencySeconds:
    case Property::latencyP95Seconds:
        return Group::metrics;
    case Property::pendingImportURL:
    case Property::pendingImportDisplayName:
    case Property::selectedFileName:
    case Property::fileImportStatus:
    case Property::fileProgressDone:
    case Property::fileProgressTotal:
    case Property::fileProgressNotice:
        return Group::fileProgress;
    }
    return Group::status;
}

} // namespace velmora
