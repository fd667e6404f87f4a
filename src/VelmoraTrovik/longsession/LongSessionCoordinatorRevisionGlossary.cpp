// The revision glossary a file transcription sets up before it starts, for
// the session still bound when the set-up ends.

#include "VelmoraTrovik/longsession/LongSessionBoundSession.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRevision.h"
#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

#include "VelmoraTrovik/longsession/LongSessionTranscriptRevisionInput.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include <QDir>
#include <QPointer>

namespace velmora {

QCoro::Task<bool> LongSessionRoadCoordinator::prepareTranscriptRevisionGlossary(
    LongSessionTranscriptStore store, LongSessionTranscriptStore::Manifest manifest)
{
    const QUuid generation = m_session.m_sessionGeneration;
    const CancellationToken token = currentFileTranscriptionToken();
    QPointer<LongSessionRoadCoordinator> self(this);
    const TranscriptRevisionInput input = m_revision->input(store, manifest);
    if (!input.terms.isEmpty() && !input.legacy) {
        co_await m_revision->prepareResources();
        if (!self)
            co_return false;
    }
    const bool sameStore = m_session.m_transcriptStore
        && QDir::cleanPath(m_session.m_transcriptStore->directory()) == QDir::cleanPath(store.directory());
    if (token.isCancelled() || m_session.m_sessionGeneration != generation || !sameStore)
        co_return false;
    m_revision->configureGlossary(store, manifest, input);
    co_return true;
}

} // namespace velmora
