// The start-up sweep of what crashed file imports left: their private
// copies, their empty folders and the slices of the ones that stay for a
// resume.

#include "VelmoraTrovik/longsession/LongSessionFileImport.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinatorOperations.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionInterruptedImportSweep.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include <QPointer>

namespace velmora {

QCoro::Task<> LongSessionFileImport::tidyInterruptedImports()
{
    // A run that started meanwhile owns its copy and its folder.
    if (m_fileTranscriptionTask || m_sessionModel.isLiveActive())
        co_return;
    QPointer self(this);
    const QString base = m_sessionModel.historyBaseDirectory();
    const std::expected<QString, FileError> workFolder
        = m_operations.liveWorkFolder ? m_operations.liveWorkFolder() : std::expected<QString, FileError>();
    auto sweep = [work = workFolder.value_or(QString()), base, env = &m_storeEnvironment,
                     kept = m_sessionModel.activeSessionDirectory()] {
        return LongSessionInterruptedImportSweep::sweep(work, base, *env, kept);
    };
    const LongSessionInterruptedImportSweep swept = co_await runBlocking(std::move(sweep));
    if (!self)
        co_return;
    TROVLOG_INFO(Trovlog::session(),
        "LongSession: interrupted sessions tidied copies=%ld folders=%ld slices=%ld resumable=%ld closed=%ld "
        "live=%ld",
        qint64(swept.copiesRemoved), qint64(swept.foldersRemoved), qint64(swept.slicesRemoved),
        qint64(swept.resumable.size()), qint64(swept.closed.size()), qint64(swept.liveClosed.size()));
    if (swept.foldersRemoved > 0 || !swept.resumable.isEmpty() || !swept.closed.isEmpty()
        || !swept.liveClosed.isEmpty())
        (void)m_historyPaging.reloadAsked(base);
}

} // namespace velmora
