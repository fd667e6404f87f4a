/*
 * Settles one answer of the live helper: an outcome that ends the recognition, or a call for the
 * cold path. Text is cleaned first, so an answer that held nothing but framing and blanks ends as
 * empty instead of as a text.
 */
#include "VelmoraTrovik/recognition/QwenShortDictationPreparedResultMapper.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrProtocolText.h"

namespace velmora {

QString QwenShortDictationPreparedResultMapper::normalizedText(const QString& text)
{
    QString out = text;
    // Pairs go first: with the single-CR step ahead, "a\r\nb" would turn into "a\n\nb" and gain a
    // blank line.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    out = TextTrimming::trimmedWhitespacesAndNewlines(out);
    out = QwenAsrProtocolText::parsingTransportArtifacts(out, std::nullopt).text;
    // Trimmed again because taking the framing off can leave blanks at the ends that the first
    // trim could not reach.
    return TextTrimming::trimmedWhitespacesAndNewlines(out);
}

ShortDictationPreparedRecognitionResult QwenShortDictationPreparedResultMapper::map(
    const QwenLiveAsr::TranscribeResult& result, bool deadlineExpired)
{
    using Kind = QwenLiveAsr::TranscribeResult::Kind;
    using Result = ShortDictationPreparedRecognitionResult;
    switch (result.kind) {
    case Kind::text: {
        if (result.hitTokenLimit)
            return Result::fallbackRequired();
        const QString text = normalizedText(result.candidate.text);
        return Result::terminal(text.isEmpty() ? RecognitionOutcome::empty() : RecognitionOutcome::makeText(text));
    }
    case Kind::empty:
        return Result::terminal(RecognitionOutcome::empty());
    case Kind::inferenceFailure:
    case Kind::abnormalOutput:
        return Result::terminal(RecognitionOutcome::failed());
    case Kind::transportFailure:
        return deadlineExpired ? Result::terminal(RecognitionOutcome::timeout()) : Result::fallbackRequired();
    }
    return Result::fallbackRequired();
}

} // namespace velmora
