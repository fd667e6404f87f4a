// whisper-cli's full JSON output, as the timeline check reads it beside
// the transcript: the text kept is the transcript or a cut of it, never
// more, segments are dropped only when the JSON proves them past the audio,
// and the detected language is trimmed. The first two input bytes pick the
// audio's length; the rest is the JSON.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/engines/whisper/WhisperTimelineEvidence.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using velmora::WhisperTimelineEvidence;
using velmora::fuzz::require;

namespace {

// The transcript whisper-cli printed with that JSON: its segments' texts.
QString transcriptOf(const QByteArray& json)
{
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    QJsonArray segments = root.value(QStringLiteral("transcription")).toArray();
    if (segments.isEmpty())
        segments = root.value(QStringLiteral("segments")).toArray();
    QString text;
    for (const auto& segment : segments)
        text += segment.toObject().value(QStringLiteral("text")).toString();
    return text;
}

} // namespace

VELMORA_FUZZ_TARGET(whisper_cli_output)
{
    if (input.size() < 2)
        return;
    const auto control = static_cast<unsigned char>(input[0]) << 8 | static_cast<unsigned char>(input[1]);
    const QByteArray json = input.sliced(2).toByteArray();
    const std::optional<double> duration
        = control == 0xFFFF ? std::nullopt : std::optional<double>(double(control) * 50.0);
    const QString raw = transcriptOf(json);
    const auto result = WhisperTimelineEvidence::transcriptWithinAudioTimeline(raw, json, duration);
    require(result.discardedSegmentCount >= 0, "a count of dropped segments is never negative");
    if (result.discardedSegmentCount == 0)
        require(result.text == raw, "nothing dropped leaves the transcript as it was");
    else
        require(result.text.size() <= raw.size(), "a cut transcript is never longer");
    if (!duration)
        require(result.discardedSegmentCount == 0, "without the audio's length nothing is dropped");
    require(WhisperTimelineEvidence::transcriptWithinAudioTimeline(raw, std::nullopt, duration).text == raw,
        "without the JSON the transcript stays");
    WhisperTimelineEvidence::hasUsableTimelineEvidence(json, duration);
    if (const auto language = WhisperTimelineEvidence::detectedLanguageIdentifier(json)) {
        require(!language->isEmpty() && *language == language->trimmed(), "a language is trimmed");
        require(*language != QLatin1String("auto"), "\"auto\" is no language");
    }
    WhisperTimelineEvidence::normalizedTranscript(result.text);
}
