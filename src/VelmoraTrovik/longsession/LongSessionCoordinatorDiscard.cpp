// The end of a session in which nothing at all was recognised: its work
// stops, the engines and the lease are given back and the screen lets it
// go. A live recording's own new directory goes too, through the claim the
// recording took when it created it, but only while nothing was ever
// written into it.

#include "VelmoraTrovik/longsession/LongSessionFileImport.h"
#include "VelmoraTrovik/longsession/LongSessionBoundSession.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/llm/StructureWarmup.h"
#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"
#include "VelmoraTrovik/longsession/LongSessionUIUpdateCoalescer.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QStringDecoder>

namespace velmora {

namespace {

QString noTextRecognised(AppLanguage lang)
{
    return localizedLiteral(lang, "识别失败：没有识别到文字，本次转写未保留。",
        "辨識失敗：沒有辨識到文字，本次轉寫未保留。",
        "Recognition failed: no text was recognized; this transcription was not kept.");
}

// A Markdown record was written for the session.
bool hasRecordArchive(const QString& directory)
{
    QFile file(QDir(directory).filePath(QStringLiteral("record-archive.json")));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return QJsonDocument::fromJson(file.readAll()).isObject();
}

bool rawIsBlank(const QString& directory)
{
    QFile file(LongSessionTranscriptStore::preferredRawURL(directory));
    if (!file.open(QIODevice::ReadOnly))
        return true;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(file.readAll());
    return decoder.hasError() || TextTrimming::isBlank(text);
}

} // namespace

QCoro::Task<> LongSessionRoadCoordinator::discardEmptyRecognizedSession(
    AppLanguage lang, bool isFile, bool cancelled)
{
    const std::optional<QString> directory = m_session.m_transcriptStore
        ? std::optional(m_session.m_transcriptStore->directory())
        : m_viewModel.activeSessionDirectory();
    const std::optional<ExecuteSafetyGate::WorkDirectory> cleanup = m_session.m_newlyCreatedLiveCleanup;
    const bool ownsNewLiveDirectory = !isFile && directory && QFileInfo(*directory).isDir()
        && m_session.m_newlyCreatedLiveDirectory
        && QDir::cleanPath(*directory) == QDir::cleanPath(*m_session.m_newlyCreatedLiveDirectory);

    const QUuid generation = QUuid::createUuid();
    m_session.m_sessionGeneration = generation;
    m_session.m_activePartialRequestID.reset();

    cancelStructure();
    cancelInsights();
    if (m_session.m_asrWarmupTask) {
        m_session.m_asrWarmupTask->cancel();
        m_session.m_asrWarmupTask.reset();
    }
    m_whisperSession->shutdown();
    m_memoryGuard.stop();
    if (m_live->opensCaptureDevices())
        StructureWarmup::resumeAfterLongSession();
    m_live->resetElapsedTime();

    QPointer<LongSessionRoadCoordinator> self(this);
    co_await stopEnginesAndWait();
    if (!self)
        co_return;
    withdrawLongRuntimeOwner();
    co_await m_live->releaseLongLease();
    // Another operation took over meanwhile: nothing of it is touched.
    if (!self || m_session.m_sessionGeneration != generation)
        co_return;

    m_session.m_transcriptStore.reset();
    clearWorkbenchSessionStateAfterDiscard(LongSessionHistoryListOnDiscard::close);
    if (isFile && cancelled) {
        m_viewModel.setPhase(LongSessionPhase::idle);
        m_viewModel.setErrorMessage(LongSessionMessage::of<&LongSessionL10n::fileImportCancelled>());
        m_viewModel.setFileImportStatus(LongSessionMessage::of<&LongSessionL10n::fileImportCancelled>());
    } else if (isFile) {
        m_viewModel.setPhase(LongSessionPhase::failed);
        m_viewModel.setErrorMessage(LongSessionMessage::of<&noTextRecognised>());
        m_viewModel.setFileImportStatus(QString());
    } else {
        m_viewModel.setPhase(LongSessionPhase::idle);
        m_viewModel.setErrorMessage(std::nullopt);
    }
    if (m_session.m_partialCoalescer) {
        m_session.m_partialCoalescer->flush();
        m_session.m_partialCoalescer.reset();
    }
    m_viewModel.updatePartialText(QString());
    m_viewModel.setThroughputStatus(QString());
    (void)m_viewModel.requestHistoryCatalogLoad(m_viewModel.historyBaseDirectory());
    m_viewModel.refreshStatusDetail(lang);

    if (ownsNewLiveDirectory && !hasRecordArchive(*directory)) {
        // Loading finishes an interrupted write before the raw file is read.
        (void)LongSessionTranscriptStore(*directory, m_storeEnvironment).load();
        if (rawIsBlank(*directory) && cleanup) {
            const Result<void> removed
                = ExecuteSafetyGate::removeClaimedWorkDirectory(*cleanup, m_storeEnvironment.files);
            if (removed) {
                if (m_session.m_sessionGeneration == generation) {
                    m_session.m_pendingLiveSegmentPersists.clear();
                    m_session.m_pendingLiveSegmentStore.reset();
                    m_session.m_newlyCreatedLiveDirectory.reset();
                    m_session.m_newlyCreatedLiveCleanup.reset();
                }
                (void)m_viewModel.requestHistoryCatalogLoad(m_viewModel.historyBaseDirectory());
            } else {
                TROVLOG_INFO(Trovlog::general(),
                    "ExecuteSafetyGate: deny mode=permanent "
                    "outcome=failed(ownership-or-content-check-failed) "
                    "reason=owned-directory-cleanup-refused path=%s",
                    QFileInfo(cleanup->url).canonicalFilePath());
                if (m_session.m_sessionGeneration == generation)
                    // The same text in every language.
                    m_viewModel.setErrorMessage(QStringLiteral("空录音未能清理，请稍后重试。"));
            }
        }
    }
    // A new import's folder holds nothing worth resuming.
    if (isFile && directory && m_session.m_sessionGeneration == generation)
        (void)m_fileImport->removeNewFileSessionDirectory(*directory);
    TROVLOG_INFO(Trovlog::general(), "LongSession: empty recording discarded isFile=%d", isFile);
}

} // namespace velmora
