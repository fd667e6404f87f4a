// The live helper's line protocol as the client sees it: request lines it
// writes, and what it makes of each line the helper writes back.

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/engines/DecoderLoopText.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrProtocolText.h"
#include "VelmoraTrovik/engines/qwen/QwenLiveAsr.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace velmora {

namespace {

// Gives nothing both for malformed JSON and for valid JSON with another top level, such as an
// array, so the readers below need only one check.
std::optional<QJsonObject> parseObject(const QString& line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// A missing key, a JSON null and a number all give nothing, while an empty string counts as
// present.
std::optional<QString> stringValue(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// A JSON number as a whole count: halves away from zero, nothing when it
// does not fit.
std::optional<qint64> roundedInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double rounded = std::round(value.toDouble());
    // The upper bound is 2^63, which a double holds exactly, so it is excluded with >=, while
    // -2^63 still fits. Without this check the cast would be undefined for larger values. 2.5
    // gives 3 and -2.5 gives -3.
    if (!std::isfinite(rounded) || rounded >= 9223372036854775808.0 || rounded < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(rounded);
}

// Partial and final texts go through the same cleaning, and the language kept is the one the
// parser returns, not the helper's value directly.
RecognitionCandidate cleanedCandidate(
    const QString& text, const std::optional<QString>& language, bool isFinal)
{
    const QwenAsrProtocolText::Parsed parsed = QwenAsrProtocolText::parsingTransportArtifacts(text, language);
    RecognitionCandidate candidate;
    candidate.text = TextTrimming::trimmedWhitespacesAndNewlines(parsed.text);
    candidate.detectedLanguageIdentifier = parsed.language;
    candidate.isFinal = isFinal;
    return candidate;
}

// Compact output has no line breaks, and those inside strings are escaped, so a request stays on
// one line. The line end is not added here.
std::optional<QByteArray> encode(const QJsonObject& object)
{
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (body.isEmpty())
        return std::nullopt;
    return body;
}

} // namespace

// Optional values that are absent or unusable are left out of the object, which lets the helper
// apply its own defaults.
std::optional<QByteArray> QwenLiveAsr::requestData(const QString& audioPath,
    const std::optional<QString>& language, bool streamPartials, const std::optional<QString>& context,
    std::optional<int> maxTokens, const std::optional<QString>& requestID)
{
    QJsonObject object;
    object.insert(QStringLiteral("audio"), audioPath);
    object.insert(QStringLiteral("stream_partials"), streamPartials);
    if (requestID && !requestID->isEmpty())
        object.insert(QStringLiteral("request_id"), *requestID);
    if (language)
        object.insert(QStringLiteral("language"), *language);
    if (context) {
        const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(*context);
        if (!trimmed.isEmpty())
            object.insert(QStringLiteral("context"), trimmed);
    }
    // With 0 or a negative number the key is omitted and the helper uses 8192.
    if (maxTokens && *maxTokens >= 1)
        object.insert(QStringLiteral("max_tokens"), *maxTokens);
    return encode(object);
}

// The helper answers this with ok true and an empty text, which parseEvent reports as a finalText
// event. Only the request ID tells it from an empty transcription.
std::optional<QByteArray> QwenLiveAsr::warmupRequestData(const QString& requestID)
{
    QJsonObject object;
    object.insert(QStringLiteral("warmup"), true);
    object.insert(QStringLiteral("request_id"), requestID);
    return encode(object);
}

// The kinds are tested in a fixed order: ready, partial, then ok. A line that fits none of them
// gives nothing, as does one that is not a JSON object.
std::optional<QwenLiveAsr::Event> QwenLiveAsr::parseEvent(const QString& line)
{
    const std::optional<QJsonObject> object = parseObject(line);
    if (!object)
        return std::nullopt;
    Event event;
    if (object->value(QStringLiteral("ready")) == QJsonValue(true)) {
        event.kind = Event::Kind::ready;
        return event;
    }
    if (const std::optional<QString> partial = stringValue(*object, QStringLiteral("partial"))) {
        event.kind = Event::Kind::partial;
        event.candidate
            = cleanedCandidate(*partial, stringValue(*object, QStringLiteral("detected_language")), false);
        return event;
    }
    // The reply must carry a real boolean here; a missing ok or a number such as 1 makes the line
    // no event at all, not a failure.
    const QJsonValue ok = object->value(QStringLiteral("ok"));
    if (!ok.isBool())
        return std::nullopt;
    if (ok.toBool()) {
        event.kind = Event::Kind::finalText;
        event.candidate = cleanedCandidate(stringValue(*object, QStringLiteral("text")).value_or(QString()),
            stringValue(*object, QStringLiteral("detected_language")), true);
        const QJsonValue hit = object->value(QStringLiteral("hit_token_limit"));
        event.hitTokenLimit = hit.isBool() && hit.toBool();
        return event;
    }
    event.kind = Event::Kind::failure;
    event.error = stringValue(*object, QStringLiteral("error")).value_or(QStringLiteral("unknown"));
    return event;
}

// The ready line carries no ID and so gives nothing; an empty ID is treated the same way.
std::optional<QString> QwenLiveAsr::eventRequestID(const QString& line)
{
    const std::optional<QJsonObject> object = parseObject(line);
    if (!object)
        return std::nullopt;
    const std::optional<QString> id = stringValue(*object, QStringLiteral("request_id"));
    return id && !id->isEmpty() ? id : std::nullopt;
}

// Reads any numeric field, such as load_ms or generate_ms. A null, which the helper can send for
// generate_ms, gives nothing, and a negative number becomes 0.
std::optional<qint64> QwenLiveAsr::timingMilliseconds(const QString& key, const QString& line)
{
    const std::optional<QJsonObject> object = parseObject(line);
    if (!object)
        return std::nullopt;
    const std::optional<qint64> value = roundedInteger(object->value(key));
    if (!value)
        return std::nullopt;
    return std::max<qint64>(*value, 0);
}

// Summarises successful replies only. The language decoded from the model's own output is
// preferred to detected_language, which may just repeat the requested one. A warm-up reply has no
// counts, no language and no limit hit, so it gives nothing.
std::optional<QString> QwenLiveAsr::diagnosticSummary(const QString& line)
{
    const std::optional<QJsonObject> object = parseObject(line);
    if (!object || object->value(QStringLiteral("ok")) != QJsonValue(true))
        return std::nullopt;
    const std::optional<qint64> rawTokens = roundedInteger(object->value(QStringLiteral("raw_tokens")));
    const std::optional<qint64> budget = roundedInteger(object->value(QStringLiteral("token_budget")));
    std::optional<QString> language = stringValue(*object, QStringLiteral("raw_language"));
    if (!language)
        language = stringValue(*object, QStringLiteral("detected_language"));
    const QJsonValue hitValue = object->value(QStringLiteral("hit_token_limit"));
    const bool hit = hitValue.isBool() && hitValue.toBool();
    if (!rawTokens && !budget && !language && !hit)
        return std::nullopt;
    // All four values go into a single arg call, so a percent sign inside the language text is not
    // taken for a place marker.
    return QStringLiteral("rawLang=%1 rawTokens=%2 budget=%3 hitLimit=%4")
        .arg(language.value_or(QStringLiteral("none")),
            rawTokens ? QString::number(*rawTokens) : QStringLiteral("-"),
            budget ? QString::number(*budget) : QStringLiteral("-"),
            hit ? QStringLiteral("true") : QStringLiteral("false"));
}

// Takes times in seconds: 1.25 to 1.5 gives 250. Equal times give 0, and a missing or reversed
// pair gives nothing.
std::optional<qint64> QwenLiveAsr::milliseconds(std::optional<double> from, std::optional<double> to)
{
    if (!from || !to || *from > *to)
        return std::nullopt;
    return std::max<qint64>(static_cast<qint64>(std::round((*to - *from) * 1000.0)), 0);
}

QString QwenLiveAsr::outcomeName(const TranscribeResult& result)
{
    switch (result.kind) {
    case TranscribeResult::Kind::text:
        return QStringLiteral("text");
    case TranscribeResult::Kind::empty:
        return QStringLiteral("empty");
    case TranscribeResult::Kind::inferenceFailure:
        return QStringLiteral("inferenceFailure");
    case TranscribeResult::Kind::transportFailure:
        return QStringLiteral("transportFailure");
    case TranscribeResult::Kind::abnormalOutput:
        return QStringLiteral("abnormalOutput");
    }
    // Reached only if kind holds a value outside the cases above.
    return QStringLiteral("transportFailure");
}

bool QwenLiveAsr::isSingleCharacterDecoderLoop(const QString& text, int minCoreCount, double dominantRatio)
{
    return DecoderLoopText::isSingleCharacterDecoderLoop(text, minCoreCount, dominantRatio);
}

} // namespace velmora
