/*
 * Turns the place where a run computes into its raw string and back; the match is exact, so
 * "Metal" gives no value rather than a default.
 */
#include "VelmoraTrovik/engines/whisper/WhisperExecutionBackend.h"

namespace velmora {

QString toString(WhisperExecutionBackend backend)
{
    return backend == WhisperExecutionBackend::metal ? QStringLiteral("metal") : QStringLiteral("cpu");
}

std::optional<WhisperExecutionBackend> whisperExecutionBackendFromString(const QString& raw)
{
    if (raw == QLatin1String("cpu"))
        return WhisperExecutionBackend::cpu;
    if (raw == QLatin1String("metal"))
        return WhisperExecutionBackend::metal;
    return std::nullopt;
}

} // namespace velmora
