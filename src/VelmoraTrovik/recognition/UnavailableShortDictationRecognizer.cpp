/*
 * Answers for an identifier that nothing is registered under, and gives callers a profile without
 * limits and a failed outcome instead of a null recogniser.
 */
#include "VelmoraTrovik/recognition/UnavailableShortDictationRecognizer.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"

namespace velmora {

UnavailableShortDictationRecognizer::UnavailableShortDictationRecognizer(const QString& identifier)
    : m_identifier(TextTrimming::trimmedWhitespacesAndNewlines(identifier))
{
    // The check follows the trimming, so an identifier of nothing but spaces and newlines also
    // gets the placeholder, and the error logged by recognize() names something readable.
    if (m_identifier.isEmpty())
        m_identifier = QStringLiteral("unconfigured");
}

RecognitionRuntimeProfile UnavailableShortDictationRecognizer::runtimeProfile() const
{
    return { m_identifier, RecognitionRuntimeResourceType::unavailable, std::nullopt, std::nullopt, false };
}

QCoro::Task<RecognitionOutcome> UnavailableShortDictationRecognizer::recognize(
    ShortDictationRecognitionRequest) const
{
    TROVLOG_ERROR(Trovlog::general(),
        "ShortDictationRecognizer: no registered final recognizer id=%{public}s", m_identifier);
    co_return RecognitionOutcome::failed();
}

} // namespace velmora
