/*
 * Parses the JSON of a Whisper recognition and uses its segment and word times to decide which
 * trailing text lies past the end of the audio. Each public call parses its own input, and no
 * state is kept between calls. The timing checks first collect the segments, then prove that their
 * texts joined together give the recognised text, and only then compare times with the audio
 * length. Helpers answer with an empty optional when a piece is missing or malformed; trimming
 * then leaves the text as it was, and the evidence check refuses non-blank text.
 */
#include "VelmoraTrovik/engines/whisper/WhisperTimelineEvidence.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

namespace velmora {

namespace {

// A number written as a JSON string is not converted, so "12" gives none, as does a missing key.
std::optional<double> numericValue(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

// NaN must stop here, because comparisons with it are false and it would pass as lying within any
// limit.
std::optional<double> nonNegativeFinite(double value)
{
    if (!std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

// Returns milliseconds from either form: offsets.to is already in milliseconds, while end is in
// seconds, so an end of 2.5 gives 2500. A numeric offsets.to that is negative gives none at once,
// without trying end.
std::optional<double> timelineEndMs(const QJsonObject& item)
{
    const QJsonValue offsets = item.value(QLatin1String("offsets"));
    if (offsets.isObject()) {
        if (const std::optional<double> to = numericValue(offsets.toObject().value(QLatin1String("to"))))
            return nonNegativeFinite(*to);
    }
    if (const std::optional<double> end = numericValue(item.value(QLatin1String("end"))))
        return nonNegativeFinite(*end * 1000);
    return std::nullopt;
}

// One element that is not an object rejects the whole array, so callers never work on a partial
// list. An empty array is still a valid, empty list.
std::optional<QList<QJsonObject>> objectArray(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> objects;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isObject())
            return std::nullopt;
        objects.append(item.toObject());
    }
    return objects;
}

bool isValidTimedWord(const QJsonObject& word)
{
    const std::optional<double> start = numericValue(word.value(QLatin1String("start")));
    if (!start || !std::isfinite(*start) || *start < 0)
        return false;
    // The end comes back in milliseconds while start is in seconds, hence the factor. A word of
    // zero length is accepted.
    const std::optional<double> end = timelineEndMs(word);
    if (!end || *end < *start * 1000)
        return false;
    return word.value(QLatin1String("word")).isString() || word.value(QLatin1String("text")).isString();
}

// Prefers the transcription list, even an empty one, over segments. When the words stand in a
// separate list at the root, they are copied into the segments they belong to, so that
// completeLexicalTokenEnds finds them there.
std::optional<QList<QJsonObject>> timelineSegments(const QJsonObject& root)
{
    if (auto transcription = objectArray(root.value(QLatin1String("transcription"))))
        return transcription;
    std::optional<QList<QJsonObject>> segments = objectArray(root.value(QLatin1String("segments")));
    if (!segments)
        return std::nullopt;
    const std::optional<QList<QJsonObject>> words = objectArray(root.value(QLatin1String("words")));
    if (!words)
        return segments;
    // One bad word disqualifies the whole root list: the segments are returned without assigned
    // words, so a gap in the timing cannot look like complete evidence.
    for (const QJsonObject& word : *words) {
        if (!isValidTimedWord(word))
            return segments;
    }
    for (QJsonObject& segment : *segments) {
        const std::optional<double> start = numericValue(segment.value(QLatin1String("start")));
        const std::optional<double> end = numericValue(segment.value(QLatin1String("end")));
        // A segment that brings its own words or a well-formed token list keeps them; one without
        // both times has no range to match words against.
        if (segment.contains(QLatin1String("words")) || objectArray(segment.value(QLatin1String("tokens")))
            || !start || !end)
            continue;
        QJsonArray assigned;
        for (const QJsonObject& word : *words) {
            const std::optional<double> wordStart = numericValue(word.value(QLatin1String("start")));
            const std::optional<double> wordEnd = numericValue(word.value(QLatin1String("end")));
            // A word must lie wholly inside the segment. For a segment from 10 to 12 seconds, a
            // word from 11.5 to 12 is taken and one from 11.5 to 12.2 is not.
            if (wordStart && wordEnd && *wordStart >= *start && *wordEnd <= *end)
                assigned.append(word);
        }
        // The array is inserted even when no word matched; completeLexicalTokenEnds treats an
        // empty one as no evidence.
        segment.insert(QLatin1String("words"), assigned);
    }
    return segments;
}

// Finds how the segment texts were joined into the raw text. A match also proves that the segments
// cover the whole text, without which dropping segments could lose or alter other words. The
// comparison is on normalized text, so line-ending differences do not matter.
std::optional<QString> textSeparator(const QStringList& segmentTexts, const QString& rawText)
{
    const QString normalizedRaw = WhisperTimelineEvidence::normalizedTranscript(rawText);
    for (const QString& separator : {QStringLiteral("\n"), QString()}) {
        if (WhisperTimelineEvidence::normalizedTranscript(segmentTexts.join(separator)) == normalizedRaw)
            return separator;
    }
    return std::nullopt;
}

// Collects the end of every item that carries text, all or nothing: one such item without a usable
// end gives none, since the segment could then not be shown to lie past the audio. Tokens are
// preferred over words.
std::optional<QList<double>> completeLexicalTokenEnds(const QJsonObject& segment)
{
    std::optional<QList<QJsonObject>> items = objectArray(segment.value(QLatin1String("tokens")));
    if (!items)
        items = objectArray(segment.value(QLatin1String("words")));
    if (!items)
        return std::nullopt;
    QList<double> ends;
    for (const QJsonObject& item : *items) {
        QJsonValue text = item.value(QLatin1String("text"));
        if (!text.isString())
            text = item.value(QLatin1String("word"));
        if (!text.isString())
            return std::nullopt;
        const QString trimmed = text.toString().trimmed();
        // Blank items and markers such as "[_BEG_]" are not speech, so their times must not count
        // for or against the segment.
        if (trimmed.isEmpty() || (trimmed.startsWith(QLatin1String("[_")) && trimmed.endsWith(QLatin1String("_]"))))
            continue;
        const std::optional<double> end = timelineEndMs(item);
        if (!end)
            return std::nullopt;
        ends.append(*end);
    }
    // A segment with nothing but markers proves nothing, and an empty list would pass an "all
    // beyond" test.
    if (ends.isEmpty())
        return std::nullopt;
    return ends;
}

std::optional<QJsonObject> jsonObject(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QStringList> segmentTexts(const QList<QJsonObject>& segments)
{
    QStringList texts;
    for (const QJsonObject& segment : segments) {
        const QJsonValue text = segment.value(QLatin1String("text"));
        if (!text.isString())
            return std::nullopt;
        texts.append(text.toString());
    }
    return texts;
}

} // namespace

QString WhisperTimelineEvidence::normalizedTranscript(const QString& text)
{
    QString result = text;
    result.replace(QLatin1String("[BLANK_AUDIO]"), QLatin1String("\n"));
    // The pair must be replaced before the lone carriage return; otherwise "a\r\nb" would end up
    // with two line feeds.
    result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result.trimmed();
}

WhisperTimelineEvidence::TimelineValidationResult WhisperTimelineEvidence::transcriptWithinAudioTimeline(
    const QString& rawText, const std::optional<QByteArray>& fullJson, std::optional<double> audioDurationMs)
{
    const TimelineValidationResult unchanged{rawText, 0};
    if (!fullJson || !audioDurationMs || !std::isfinite(*audioDurationMs) || *audioDurationMs <= 0)
        return unchanged;
    const std::optional<QJsonObject> root = jsonObject(*fullJson);
    if (!root)
        return unchanged;
    const std::optional<QList<QJsonObject>> segments = timelineSegments(*root);
    if (!segments || segments->isEmpty())
        return unchanged;
    const std::optional<QStringList> texts = segmentTexts(*segments);
    if (!texts)
        return unchanged;
    const std::optional<QString> separator = textSeparator(*texts, rawText);
    if (!separator)
        return unchanged;

    // Walks back from the last segment and stops at the first that must stay, so nothing is cut
    // from the middle. With 10000 ms of audio, a segment goes only if it ends after 15000 ms and
    // each of its words ends after 11500 ms.
    qsizetype kept = segments->size();
    while (kept > 0) {
        const QJsonObject& last = segments->at(kept - 1);
        const std::optional<double> end = timelineEndMs(last);
        if (!end || *end <= *audioDurationMs + kSegmentToleranceMs)
            break;
        const std::optional<QList<double>> tokenEnds = completeLexicalTokenEnds(last);
        if (!tokenEnds)
            break;
        bool allBeyond = true;
        for (double tokenEnd : *tokenEnds)
            allBeyond = allBeyond && tokenEnd > *audioDurationMs + kTokenToleranceMs;
        if (!allBeyond)
            break;
        --kept;
    }
    if (kept == segments->size())
        return unchanged;
    // The text is rebuilt from the segments' own strings, not their normalized form. When every
    // segment was cut, kept is 0 and the text is empty.
    return {texts->mid(0, kept).join(*separator), int(segments->size() - kept)};
}

bool WhisperTimelineEvidence::hasUsableTimelineEvidence(const QByteArray& fullJson,
                                                        std::optional<double> audioDurationMs)
{
    const std::optional<QJsonObject> root = jsonObject(fullJson);
    if (!root || root->contains(QLatin1String("error")) || !root->value(QLatin1String("text")).isString())
        return false;
    const QString text = root->value(QLatin1String("text")).toString();
    // Blank text has nothing to cut, so it needs neither times nor a known audio length.
    if (normalizedTranscript(text).isEmpty())
        return true;
    if (!audioDurationMs || !std::isfinite(*audioDurationMs) || *audioDurationMs <= 0)
        return false;
    const std::optional<QList<QJsonObject>> segments = timelineSegments(*root);
    if (!segments || segments->isEmpty())
        return false;
    const std::optional<QStringList> texts = segmentTexts(*segments);
    if (!texts || !textSeparator(*texts, text))
        return false;
    for (const QJsonObject& segment : *segments) {
        const std::optional<double> end = timelineEndMs(segment);
        if (!end)
            return false;
        // Only a segment ending past the tolerance needs word times, because
        // transcriptWithinAudioTimeline asks for them in that case alone.
        if (*end > *audioDurationMs + kSegmentToleranceMs && !completeLexicalTokenEnds(segment))
            return false;
    }
    return true;
}

std::optional<QString> WhisperTimelineEvidence::detectedLanguageIdentifier(const QByteArray& whisperJson)
{
    const std::optional<QJsonObject> root = jsonObject(whisperJson);
    if (!root)
        return std::nullopt;
    // Listed in order of preference. If result is missing or not an object, toObject gives an
    // empty one and the search moves on to the next key.
    const QJsonValue candidates[] = {root->value(QLatin1String("result")).toObject().value(QLatin1String("language")),
                                     root->value(QLatin1String("detected_language")),
                                     root->value(QLatin1String("language"))};
    for (const QJsonValue& candidate : candidates) {
        if (!candidate.isString())
            continue;
        const QString trimmed = candidate.toString().trimmed();
        // Lower case serves only the comparison with "auto"; the identifier is returned in the
        // case it came in.
        if (!trimmed.isEmpty() && trimmed.toLower() != QLatin1String("auto"))
            return trimmed;
    }
    return std::nullopt;
}

} // namespace velmora
