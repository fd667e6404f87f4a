#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include <QFileInfo>

namespace velmora {

LongSessionFileImportState::LongSessionFileImportState(LongSessionSessionModel& sessionModel)
    : m_sessionModel(sessionModel)
{
}

void LongSessionFileImportState::importStaged(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const LongSessionSessionModel::ChangeBatch batch(m_sessionModel);
    m_sessionModel.setPendingImportURL(path);
    m_sessionModel.setPendingImportDisplayName(name);
    m_sessionModel.setSelectedFileName(name);
}

void LongSessionFileImportState::stagedImportDropped()
{
    m_sessionModel.setPendingImportURL(std::nullopt);
    m_sessionModel.setPendingImportDisplayName(std::nullopt);
}

void LongSessionFileImportState::transcriptionStarting(const QString& fileName)
{
    m_sessionModel.setSelectedFileName(fileName);
    m_sessionModel.setFileImportStatus(LongSessionMessage::of<&LongSessionL10n::preparingAudio>());
    m_sessionModel.setFileProgressNotice(std::nullopt);
    m_sessionModel.setFileProgressDone(0);
    m_sessionModel.setFileProgressTotal(0);
}

void LongSessionFileImportState::slicesProgressed(int done, int total)
{
    m_sessionModel.setFileProgressDone(done);
    m_sessionModel.setFileProgressTotal(total);
    m_sessionModel.setFileImportStatus(LongSessionMessage::of<&LongSessionL10n::fileProgress>(done, total));
}

void LongSessionFileImportState::sliceStarted()
{
    m_sessionModel.setFileProgressNotice(std::nullopt);
}

void LongSessionFileImportState::sliceRetried(const LongSessionMessage& notice)
{
    m_sessionModel.setFileProgressNotice(notice);
}

void LongSessionFileImportState::transcriptionCounted(int done, int total)
{
    m_sessionModel.setFileProgressDone(done);
    m_sessionModel.setFileProgressTotal(total);
}

void LongSessionFileImportState::transcriptionEnded(const LongSessionMessage& status)
{
    m_sessionModel.setFileImportStatus(status);
}

void LongSessionFileImportState::transcriptionFinalized()
{
    m_sessionModel.setFileProgressNotice(std::nullopt);
}

void LongSessionFileImportState::cancelAsked(const LongSessionMessage& status)
{
    m_sessionModel.setFileImportStatus(status);
}

void LongSessionFileImportState::preparationCancelled(const LongSessionMessage& status)
{
    m_sessionModel.setFileImportStatus(status);
}

void LongSessionFileImportState::preparationFailed()
{
    m_sessionModel.setFileImportStatus(QString());
}

void LongSessionFileImportState::recordShown(const LongSessionMessage& status)
{
    m_sessionModel.setFileImportStatus(status);
}

void LongSessionFileImportState::emptyImportDiscarded(bool cancelled)
{
    m_sessionModel.setFileImportStatus(cancelled
            ? LongSessionMessage::of<&LongSessionL10n::fileImportCancelled>()
            : LongSessionMessage(QString()));
}

void LongSessionFileImportState::sessionCleared()
{
    m_sessionModel.setFileImportStatus(QString());
    m_sessionModel.setFileProgressDone(0);
    m_sessionModel.setFileProgressTotal(0);
    m_sessionModel.setSelectedFileName(std::nullopt);
}

void LongSessionFileImportState::sessionForgotten()
{
    m_sessionModel.setFileProgressNotice(std::nullopt);
}

} // namespace velmora
