// What the folder batch tells the insights: the progress of its run over a
// record folder, one record after another, as the batch's report shows it.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsSlice.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderInsightBatchProgress.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include <QDateTime>
#include <QUuid>

namespace velmora {

using Progress = LongSessionFolderInsightBatchProgress;

// Publishes the progress of a folder batch by replacing it whole: a copy of the value in m_slice
// is edited and handed to setFolderInsightBatch, so the stored value is not changed in place.
// changeFolderBatch holds that pattern; the stop and analysis reports spell it out because they
// may return without publishing, and a start or a dismissal publishes a new value. Records are
// addressed by their index in entries, so folderBatchListed has to come before the calls about a
// record.
template <class Change> void LongSessionInsights::changeFolderBatch(Change change)
{
    Progress progress = m_slice.folderInsightBatch;
    change(progress);
    setFolderInsightBatch(std::move(progress));
}

void LongSessionInsights::folderBatchStarted(const QString& label, const QDateTime& now, AppLanguage lang)
{
    setFolderInsightBatch(Progress::started(label, now, lang));
}

// A stop request adds a note and leaves the outcome as it is, unlike folderBatchInterrupted, which
// sets the outcome too.
void LongSessionInsights::folderBatchStopAsked(const QString& note)
{
    // Before the first batch there is nothing to note the stop on.
    Progress progress = m_slice.folderInsightBatch;
    if (progress.outcome == u"notStarted")
        return;
    progress.notes.push_back(note);
    setFolderInsightBatch(std::move(progress));
}

void LongSessionInsights::folderBatchListed(const QStringList& directories, const QString& buildIdentity)
{
    changeFolderBatch([&](Progress& p) { p.freezeEntries(directories, buildIdentity); });
}

void LongSessionInsights::folderBatchInterrupted(const QString& note)
{
    changeFolderBatch([&](Progress& p) {
        p.notes.push_back(note);
        p.outcome = QStringLiteral("interrupted");
    });
}

// The index must be a valid position in entries; it is used here as given.
void LongSessionInsights::folderRecordStarted(qsizetype index, const QString& name)
{
    changeFolderBatch([&](Progress& p) {
        p.entries[index].status = QStringLiteral("running");
        p.current = name;
        // The segment counts belong to the record now running. Left alone, a finished record's 12
        // of 12 would stand beside the new name until the first progress report.
        p.segmentDone = 0;
        p.segmentTotal = 0;
    });
}

void LongSessionInsights::folderRecordDescribed(
    qsizetype index, const QString& title, const std::optional<LongSessionPromptPurpose>& purpose)
{
    changeFolderBatch([&](Progress& p) {
        p.entries[index].title = title;
        // The purpose is kept as text, and a record described without one loses a purpose set
        // earlier.
        p.entries[index].purpose = purpose ? std::optional<QString>(toString(*purpose)) : std::nullopt;
        p.current = title;
    });
}

void LongSessionInsights::folderRecordSkipped(qsizetype index, const QString& reason, const QString& note)
{
    changeFolderBatch([&](Progress& p) {
        ++p.skipped;
        // The note goes to the batch's list, while the reason stays with the entry.
        p.notes.push_back(note);
        p.entries[index].status = QStringLiteral("skipped");
        p.entries[index].reason = reason;
    });
}

void LongSessionInsights::folderRecordAnalysisProgressed(
    qsizetype index, const QUuid& runID, qint64 done, qint64 total)
{
    Progress progress = m_slice.folderInsightBatch;
    // A report for an index past the end of the list is dropped and nothing is published.
    if (index >= progress.entries.size())
        return;
    if (progress.entries[index].runID != runID)
        progress.entries[index].runID = runID;
    progress.segmentDone = done;
    progress.segmentTotal = total;
    setFolderInsightBatch(std::move(progress));
}

void LongSessionInsights::folderRecordFailed(qsizetype index, const QString& title, const QString& text)
{
    changeFolderBatch([&](Progress& p) {
        p.entries[index].status = QStringLiteral("failed");
        p.entries[index].reason = text;
        ++p.failed;
        p.notes.push_back(title + QStringLiteral("：") + text);
    });
}

// A partial record counts as failed although its entry says "partial": three completed records and
// one partial one give succeeded 3 and failed 1.
void LongSessionInsights::folderRecordPartial(qsizetype index, const QUuid& runID, const QString& note)
{
    changeFolderBatch([&](Progress& p) {
        p.entries[index].runID = runID;
        p.entries[index].status = QStringLiteral("partial");
        ++p.failed;
        p.notes.push_back(note);
    });
}

// Status and counters stay untouched here; folderRecordCompleted or folderRecordPartial settles
// them.
void LongSessionInsights::folderRecordAnalysed(
    qsizetype index, const QUuid& runID, const std::optional<QString>& overviewStatus)
{
    changeFolderBatch([&](Progress& p) {
        p.entries[index].runID = runID;
        p.entries[index].overviewStatus = overviewStatus;
    });
}

void LongSessionInsights::folderRecordCompleted(qsizetype index, const std::optional<QString>& reason)
{
    changeFolderBatch([&](Progress& p) {
        ++p.succeeded;
        p.entries[index].status = QStringLiteral("completed");
        // Without a new reason, the one already on the entry is kept.
        if (reason)
            p.entries[index].reason = reason;
    });
}

void LongSessionInsights::folderBatchFinished(bool cancelled, const QDateTime& now)
{
    changeFolderBatch([&](Progress& p) { p.finish(cancelled, now); });
}

// Dismissing puts a default-constructed value in place of the old one, so entries, notes and
// counters go together.
void LongSessionInsights::folderBatchDismissed()
{
    setFolderInsightBatch(Progress {});
}

} // namespace velmora
