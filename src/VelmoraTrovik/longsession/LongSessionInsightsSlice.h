#pragma once

#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderInsightBatchProgress.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionCloudRollingProgress.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"
#include "VelmoraTrovik/sessions/store/LongSessionOverviewState.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace velmora {

// The cards a restore checked against the transcript it showed them over,
// kept for the insight panel's first display while neither they nor the
// transcript changed since (the revisions they were checked at).
struct LongSessionCheckedInsightCards {
    quint64 rawRevision = 0;
    int rollingRevision = 0;
    int finalRevision = 0;
    int streamingRevision = 0;
    QList<LongSessionInsightItem> rolling;
    QList<LongSessionInsightItem> final;
    QList<LongSessionInsightItem> streaming;
};

// The insights' slice of the session's state, which LongSessionInsights
// writes: the rolling round's cards, summary, overview, purpose, errors and
// notices, the final analysis as it runs and after it ended, the cloud jobs,
// the folder batch, and what the insight panel redraws on.
// Plain fields. The rule of the slices: see docs/architecture.md, "The
// session's state and its owners".
struct LongSessionInsightsSlice {
    // ---- The rolling round ----
    LongSessionInsightPhase phase = LongSessionInsightPhase::idle;
    bool generationInFlight = false;
    std::optional<LongSessionOverviewState> overview;
    std::optional<LongSessionPromptPurpose> promptPurpose;
    bool promptPurposeSelectedByUser = false;
    bool liveInsightsEnabled = false;
    std::optional<LongSessionMessage> error;
    std::optional<LongSessionMessage> fallbackNotice;
    QList<LongSessionInsightItem> items;
    QString summary;
    // The cards were made from an older transcript.
    bool sourceStale = false;
    std::optional<LongSessionCloudRollingProgress> cloudRollingProgress;

    // ---- The final analysis ----
    QList<LongSessionInsightItem> finalItems;
    QList<LongSessionInsightItem> streamingItems;
    int progressCurrent = 0;
    int progressTotal = 0;
    std::optional<LongSessionMessage> stageStatusText;
    bool showsCurrentRunOnly = false;
    bool usingPreviousResult = false;
    bool finalNotesGenerated = false;
    bool finalNotesUseNaturalSummary = false;
    // The session directories (cleaned paths) whose cloud final-insight job
    // is registered.
    QSet<QString> cloudInsightSessionDirectories;
    LongSessionFolderInsightBatchProgress folderInsightBatch;

    // ---- What the panel's display is worked out from ----
    // Raised by every write the panel redraws on; the face adds the
    // transcript's and the phase's assignments to it.
    int displayVersion = 0;
    // Raised by each assignment of the rolling, final and streamed cards and
    // of the summary (and when the panel is to check them again).
    int rollingRevision = 0;
    int finalRevision = 0;
    int streamingRevision = 0;
    int summaryRevision = 0;
    std::optional<LongSessionCheckedInsightCards> checkedCards;
};

} // namespace velmora
