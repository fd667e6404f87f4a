// A live recording's own new directory removed when an empty session is
// discarded, through the claim the recording took when it created it, but
// only while nothing was ever written into it.

#include "VelmoraTrovik/longsession/LongSessionSessionDiscard.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionNewLiveDirectory.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStringDecoder>

namespace velmora {

namespace {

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

void LongSessionSessionDiscard::removeNewLiveDirectoryIfUnwritten(const QString& directory,
    const std::optional<ExecuteSafetyGate::WorkDirectory>& cleanup, const QUuid& generation)
{
    if (hasRecordArchive(directory))
        return;
    // Loading finishes an interrupted write before the raw file is read.
    (void)LongSessionTranscriptStore(directory, m_storeEnvironment).load();
    if (rawIsBlank(directory) && cleanup) {
        const Result<void> removed
            = ExecuteSafetyGate::removeClaimedWorkDirectory(*cleanup, m_storeEnvironment.files);
        if (removed) {
            if (m_binding.boundSessionGeneration() == generation) {
                m_segments.dropPendingLiveSegmentPersists();
                m_newLiveDirectory.forget();
            }
            (void)m_screen.requestHistoryCatalogLoad(m_screen.historyBaseDirectory());
        } else {
            TROVLOG_INFO(Trovlog::general(),
                "ExecuteSafetyGate: deny mode=permanent "
                "outcome=failed(ownership-or-content-check-failed) "
                "reason=owned-directory-cleanup-refused path=%s",
                QFileInfo(cleanup->url).canonicalFilePath());
            if (m_binding.boundSessionGeneration() == generation)
                // The same text in every language.
                m_screen.setErrorMessage(QStringLiteral("空录音未能清理，请稍后重试。"));
        }
    }
}

} // namespace velmora
