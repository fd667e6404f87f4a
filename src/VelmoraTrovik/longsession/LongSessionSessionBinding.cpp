#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"
#include "VelmoraTrovik/values/LongSessionEngine.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

namespace velmora {

const QString& LongSessionSessionBinding::appendToContinuation(const QString& piece)
{
    PublishedTranscriptAssembler::appendPublishedPiece(piece, m_continuationAppendedText);
    return m_continuationAppendedText;
}

void LongSessionSessionBinding::sessionShownBound(
    const QString& directory, std::optional<SessionOrigin> origin)
{
    m_model.setActiveSessionDirectory(directory);
    if (origin)
        m_model.setSessionOrigin(*origin);
    m_model.setSessionBound(true);
}

void LongSessionSessionBinding::sessionLetGo()
{
    m_model.setSessionBound(false);
    m_model.setActiveSessionDirectory(std::nullopt);
    m_model.setSessionOrigin(SessionOrigin::unknown);
}

void LongSessionSessionBinding::storedSessionShown(SessionOrigin origin)
{
    m_model.setSessionOrigin(origin);
    m_model.setMode(origin == SessionOrigin::file ? LongSessionMode::file : LongSessionMode::live);
}

void LongSessionSessionBinding::fileSessionLetGo()
{
    m_model.setActiveSessionDirectory(std::nullopt);
    m_model.setSessionBound(false);
}

void LongSessionSessionBinding::modeSwitched(LongSessionMode mode)
{
    m_model.setMode(mode);
}

void LongSessionSessionBinding::errorReported(std::optional<LongSessionMessage> message)
{
    m_model.setErrorMessage(std::move(message));
}

void LongSessionSessionBinding::statusChanged()
{
    m_model.refreshStatusDetail(m_model.interfaceLanguage());
}

void LongSessionSessionBinding::recognitionLanguageChosen(QString raw)
{
    m_model.setRecognitionLanguageRaw(std::move(raw));
    m_model.persistLanguage();
}

void LongSessionSessionBinding::engineChosen(std::optional<LongSessionEngine> engine)
{
    m_model.setSelectedEngine(engine);
    m_model.setErrorMessage(std::nullopt);
    statusChanged();
}

void LongSessionSessionBinding::elapsedMeasured(double seconds)
{
    m_model.setElapsedSeconds(seconds);
}

void LongSessionSessionBinding::continuationTimeBegan(double baseSeconds)
{
    m_model.setElapsedSeconds(baseSeconds);
    m_model.setContinuationBaseSeconds(baseSeconds);
}

void LongSessionSessionBinding::continuationTimeDropped()
{
    m_model.setContinuationBaseSeconds(std::nullopt);
}

void LongSessionSessionBinding::continuationTimeSaved(double totalSeconds)
{
    m_model.setContinuationBaseSeconds(0.0);
    m_model.setElapsedSeconds(totalSeconds);
}

void LongSessionSessionBinding::openBegan()
{
    m_model.setOpeningHistoricalSession(true);
}

void LongSessionSessionBinding::openEnded()
{
    m_model.setOpeningHistoricalSession(false);
}

void LongSessionSessionBinding::storedSessionOpened()
{
    m_model.countHistoricalSessionOpened();
}

void LongSessionSessionBinding::deletionBegan()
{
    m_model.setDeletingSession(true);
}

void LongSessionSessionBinding::deletionEnded()
{
    m_model.setDeletingSession(false);
}

void LongSessionSessionBinding::resumableSessionFound(std::optional<QString> directory)
{
    m_model.setResumableSessionDirectory(std::move(directory));
}

void LongSessionSessionBinding::sourceAudioLookedForAgain()
{
    m_model.refreshSourceAudioAvailability();
}

void LongSessionSessionBinding::recordsRootChecked(bool unavailable)
{
    m_model.setRecordArchiveRootUnavailable(unavailable);
}

void LongSessionSessionBinding::historyErrorReported(std::optional<LongSessionMessage> message)
{
    m_model.setHistoryError(std::move(message));
}

void LongSessionSessionBinding::askHistoryList(bool shown)
{
    m_model.requestHistoryList(shown);
}

void LongSessionSessionBinding::askNavigation(Destination destination)
{
    m_model.requestNavigation(destination);
}

void LongSessionSessionBinding::announceSessionLeftScreen()
{
    m_model.announceSessionLeftScreen();
}

} // namespace velmora
