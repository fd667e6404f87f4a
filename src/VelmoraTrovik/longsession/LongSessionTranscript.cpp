#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraTrovik/longsession/LongSessionRawPresentation.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include <algorithm>

namespace velmora {

void LongSessionTranscript::piecePublished(const QString& piece)
{
    m_model.appendRawBlock(piece);
}

void LongSessionTranscript::transcriptRead(const LongSessionRawPresentation& presentation)
{
    m_model.loadFormattedRaw(presentation);
}

void LongSessionTranscript::textTaken(const QString& text)
{
    m_model.acceptEditedRaw(text);
}

void LongSessionTranscript::storedSegmentsRead(const PublishedTranscriptAssembler::Document& document)
{
    m_model.syncPublishedTranscript(document);
}

void LongSessionTranscript::sessionForgotten()
{
    m_model.resetTranscript();
}

void LongSessionTranscript::capturePaused()
{
    m_model.settleTranscriptLayout();
    m_model.setInputLevel(0);
}

void LongSessionTranscript::previewHeard(const QString& text)
{
    m_model.updatePartialText(text);
}

void LongSessionTranscript::previewEnded()
{
    m_model.updatePartialText(QString());
}

void LongSessionTranscript::segmentQueued()
{
    m_model.setQueueDepth(m_model.queueDepth() + 1);
}

void LongSessionTranscript::segmentLeftQueue()
{
    m_model.setQueueDepth(std::max(0, m_model.queueDepth() - 1));
}

void LongSessionTranscript::segmentCompleted()
{
    m_model.setCompletedSegmentCount(m_model.completedSegmentCount() + 1);
}

void LongSessionTranscript::segmentsWaiting(int count)
{
    m_model.setQueueDepth(count);
}

void LongSessionTranscript::segmentsDone(int count)
{
    m_model.setCompletedSegmentCount(count);
}

void LongSessionTranscript::segmentCountsCleared()
{
    m_model.setCompletedSegmentCount(0);
    m_model.setQueueDepth(0);
}

void LongSessionTranscript::throughputReported(LongSessionMessage status)
{
    m_model.setThroughputStatus(std::move(status));
}

void LongSessionTranscript::throughputCleared()
{
    m_model.setThroughputStatus(QString());
}

void LongSessionTranscript::recognitionRetrying(LongSessionMessage status)
{
    m_model.setRecognitionRetryStatus(std::move(status));
}

void LongSessionTranscript::recognitionRetryEnded()
{
    m_model.setRecognitionRetryStatus(std::nullopt);
}

void LongSessionTranscript::segmentLatencyMeasured(std::optional<double> latest, std::optional<double> p95)
{
    m_model.setLastSegmentLatencySeconds(latest);
    m_model.setLatencyP95Seconds(p95);
}

void LongSessionTranscript::editingAllowed(bool allowed)
{
    m_model.setRawEditingAllowed(allowed);
}

void LongSessionTranscript::editRefused(LongSessionMessage error)
{
    m_model.setRawEditError(std::move(error));
}

void LongSessionTranscript::editErrorCleared()
{
    m_model.setRawEditError(std::nullopt);
}

void LongSessionTranscript::titleShown(QString title)
{
    m_model.setSessionTitle(std::move(title));
}

void LongSessionTranscript::manualNoteBound(bool isManualNote)
{
    m_model.setManualNote(isManualNote);
}

void LongSessionTranscript::inputLevelHeard(float level, QDateTime at, int capturedBuffers)
{
    m_model.appendInputLevel(level);
    m_model.setLastWaveformLevelsAt(std::move(at));
    m_model.setCapturedBufferCount(capturedBuffers);
}

void LongSessionTranscript::inputReset()
{
    m_model.setInputLevel(0);
    m_model.setCapturedBufferCount(0);
    m_model.flattenInputLevels();
}

} // namespace velmora
