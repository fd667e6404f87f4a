// The revision glossary a file transcription sets up before it starts, for
// the session still bound when the set-up ends.

#include "VelmoraTrovik/longsession/LongSessionLiveRevision.h"
#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptRevisionInput.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include <QDir>
#include <QPointer>

namespace velmora {

// True means the glossary was configured for this store. Both parameters are taken by value so
// that they outlive the suspension below.
QCoro::Task<bool> LongSessionRoadCoordinator::prepareTranscriptRevisionGlossary(
    LongSessionTranscriptStore store, LongSessionTranscriptStore::Manifest manifest)
{
    // Generation and token are taken before the wait, to be compared with what holds after it.
    const QUuid generation = m_binding->boundSessionGeneration();
    const CancellationToken token = currentFileTranscriptionToken();
    QPointer<LongSessionRoadCoordinator> self(this);
    const TranscriptRevisionInput input = m_revision->input(store, manifest);
    if (!input.terms.isEmpty() && !input.legacy) {
        co_await m_revision->prepareResources();
        // The coordinator may be destroyed during the wait, so this test must come before any
        // member is touched.
        if (!self)
            co_return false;
    }
    // Paths are compared as cleaned text, so "/a/b/" matches "/a/b", but symbolic links are not
    // resolved.
    const bool sameStore = m_binding->transcriptStore()
        && QDir::cleanPath(m_binding->transcriptStore()->directory()) == QDir::cleanPath(store.directory());
    // These checks also run when there was nothing to wait for, with no terms or a legacy session.
    if (token.isCancelled() || m_binding->boundSessionGeneration() != generation || !sameStore)
        co_return false;
    m_revision->configureGlossary(store, manifest, input);
    co_return true;
}

} // namespace velmora
