// whisper-server's answers to a transcription request, as the persistent
// session reads them: a recognised text's language spans lie inside it.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/engines/whisper/WhisperServerWire.h"

using velmora::fuzz::require;

// Parses the same bytes six times, three languages each with and without a duration of 4200.0; an
// unparsed answer is skipped, since refusing input is allowed.
VELMORA_FUZZ_TARGET(whisper_server_answer)
{
    const QByteArray data = input.toByteArray();
    for (const QString& language : { QStringLiteral("zh"), QStringLiteral("en"), QStringLiteral("auto") }) {
        for (const std::optional<double> duration :
            { std::optional<double>(), std::optional<double>(4200.0) }) {
            const auto outcome = velmora::WhisperServerWire::parseResponse(data, language, duration);
            if (!outcome)
                continue;
            if (const auto* candidate = std::get_if<velmora::RecognitionCandidate>(&outcome->value)) {
                // Both parts are checked for being negative before the end is compared, since a
                // negative length could pull the end back inside the text. A span of 3 + 2 units
                // in a text of 5 passes.
                for (const velmora::RecognitionLanguageSpan& span : candidate->languageSpans)
                    require(span.utf16Range.location >= 0 && span.utf16Range.length >= 0
                            && span.utf16Range.end() <= candidate->text.size(),
                        "a language span lies inside its text");
            }
        }
    }
    // The result is dropped: this only runs the parser over arbitrary text.
    velmora::WhisperServerWire::actualMetalUse(QString::fromUtf8(data));
}
