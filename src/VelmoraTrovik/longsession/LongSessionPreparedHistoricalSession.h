#pragma once

#include "VelmoraTrovik/longsession/LongSessionRawPresentation.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include "VelmoraBase/core/Error.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

// What an open of a past session saw of "manifest.json", to tell whether it
// changed before the result was shown
// (LongSessionStoredSessions::DiskManifestStamp).
struct LongSessionDiskManifestStamp {
    QDateTime updatedAt;
    std::optional<QUuid> activeAnalysisRunID;
    std::optional<QDateTime> insightsUpdatedAt;

    bool operator==(const LongSessionDiskManifestStamp&) const = default;
};

// A past session read off the main thread, ready to be shown
// (LongSessionStoredSessions::PreparedHistoricalSession). Apart from the
// road's header, so that the units of the road that do not open a session
// need not see the stored records.
struct LongSessionPreparedHistoricalSession {
    LongSessionHistoryItem item;
    bool hasSourceAudio = false;
    LongSessionRawPresentation rawPresentation { QString(), false };
    // None when "manifest.json" could not be read or decoded.
    std::optional<LongSessionDiskManifestStamp> diskManifestStamp;
    // Why the transcript could not be read whole, when the row holds only
    // what a list shows of it (its head): such a session is shown read-only,
    // so that no edit of the head can be saved over the whole file.
    std::optional<Error> wholeTextUnread;
};

} // namespace velmora
