// The session's generation provenance log: the recorder handed to model
// callers and the append of one durable line.

#include "VelmoraTrovik/sessions/store/LongSessionGenerationProvenance.h"
#include "VelmoraTrovik/sessions/store/LongSessionGenerationProvenanceRecorder.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/concurrency/OrderedMutex.h"
#include "VelmoraBase/files/JsonLinesFile.h"
#include "VelmoraBase/files/PosixFile.h"

#include <mutex>

namespace velmora {

using Store = LongSessionTranscriptStore;
using Provenance = LongSessionGenerationProvenance;

QString Store::generationProvenanceURL() const
{
    return pathOf(generationProvenanceFileName());
}

Result<Provenance::Recorder> Store::makeGenerationProvenanceRecorder() const
{
    const Result<Manifest> manifest = load();
    if (!manifest)
        return std::unexpected(manifest.error());
    const Store store = *this;
    return Provenance::Recorder(manifest->sessionID, m_directory, nullptr, m_environment->clock,
        [store](const Provenance& record) { return store.appendGenerationProvenance(record); });
}

Result<void> Store::appendGenerationProvenance(const Provenance& record) const
{
    // One append at a time in the process; the manifest is read under the
    // same lock so that the check and the write see one session.
    std::lock_guard lock(provenanceWriteLock());
    const Result<Manifest> manifest = load();
    if (!manifest)
        return std::unexpected(manifest.error());
    if (record.sessionID != manifest->sessionID) {
        return std::unexpected(Error(LongSessionGenerationProvenanceRecordingError::sessionMismatch(
            manifest->sessionID, record.sessionID)));
    }
    const Result<QByteArray> line = record.encodeLine();
    if (!line)
        return std::unexpected(line.error());
    // The append starts a fresh line when the file ends inside a torn one,
    // and syncs the line (and a new file's name) before returning.
    if (auto appended = JsonLinesFile::append(generationProvenanceURL(), *line, true); !appended)
        return std::unexpected(Error(appended.error()));
    return {};
}

} // namespace velmora
