// A live recording's own new directory removed when an empty session is
// discarded, through the claim the recording took when it created it, but
// only while nothing was ever written into it. The store's writer reads the
// folder and removes it, after the writes asked for before.

#include "VelmoraTrovik/longsession/LongSessionSessionDiscard.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionNewLiveDirectory.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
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

QCoro::Task<> LongSessionSessionDiscard::removeNewLiveDirectoryIfUnwritten(QString directory,
    std::optional<ExecuteSafetyGate::WorkDirectory> cleanup, QUuid generation)
{
    // What the store's writer found and did: the folder kept, removed, or
    // refused by the gate (with the claimed folder's path, links resolved).
    struct Removal {
        enum class Outcome { kept, removed, refused } outcome = Outcome::kept;
        QString refusedPath;
    };
    auto remove = [directory, cleanup, environment = &m_storeEnvironment] {
        Removal removal;
        if (hasRecordArchive(directory))
            return removal;
        // Loading finishes an interrupted write before the raw file is read.
        (void)LongSessionTranscriptStore(directory, *environment).load();
        if (!rawIsBlank(directory) || !cleanup)
            return removal;
        if (ExecuteSafetyGate::removeClaimedWorkDirectory(*cleanup, environment->files)) {
            removal.outcome = Removal::Outcome::removed;
        } else {
            removal.outcome = Removal::Outcome::refused;
            removal.refusedPath = QFileInfo(cleanup->url).canonicalFilePath();
        }
        return removal;
    };
    QPointer<LongSessionSessionDiscard> self(this);
    const Removal removal = co_await m_storeWriter.run(std::move(remove));
    if (!self)
        co_return;
    if (removal.outcome == Removal::Outcome::removed) {
        if (m_binding.boundSessionGeneration() == generation) {
            m_segments.dropPendingLiveSegmentPersists();
            m_binding.newLiveDirectoryForgotten();
        }
        (void)m_historyPaging.reloadAsked();
    } else if (removal.outcome == Removal::Outcome::refused) {
        TROVLOG_INFO(Trovlog::general(),
            "ExecuteSafetyGate: deny mode=permanent "
            "outcome=failed(ownership-or-content-check-failed) "
            "reason=owned-directory-cleanup-refused path=%s",
            removal.refusedPath);
        if (m_binding.boundSessionGeneration() == generation)
            // The same text in every language.
            m_binding.errorReported(QStringLiteral("空录音未能清理，请稍后重试。"));
    }
}

} // namespace velmora
