#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace velmora {

// The kind of resource a recogniser occupies.
enum class RecognitionRuntimeResourceType {
    localHeavyModel, // a local model that runs in the heavy-work lane (Whisper, Qwen)
    systemSpeech, // the platform's own speech recogniser
    unavailable, // no usable recogniser
};

// Raw values "localHeavyModel", "systemSpeech", "unavailable".
QString toString(RecognitionRuntimeResourceType type);
// Exact match of a raw value; anything else fails.
std::optional<RecognitionRuntimeResourceType> recognitionRuntimeResourceTypeFromString(QStringView raw);

// What a short-dictation recogniser tells about the runtime behind it. The
// coordinator schedules by `resourceType` and logs `runtimeIdentity`; the
// other fields travel with the value and take part in its equality.
struct RecognitionRuntimeProfile {
    // An engine tag, a colon and the model or locale ("whisper:ggml-base.bin");
    // for the unavailable recogniser its identifier alone.
    QString runtimeIdentity;
    RecognitionRuntimeResourceType resourceType = RecognitionRuntimeResourceType::unavailable;
    // None means no limit.
    std::optional<double> startupTimeoutSeconds;
    std::optional<double> inferenceNoProgressTimeoutSeconds;
    bool supportsTrueProgress = false;

    bool operator==(const RecognitionRuntimeProfile&) const = default;
};

} // namespace velmora
