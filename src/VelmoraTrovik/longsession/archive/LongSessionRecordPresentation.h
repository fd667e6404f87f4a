#pragma once

#include "VelmoraTrovik/longsession/insights/LongSessionInsightItem.h"
#include "VelmoraTrovik/longsession/insights/LongSessionInsightState.h"

#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace velmora {

// What a session's Markdown record shows now, as far as the session's own
// state does not already say it (the record may have been edited elsewhere).
struct LongSessionRecordPresentationSnapshot {
    qint64 version = 0;
    QString documentSHA256;
    QString title;
    std::optional<QString> overview;
    QList<LongSessionInsightItem> insights;
    std::optional<QString> structuredText;
    std::optional<QString> rawText;
    LongSessionPromptPurpose promptPurpose = LongSessionPromptPurpose::meeting;
    QDateTime synchronizedAt;

    bool operator==(const LongSessionRecordPresentationSnapshot&) const = default;
};

// The record archive's answer to "what does this session's record show?".
// Implementations must be safe to call from any thread and never fail: any
// read problem is no snapshot.
class LongSessionRecordPresentationSource {
public:
    struct Request {
        QString sessionDirectory;
        std::optional<QString> currentTitle;
        std::optional<QDateTime> currentTitleUpdatedAt;
        std::optional<LongSessionInsightState> currentInsights;
        std::optional<QString> currentEditedRaw;
        // Wait for the archive's synchronization lock; otherwise take it only
        // when it is free and read without it when it is not.
        bool waitForSynchronizationLock = true;
    };

    virtual ~LongSessionRecordPresentationSource() = default;

    // A snapshot only when the record shows something other than the
    // current state given.
    virtual std::optional<LongSessionRecordPresentationSnapshot> presentationSnapshot(
        const Request& request) const = 0;
};

// Stands in while no record archive is bound: no session has a record.
class LongSessionNoRecordPresentation final : public LongSessionRecordPresentationSource {
public:
    std::optional<LongSessionRecordPresentationSnapshot> presentationSnapshot(const Request&) const override
    {
        return std::nullopt;
    }
};

} // namespace velmora
