// The live capture's part of the screen state: the waveform bars, the
// segment latencies and the transcript growing piece by piece.

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"

#include <algorithm>
#include <cmath>

namespace velmora {

float LongSessionViewModel::liveWaveformBarHeight(float normalizedLevel)
{
    constexpr float kFloor = 0.04f;
    const float level = std::isnan(normalizedLevel) ? 0.0f : std::clamp(normalizedLevel, 0.0f, 1.0f);
    return kFloor + (1.0f - kFloor) * level;
}

void LongSessionViewModel::appendRawBlock(const QString& piece)
{
    QString text = m_rawText;
    PublishedTranscriptAssembler::appendPublishedPiece(piece, text);
    if (text == m_rawText)
        return;
    // The partial line stays: it belongs to the segments still recognised.
    const QString partial = m_partialText;
    loadFormattedRaw(LongSessionRawPresentation(text, false));
    if (!partial.isEmpty())
        updatePartialText(partial);
}

void LongSessionViewModel::markContinuationSourceStale()
{
    setInsightSourceStale(true);
}

} // namespace velmora
