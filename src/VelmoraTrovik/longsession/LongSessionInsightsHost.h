#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace velmora {

struct LongSessionHistoryItem;

// What the insights road asks of the rest of the long session: the stored
// sessions' record update and opening, and whether other work runs on a
// session. The stored-sessions road answers; it outlives the insights road.
//
// Thread rule: main thread only.
class LongSessionInsightsHost {
public:
    virtual ~LongSessionInsightsHost() = default;

    // Queues a derived update of the record of one of this application's
    // sessions; other folders are left alone.
    virtual void publishDerivedArchiveIfNeeded(const QString& sessionDirectory) = 0;
    // Opens a past session onto the workbench as a card's press does (its
    // record read back first, then the session read, on the store's
    // writer); done once the open is over, shown or refused.
    virtual QCoro::Task<> openHistoricalSessionAsync(
        LongSessionHistoryItem item, bool cancelRunningInsights, bool recoverPreviousAnalysis)
        = 0;
    // `directory` is the session on screen and a file transcription, an
    // insight generation or live capture runs on it.
    virtual bool isBackgroundWorkActive(const QString& directory) const = 0;
};

} // namespace velmora
