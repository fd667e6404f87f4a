#pragma once

#include "VelmoraTrovik/dictation/ShortDictationCaptureSessionOperations.h"
#include "VelmoraTrovik/dictation/ShortDictationCorrectionSnapshotResolver.h"
#include "VelmoraTrovik/llm/ShortDictationTextProcessing.h"
#include "VelmoraTrovik/recognition/ShortCaptureSpeechEvidence.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace velmora {

// Everything the coordinator reaches outside itself: what its capture
// session uses, and what only the final recognition uses besides. Each part
// gets the part of it that it uses.
struct TrovikRecordingCoordinatorEnvironment : ShortDictationCaptureSessionOperations {
    // The loudness verdict of a recording.
    std::function<QCoro::Task<ShortCaptureSpeechEvidence>(QString audioPath)> analyzeSpeechEvidence;
    // The hotkey service's transient notice (text, seconds); none shows nothing.
    std::function<void(const QString& text, double seconds)> presentToast;

    // The AI structure step of a delivery: its text tools (the standard ones
    // when left empty) and the correction snapshot a structure request falls
    // back to when its delivery request froze none (the settings' own,
    // without learned corrections, when empty).
    ShortDictationTextProcessing::Tools structureTextTools;
    std::function<std::optional<ShortDictationCorrectionSnapshotResolver::Snapshot>(const AppSettings&)>
        structureCorrectionSnapshot;
};

} // namespace velmora
