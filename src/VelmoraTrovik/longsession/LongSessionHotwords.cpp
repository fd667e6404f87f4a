/*
 * Gathers the enabled keywords of the folder a session is filed in, taking the folder's name from
 * the callback or, for an untracked session, from the manifest in its directory.
 */
#include "VelmoraTrovik/longsession/LongSessionHotwords.h"

#include "VelmoraTrovik/longsession/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/values/LongSessionRecordArchive.h"

#include <QDir>
#include <QFile>

namespace velmora {

QString longSessionRecordFolderName(
    const QString& sessionDirectory, const LongSessionHistoryFolderName& historyFolderName)
{
    const QString archived = historyFolderName ? historyFolderName(sessionDirectory)
                                               : LongSessionRecordArchive::untrackedFolderMarker();
    // Just the marker leads on to the manifest; an empty name from the callback is returned as it
    // is.
    if (archived != LongSessionRecordArchive::untrackedFolderMarker())
        return archived;
    QFile manifest(QDir(sessionDirectory).filePath(LongSessionTranscriptStore::manifestFileName()));
    // A manifest that does not open or decode, or that names no folder, gives an empty name.
    if (!manifest.open(QIODevice::ReadOnly))
        return QString();
    const auto decoded = LongSessionTranscriptStore::Manifest::decode(manifest.readAll());
    return decoded ? decoded->recordFolderName.value_or(QString()) : QString();
}

QStringList longSessionHotwords(const AppSettings& settings, const std::optional<QString>& sessionDirectory,
    const LongSessionHistoryFolderName& historyFolderName)
{
    const QString folderName
        = sessionDirectory ? longSessionRecordFolderName(*sessionDirectory, historyFolderName) : QString();
    QStringList hotwords;
    for (const auto& keyword : longSessionFolderProfile(settings, folderName).keywords) {
        // Disabled keywords are skipped, so a profile with none enabled gives an empty list.
        if (keyword.isEnabled)
            hotwords.append(keyword.text);
    }
    return hotwords;
}

} // namespace velmora
