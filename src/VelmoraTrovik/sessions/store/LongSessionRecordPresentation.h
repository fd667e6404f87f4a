#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"

#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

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
    // Not stored: set by the reader when the record's overview and insight
    // sections are still those the application rendered from the session's
    // own insights. The session's insight state (a failed analysis, the
    // overview's, what the notes were made of) then says more than the
    // record's copy of its cards.
    bool showsSessionInsights = false;

    bool operator==(const LongSessionRecordPresentationSnapshot&) const = default;
};

// Whether the title in a session's Markdown record must be kept against a
// title of the system's: the record's title is not one the session wrote
// itself, or the record says a user or a model set it.
struct LongSessionPortableTitleProtection {
    bool protectsRecordTitle = false;
    // The record's current title, when it is protected.
    std::optional<QString> recordTitle {};

    bool operator==(const LongSessionPortableTitleProtection&) const = default;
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

    // What of the record's title must be kept, given the titles the session
    // itself may have written there and its start. Holds the archive's
    // synchronization lock while it reads; never fails (a record it cannot
    // read protects nothing).
    virtual LongSessionPortableTitleProtection portableTitleProtection(const QString& sessionDirectory,
        const QStringList& currentTitles, const std::optional<QDateTime>& startedAt) const = 0;
};

// Stands in while no record archive is bound: no session has a record.
class LongSessionNoRecordPresentation final : public LongSessionRecordPresentationSource {
public:
    std::optional<LongSessionRecordPresentationSnapshot> presentationSnapshot(const Request&) const override
    {
        return std::nullopt;
    }

    LongSessionPortableTitleProtection portableTitleProtection(
        const QString&, const QStringList&, const std::optional<QDateTime>&) const override
    {
        return {};
    }
};

} // namespace velmora
