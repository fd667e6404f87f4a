#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

class Calendar;

// One record as the history lists hold it: what a card, the search, the
// days and their markers and the checks of the record's actions read, and
// nothing else. A list may hold every record of years of use; an action
// that needs the record reads it from the store.
struct LongSessionHistoryRow {
    QUuid id;
    QString directory;
    // What the title is made of.
    std::optional<QString> displayTitle;
    std::optional<LongSessionDisplayTitleSource> displayTitleSource;
    QDateTime startedAt;
    // The day the lists file the record under.
    QDateTime sortDate;
    std::optional<double> durationSeconds;
    qint64 rawCharacterCount = 0;
    // Of the transcript, the start that shows whether there is any text.
    QString rawHead;
    // One line for lists.
    QString preview;
    // The characters recorded on each day; none for a record without
    // recording batches, whose characters count on the day it started.
    std::optional<QList<LongSessionRecordedCharacterContribution>> characterContributions;
    std::optional<LongSessionPromptPurpose> promptPurpose;
    bool terminal = false;
    bool isManualNote = false;
    bool isTranscriptionComplete = true;
    // The record has insight cards or a summary.
    bool hasInsights = false;
    // The record's manifest cannot be read: the row stands for its folder.
    bool manifestUnreadable = false;
    // The record's folder is a copy of another record's folder.
    bool copiedFolder = false;

    bool operator==(const LongSessionHistoryRow&) const = default;

    // The row of a record read from the store.
    static LongSessionHistoryRow listed(const LongSessionHistoryItem& item);
    static QList<LongSessionHistoryRow> listed(const QList<LongSessionHistoryItem>& items);
    // A manifest holding only what the title is made of, for the store's
    // title rules.
    LongSessionManifest titleFields() const;
    // The characters recorded on `day`.
    qint64 recordedCharacterCount(const QDateTime& day, const Calendar& calendar) const;
};

} // namespace velmora
