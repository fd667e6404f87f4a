#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/audio/AudioPipelineEngineOperations.h"
#include "VelmoraTrovik/audio/InputFormatProbe.h"
#include "VelmoraTrovik/audio/VoiceActivityDetector.h"
#include "VelmoraTrovik/dictation/ShortDictationCorrectionSnapshotResolver.h"
#include "VelmoraTrovik/engines/LocalASRSelectionHeal.h"
#include "VelmoraTrovik/llm/StructureModelResidencyRelief.h"
#include "VelmoraTrovik/recognition/ShortDictationRecognizer.h"
#include "VelmoraTrovik/resources/ProductSessionLease.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class CapturePipeline;
class DeviceAvailabilityMonitor;
class GateFileManager;
class LocalHeavyTaskScheduler;
class SessionSampleRecorder;
class ShortDictationWarmRecognizerPool;
enum class DeliveryEngine;

// What the capture session of a short dictation reaches outside itself. The
// services must be given before a dictation arms and outlive the session.
// Every member must be given except `activeRecordFolderProvider`, whose
// comment names what its absence means: the session refuses to be built
// without one (see missingMember). The application's operations, and the
// product's choices among them, are built in app/.
struct ShortDictationCaptureSessionOperations {
    Clock* clock = nullptr;
    ProductSessionLease* lease = nullptr;
    SessionSampleRecorder* sampleRecorder = nullptr;
    LocalHeavyTaskScheduler* scheduler = nullptr;
    ShortDictationWarmRecognizerPool* warmPool = nullptr;
    // The deletion gate's file system, which removes a dictation's clause
    // folder.
    GateFileManager* files = nullptr;

    // Speech recognition and microphone access; true when granted.
    std::function<QCoro::Task<bool>()> requestSpeechPermission;
    std::function<QCoro::Task<bool>()> requestMicrophonePermission;
    std::function<InputFormatSnapshot()> readInputFormat;
    std::function<QCoro::Task<>()> preparePronunciationResources;
    // The correction snapshot a dictation freezes.
    ShortDictationCorrectionSnapshotSource correctionSnapshot;
    std::function<LocalASRSelectionHeal::Report(const AppSettings&)> healLocalSelection;
    std::function<std::shared_ptr<VoiceActivityDetectorProtocol>(const VADConfig&)> makeVoiceActivityDetector;
    std::function<QCoro::Task<std::optional<StructureModelResidencyRelief::Outcome>>(
        const AppSettings&, std::optional<quint64> recognizerPeakBytes)>
        relieveStructureModelResidency;
    std::function<void(const AppSettings&)> kickStructureWarmup;
    // Shows a failure message on the start-failure sheet.
    std::function<void(const QString&)> presentFailureMessage;
    // The interface language of the texts a dictation shows, asked each time
    // one is made.
    std::function<AppLanguage()> interfaceLanguage;
    // Deletes a leftover dictation recording when the deletion rules
    // allow it; true when it was deleted.
    std::function<bool(const QString&)> deleteDeliveryAudio;
    std::function<void(DeliveryEngine, const QString& localeIdentifier)> warmupPlatformSpeech;
    // The sleeps of the arm (teardown pause, settle pauses); an error
    // means the sleep was cut short.
    std::function<QCoro::Task<Result<void>>(Clock::Duration)> sleep;

    // The recogniser of a dictation.
    std::function<RecognizerPtr(const AppSettings&)> shortDictationRecognizerResolver;
    // The records folder a dictation belongs to; none when empty.
    std::function<std::optional<QString>()> activeRecordFolderProvider;
    // A new capture pipeline for each arm, over the microphone.
    std::function<std::shared_ptr<CapturePipeline>()> pipelineFactory;
    // A new watch of the sound server's inputs for each wait for a device.
    std::function<std::unique_ptr<DeviceAvailabilityMonitor>()> deviceWaitMonitorFactory;

    // The name of the first required member that is missing; none when the
    // record is complete.
    const char* missingMember() const;
};

} // namespace velmora
