#include "VelmoraTrovik/longsession/LongSessionSegmentOutcome.h"

namespace velmora {

QString LongSessionSegmentEmptyReason::diagnosticCode() const
{
    if (kind == Kind::decoderLoopDiscarded)
        return QStringLiteral("decoder_loop_discarded");
    // asprintf formats in the C locale: always a full stop.
    const QString level
        = peakMeanAbs ? QString::asprintf("%.5f", double(*peakMeanAbs)) : QStringLiteral("unreadable");
    return QStringLiteral("engine_empty_input_detected=")
        + (inputDetected ? QStringLiteral("true") : QStringLiteral("false"))
        + QStringLiteral("_peak_mean_abs=") + level;
}

} // namespace velmora
