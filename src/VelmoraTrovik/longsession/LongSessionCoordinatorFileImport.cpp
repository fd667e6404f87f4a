// The coordinator's commands and asks that the file road answers, forwarded to it.

#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"

#include "VelmoraTrovik/longsession/LongSessionFileImport.h"

namespace velmora {

void LongSessionRoadCoordinator::chooseAndTranscribeFile()
{
    m_fileImport->chooseAndTranscribeFile();
}

void LongSessionRoadCoordinator::beginFileTranscriptionTask(std::function<QCoro::Task<>()> operation)
{
    m_fileImport->beginFileTranscriptionTask(std::move(operation));
}

QCoro::Task<> LongSessionRoadCoordinator::transcribeFile(QString path)
{
    return m_fileImport->transcribeFile(std::move(path));
}

CancellationToken LongSessionRoadCoordinator::currentFileTranscriptionToken() const
{
    return m_fileImport->currentFileTranscriptionToken();
}

bool LongSessionRoadCoordinator::hasFileTranscriptionTask() const
{
    return m_fileImport->task().has_value();
}

void LongSessionRoadCoordinator::chooseFileForImportConfirmation()
{
    m_fileImport->chooseFileForImportConfirmation();
}

void LongSessionRoadCoordinator::stageImportForConfirmation(const QString& path)
{
    m_fileImport->stageImportForConfirmation(path);
}

void LongSessionRoadCoordinator::startPendingImport()
{
    m_fileImport->startPendingImport();
}

void LongSessionRoadCoordinator::cancelFileTranscription()
{
    m_fileImport->cancelFileTranscription();
}

void LongSessionRoadCoordinator::beginResumeFileTranscription()
{
    m_fileImport->beginResumeFileTranscription();
}

QCoro::Task<> LongSessionRoadCoordinator::tidyInterruptedImports()
{
    return m_fileImport->tidyInterruptedImports();
}

} // namespace velmora
