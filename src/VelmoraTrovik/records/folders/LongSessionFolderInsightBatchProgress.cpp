#include "VelmoraTrovik/records/folders/LongSessionFolderInsightBatchProgress.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

#include <QFileInfo>

namespace velmora {

LongSessionFolderInsightBatchProgress LongSessionFolderInsightBatchProgress::started(
    const QString& folder, const QDateTime& now, AppLanguage lang)
{
    LongSessionFolderInsightBatchProgress progress;
    progress.batchID = QUuid::createUuid();
    progress.startedAt = now;
    progress.folder = folder.trimmed().isEmpty()
        ? localizedLiteral(lang, "默认记录夹", "預設記錄夾", "Default record folder")
        : folder;
    return progress;
}

void LongSessionFolderInsightBatchProgress::freezeEntries(
    const QStringList& sessionDirectories, const QString& identity)
{
    entries.clear();
    for (const QString& directory : sessionDirectories) {
        Entry entry;
        entry.sessionDirectoryName = QFileInfo(directory).fileName();
        entries.push_back(std::move(entry));
    }
    total = entries.size();
    buildIdentity = identity;
}

void LongSessionFolderInsightBatchProgress::finish(bool cancelled, const QDateTime& now)
{
    running = false;
    endedAt = now;
    if (outcome == QLatin1String("running"))
        outcome = cancelled ? QStringLiteral("cancelled") : QStringLiteral("completed");
    if (outcome == QLatin1String("completed"))
        return;
    for (Entry& entry : entries) {
        if (entry.status == QLatin1String("running"))
            entry.status = outcome;
    }
}

} // namespace velmora
