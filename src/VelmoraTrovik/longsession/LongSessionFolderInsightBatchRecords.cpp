// The records a folder insight batch takes: which records of a folder it
// would take (and of them notes), the stored record of each as read from
// disk, and what the batch shows of it and asks the analysis for.

#include "VelmoraTrovik/longsession/LongSessionFolderInsightBatch.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraTrovik/longsession/LongSessionFolderInsightBatchScope.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include <QDir>
#include <QFile>

namespace velmora {

namespace {

// One record a batch over a folder would take.
struct BatchCandidate {
    QString directory;
    bool isNote = false;
};

// The records of `folder` (none: of every folder) in the order the batch
// takes them; sessions without a record are never part of a batch. Only
// reads: the manifests as they are on disk.
QList<BatchCandidate> batchCandidates(const QString& base,
    const LongSessionTranscriptStore::Environment& environment,
    const LongSessionHistoryFolderName& folderName, const std::optional<QString>& folder)
{
    QList<BatchCandidate> kept;
    if (!folderName)
        return kept;
    for (const QString& directory :
        LongSessionTranscriptStore::historySessionDirectories(base, environment)) {
        const QString name = folderName(directory);
        if (name == LongSessionRecordArchive::untrackedFolderMarker())
            continue;
        if (folder && name != *folder)
            continue;
        bool note = false;
        QFile file(QDir(directory).filePath(LongSessionTranscriptStore::manifestFileName()));
        if (file.open(QIODevice::ReadOnly)) {
            if (const auto manifest = LongSessionTranscriptStore::Manifest::decode(file.readAll()))
                note = manifest->isManualNote.value_or(false);
        }
        kept.push_back({ directory, note });
    }
    return kept;
}

} // namespace

LongSessionFolderInsightBatch::FolderInsightBatchScope LongSessionFolderInsightBatch::scope(
    const std::optional<QString>& folder) const
{
    FolderInsightBatchScope scope;
    for (const BatchCandidate& candidate : batchCandidates(
             m_sessionModel.historyBaseDirectory(), m_storeEnvironment, m_historyFolderName, folder)) {
        ++scope.records;
        if (candidate.isNote)
            ++scope.notes;
    }
    return scope;
}

QStringList LongSessionFolderInsightBatch::recordDirectories(const QString& base,
    const LongSessionStoreEnvironment& environment, const LongSessionHistoryFolderName& folderName,
    const std::optional<QString>& folder, bool includeNotes)
{
    QStringList kept;
    // A note a person wrote is theirs: it is taken only when they chose so.
    for (const BatchCandidate& candidate : batchCandidates(base, environment, folderName, folder)) {
        if (!candidate.isNote || includeNotes)
            kept.push_back(candidate.directory);
    }
    return kept;
}

std::shared_ptr<const LongSessionHistoryItem> LongSessionFolderInsightBatch::readRecord(
    const QString& directory, const LongSessionStoreEnvironment& environment)
{
    std::optional<LongSessionTranscriptStore::HistoryItem> item
        = LongSessionTranscriptStore::historyItem(directory, true, true, environment);
    if (!item)
        return nullptr;
    return std::make_shared<const LongSessionTranscriptStore::HistoryItem>(std::move(*item));
}

LongSessionFolderInsightBatch::Record LongSessionFolderInsightBatch::describeRecord(
    const LongSessionHistoryItem& item, AppLanguage lang, Clock& clock)
{
    Record record;
    const LongSessionTranscriptStore::Manifest& manifest = item.manifest;
    record.title = LongSessionTranscriptStore::resolvedHistoryDisplayTitle(
        manifest, lang, std::nullopt, Calendar::current(clock));
    if (manifest.isManualNote == true)
        record.purpose = LongSessionPromptPurpose::personal;
    else if (manifest.insights && manifest.insights->promptPurposeSelectedByUser == true)
        record.purpose = manifest.insights->promptPurpose;
    record.rawText = item.rawText;
    return record;
}

} // namespace velmora
