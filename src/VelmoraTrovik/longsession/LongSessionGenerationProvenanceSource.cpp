/*
 * Hands out a recorder for a store's model generations and refuses one that does not fit the
 * store's session. The store-backed source passes on what the store makes; the checked function
 * then compares that recorder's session with the one in the manifest. An unreadable manifest, a
 * failed source and a foreign session end in the same logged error.
 */
#include "VelmoraTrovik/longsession/LongSessionGenerationProvenanceSource.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

namespace velmora {

namespace {

const QString kProvenanceErrorDomain = QStringLiteral("Velmora.LongSession.GenerationProvenance");

} // namespace

Result<LongSessionGenerationProvenance::Recorder> LongSessionStoreGenerationProvenance::recorder(
    const LongSessionTranscriptStore& store) const
{
    return store.makeGenerationProvenanceRecorder();
}

Result<LongSessionGenerationProvenance::Recorder> requiredGenerationProvenanceRecorder(
    const LongSessionGenerationProvenanceSource& source, const LongSessionTranscriptStore& store,
    const QString& operation)
{
    // Captures `operation` by reference, which holds because it is called only inside this
    // function.
    const auto unavailable = [&operation]() -> Result<LongSessionGenerationProvenance::Recorder> {
        TROVLOG_ERROR(Trovlog::general, "LongSession: %{public}s provenance recorder unavailable", operation);
        const QString message = LongSessionL10n::provenanceRecorderUnavailable(operation);
        return std::unexpected(Error(kProvenanceErrorDomain, 1, LocalizedText { message, message, message }));
    };
    // The manifest is loaded first because its session ID is the reference the recorder is
    // measured against.
    const Result<LongSessionTranscriptStore::Manifest> manifest = store.load();
    if (!manifest)
        return unavailable();
    Result<LongSessionGenerationProvenance::Recorder> recorder = source.recorder(store);
    if (!recorder || recorder->sessionID() != manifest->sessionID)
        return unavailable();
    return recorder;
}

} // namespace velmora
