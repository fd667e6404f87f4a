// The end of a session in which nothing at all was recognised: its work
// stops, the engines and the lease are given back and the screen lets it
// go. A live recording's own new directory goes too (in
// LongSessionSessionDiscardLiveDirectory.cpp), and so does a new file
// import's folder.

#include "VelmoraTrovik/longsession/LongSessionSessionDiscard.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionFileImport.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/longsession/LongSessionNewLiveDirectory.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace velmora {

QCoro::Task<> LongSessionSessionDiscard::discardEmptyRecognizedSession(
    AppLanguage lang, bool isFile, bool cancelled)
{
    const std::optional<QString> directory = m_binding.transcriptStore()
        ? std::optional(m_binding.transcriptStore()->directory())
        : m_screen.activeSessionDirectory();
    const std::optional<ExecuteSafetyGate::WorkDirectory> cleanup = m_binding.newLiveDirectory().cleanup;
    const bool ownsNewLiveDirectory
        = !isFile && directory && QFileInfo(*directory).isDir() && m_binding.madeNewLiveDirectory(*directory);

    const QUuid generation = m_binding.earlierWorkSuperseded();
    m_engines.forgetPartialRequest();

    stopEmptySessionWork();

    QPointer<LongSessionSessionDiscard> self(this);
    co_await m_engines.stopEnginesAndWait();
    if (!self)
        co_return;
    m_engines.withdrawLongRuntimeOwner();
    co_await m_live.releaseLongLease();
    // A folder removed below goes only after the store's writes already
    // asked for in it.
    if (self && (ownsNewLiveDirectory || (isFile && directory)))
        co_await m_storeWriter.jobsAskedSoFarDone();
    // Another operation took over meanwhile: nothing of it is touched.
    if (!self || m_binding.boundSessionGeneration() != generation)
        co_return;

    m_binding.sessionStoreLetGo();
    showEmptySessionDiscarded(lang, isFile, cancelled);

    if (ownsNewLiveDirectory) {
        co_await removeNewLiveDirectoryIfUnwritten(*directory, cleanup, generation);
        if (!self)
            co_return;
    }
    // A new import's folder holds nothing worth resuming.
    if (isFile && directory && m_binding.boundSessionGeneration() == generation)
        (void)m_fileImport.removeNewFileSessionDirectory(*directory);
    TROVLOG_INFO(Trovlog::general(), "LongSession: empty recording discarded isFile=%d", isFile);
}

} // namespace velmora
