// The record folder chosen while a session without a record yet records,
// kept in its manifest for the record the session gets when it ends.

#include "VelmoraTrovik/longsession/LongSessionSessionHousekeeping.h"

#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/longsession/LongSessionBoundSessionView.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

namespace velmora {

void LongSessionSessionHousekeeping::updatePendingRecordFolder(const QString& name)
{
    if (!m_screen.isLiveActive() || !m_session.transcriptStore())
        return;
    const LongSessionTranscriptStore& store = *m_session.transcriptStore();
    const QString folder = m_historyFolderName ? m_historyFolderName(store.directory())
                                                          : LongSessionRecordArchive::untrackedFolderMarker();
    if (folder != LongSessionRecordArchive::untrackedFolderMarker())
        return;
    // Read as it stands on disk: a pending folder choice repairs nothing.
    const auto saved = [&]() -> bool {
        const auto bytes = PosixFile::readFile(store.manifestURL());
        if (!bytes)
            return false;
        auto manifest = LongSessionTranscriptStore::Manifest::decode(*bytes);
        if (!manifest)
            return false;
        manifest->recordFolderName = name;
        return store.writeManifest(*manifest).has_value();
    };
    if (!saved())
        TROVLOG_ERROR(Trovlog::general, "LongSession: unable to save pending record folder");
}

} // namespace velmora
