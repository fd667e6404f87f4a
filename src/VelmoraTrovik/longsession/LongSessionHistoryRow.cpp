/*
 * Copies what the lists need out of a full store record into a row, then answers questions about
 * days and titles from that row alone, without going back to the store. Most fields are plain
 * copies; the recording batches are flattened into one list, and the insights shrink to a purpose
 * and a flag.
 */
#include "VelmoraTrovik/longsession/LongSessionHistoryRow.h"

#include "VelmoraBase/dates/Calendar.h"

namespace velmora {

LongSessionHistoryRow LongSessionHistoryRow::listed(const LongSessionHistoryItem& item)
{
    const LongSessionManifest& manifest = item.manifest;
    LongSessionHistoryRow row;
    row.id = item.id;
    row.directory = item.directory;
    row.displayTitle = manifest.displayTitle;
    row.displayTitleSource = manifest.displayTitleSource;
    row.startedAt = manifest.startedAt;
    row.sortDate = manifest.historySortDate();
    row.durationSeconds = manifest.durationSeconds;
    row.rawCharacterCount = manifest.rawCharacterCount;
    // Nothing is cut here, so the row holds as much text as the item brought.
    row.rawHead = item.rawText;
    row.preview = item.preview;
    // Batches that are present but empty still give an empty list rather than none, and
    // recordedCharacterCount then answers 0 for each day instead of falling back to the start day.
    if (manifest.recordingBatches) {
        QList<LongSessionRecordedCharacterContribution> contributions;
        for (const LongSessionRecordingBatch& batch : *manifest.recordingBatches)
            contributions.append(batch.characterContributions);
        row.characterContributions = std::move(contributions);
    }
    if (const std::optional<LongSessionInsightState>& insights = manifest.insights) {
        row.promptPurpose = insights->promptPurpose;
        // One of the three is enough. A summary of spaces alone does not count, and the purpose
        // above is kept even when the flag stays false.
        row.hasInsights = !insights->items.isEmpty()
            || (insights->finalItems && !insights->finalItems->isEmpty())
            || (insights->summary && !insights->summary->trimmed().isEmpty());
    }
    row.terminal = manifest.terminal;
    row.isManualNote = manifest.isManualNote.value_or(false);
    row.isTranscriptionComplete = manifest.isTranscriptionComplete();
    row.manifestUnreadable = item.manifestUnreadable;
    row.copiedFolder = item.copiedFolder;
    return row;
}

QList<LongSessionHistoryRow> LongSessionHistoryRow::listed(const QList<LongSessionHistoryItem>& items)
{
    QList<LongSessionHistoryRow> rows;
    rows.reserve(items.size());
    for (const LongSessionHistoryItem& item : items)
        rows.append(listed(item));
    return rows;
}

// The other members keep their defaults, so the result does not stand for the whole record.
LongSessionManifest LongSessionHistoryRow::titleFields() const
{
    LongSessionManifest manifest;
    manifest.displayTitle = displayTitle;
    manifest.displayTitleSource = displayTitleSource;
    manifest.startedAt = startedAt;
    return manifest;
}

// Without contributions, a record of 500 characters started on Monday gives 500 for Monday and 0
// for Tuesday. With contributions of 300 on Monday and 200 on Tuesday, each day gets its own share
// and rawCharacterCount is not read.
qint64 LongSessionHistoryRow::recordedCharacterCount(const QDateTime& day, const Calendar& calendar) const
{
    if (!characterContributions)
        return calendar.isSameDay(startedAt, day) ? rawCharacterCount : 0;
    qint64 total = 0;
    for (const LongSessionRecordedCharacterContribution& contribution : *characterContributions) {
        if (calendar.isSameDay(contribution.recordedAt, day))
            total += contribution.characterCount;
    }
    return total;
}

} // namespace velmora
