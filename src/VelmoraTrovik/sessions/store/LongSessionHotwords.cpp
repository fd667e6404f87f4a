/*
 * Finds the folder a session is filed under and collects that folder's enabled keyword texts. The
 * folder comes from the caller's lookup first and from the session's manifest on disk second, and
 * it then selects the profile in the settings. Nothing is cached here, so each call asks again and
 * may read the manifest file.
 */
#include "VelmoraTrovik/sessions/store/LongSessionHotwords.h"

#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include <QDir>
#include <QFile>

namespace velmora {

QString longSessionRecordFolderName(
    const QString& sessionDirectory, const LongSessionHistoryFolderName& historyFolderName)
{
    QString folderName = historyFolderName ? historyFolderName(sessionDirectory)
                                           : LongSessionRecordArchive::untrackedFolderMarker();
    // Only the marker leads on to the manifest; an empty name from the lookup counts as an answer
    // and is returned as it is.
    if (folderName != LongSessionRecordArchive::untrackedFolderMarker())
        return folderName;
    folderName.clear();
    QFile manifest(QDir(sessionDirectory).filePath(LongSessionTranscriptStore::manifestFileName()));
    if (manifest.open(QIODevice::ReadOnly)) {
        // A manifest that fails to decode leaves the name as cleared above, the same result as one
        // that cannot be opened.
        if (const auto decoded = LongSessionTranscriptStore::Manifest::decode(manifest.readAll()))
            folderName = decoded->recordFolderName.value_or(QString());
    }
    return folderName;
}

QStringList longSessionHotwords(const AppSettings& settings, const std::optional<QString>& sessionDirectory,
    const LongSessionHistoryFolderName& historyFolderName)
{
    const QString folderName
        = sessionDirectory ? longSessionRecordFolderName(*sessionDirectory, historyFolderName) : QString();
    QStringList hotwords;
    for (const auto& keyword : longSessionFolderProfile(settings, folderName).keywords) {
        if (keyword.isEnabled)
            hotwords.append(keyword.text);
    }
    return hotwords;
}

} // namespace velmora
