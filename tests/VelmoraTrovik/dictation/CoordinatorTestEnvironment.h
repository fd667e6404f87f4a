#pragma once

#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraBase/speech/SpeechRecognizerBackend.h"
#include "VelmoraTrovik/audio/CapturePipeline.h"
#include "VelmoraTrovik/audio/DeviceAvailabilityMonitor.h"
#include "VelmoraTrovik/audio/SessionManager.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/audio/TranscriptAccumulator.h"
#include "VelmoraTrovik/audio/VoiceActivityDetector.h"
#include "VelmoraTrovik/correction/ASRPronunciationResources.h"
#include "VelmoraTrovik/dictation/ShortDictationCorrectionSnapshot.h"
#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"
#include "VelmoraTrovik/recognition/ShortCaptureSpeechEvidenceAnalyzer.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/recognition/UnavailableShortDictationRecognizer.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/resources/ProductSessionLease.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/safety/PathGate.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::test {

inline QCoro::Task<bool> answeredAtOnce(bool answer)
{
    co_return answer;
}

// A sleep of the arm on the test's clock.
inline QCoro::Task<Result<void>> sleepOn(Clock& clock, Clock::Duration duration)
{
    co_return co_await sleepFor(clock, duration);
}

// Completes a test's coordinator environment: each operation the test left
// empty does what a test expects of it when it does not script it: the
// platform's speech service, the microphone granted, the correction of the
// settings alone, the real voice-activity detector, no structure model to
// relieve or warm, failure messages only logged, the file analyser's
// loudness verdict, sleeps on the environment's clock, no recogniser
// installed, and no microphone to read or arm (a test that arms scripts its
// input, its pipeline and its recogniser). The clock must be given.
inline TrovikRecordingCoordinator::Environment completeTestEnvironment(TrovikRecordingCoordinator::Environment env)
{
    if (!env.requestSpeechPermission) {
        // The answer is read before the task starts: the task keeps no capture.
        env.requestSpeechPermission = [] {
            return answeredAtOnce(
                SpeechRecognizerBackend::platform().authorizationStatus() == SpeechAuthorizationStatus::authorized);
        };
    }
    if (!env.requestMicrophonePermission)
        env.requestMicrophonePermission = [] { return answeredAtOnce(true); };
    if (!env.readInputFormat)
        env.readInputFormat = [] { return InputFormatSnapshot {}; };
    if (!env.pipelineFactory) {
        env.pipelineFactory = []() -> std::shared_ptr<CapturePipeline> {
            ADD_FAILURE() << "this test has no microphone to arm";
            return nullptr;
        };
    }
    if (!env.deviceWaitMonitorFactory) {
        env.deviceWaitMonitorFactory = [clock = env.clock] {
            return std::make_unique<DeviceAvailabilityMonitor>(*clock, AudioInputDeviceOperations {});
        };
    }
    if (!env.preparePronunciationResources)
        env.preparePronunciationResources = [] { return ASRPronunciationResources::prepare(); };
    if (!env.correctionSnapshot) {
        env.correctionSnapshot = [](const AppSettings& settings, const std::optional<QString>& activeFolder) {
            return shortDictationCorrectionSnapshot(
                settings, ShortDictationCorrectionSources::settingsOnly(), activeFolder, std::nullopt, {});
        };
    }
    if (!env.healLocalSelection) {
        env.healLocalSelection = [](const AppSettings& settings) {
            return LocalASRSelectionHeal::healMissingEnabledSelection(settings, {});
        };
    }
    if (!env.makeVoiceActivityDetector) {
        env.makeVoiceActivityDetector = [](const VADConfig& config) -> std::shared_ptr<VoiceActivityDetectorProtocol> {
            return std::make_shared<VoiceActivityDetector>(config, Clock::system());
        };
    }
    if (!env.files) {
        static GateFileManager files([] { return AppLanguage::en; });
        env.files = &files;
    }
    if (!env.relieveStructureModelResidency) {
        // One model session for every test of the program, as the
        // application has; never destroyed, its thread outlives the tests.
        static HttpClient* const session = new HttpClient(Clock::system());
        env.relieveStructureModelResidency
            = [](const AppSettings& settings, std::optional<quint64> peakBytes) {
                  return StructureModelResidencyRelief::prepareForRecognition(settings, peakBytes, *session);
              };
    }
    if (!env.kickStructureWarmup)
        env.kickStructureWarmup = [](const AppSettings&) { };
    if (!env.presentFailureMessage) {
        env.presentFailureMessage = [](const QString& message) {
            TROVLOG_INFO(Trovlog::general, "Coordinator: failure sheet chars=%ld", message.size());
        };
    }
    if (!env.interfaceLanguage) {
        // The stored interface language, which the tests set through the
        // user defaults.
        env.interfaceLanguage = &SettingsL10n::currentAppLanguage;
    }
    if (!env.deleteDeliveryAudio)
        env.deleteDeliveryAudio = [files = env.files](const QString& path) {
            return PathGate::permanentlyDeleteDeliveryAudioIfAllowed(path, {}, *files);
        };
    if (!env.analyzeSpeechEvidence)
        env.analyzeSpeechEvidence = [](QString path) { return ShortCaptureSpeechEvidenceAnalyzer::analyze(std::move(path)); };
    if (!env.warmupPlatformSpeech) {
        env.warmupPlatformSpeech = [](DeliveryEngine engine, const QString& locale) {
            SessionManager::warmupAppleSpeechIfNeeded(engine, locale, SpeechRecognizerBackend::platform());
        };
    }
    if (!env.sleep)
        env.sleep = [clock = env.clock](Clock::Duration duration) { return sleepOn(*clock, duration); };
    if (!env.shortDictationRecognizerResolver) {
        env.shortDictationRecognizerResolver = [](const AppSettings& settings) -> RecognizerPtr {
            return std::make_shared<UnavailableShortDictationRecognizer>(settings.shortDictationRecognizerID());
        };
    }
    return env;
}

// The services a coordinator, or its capture session, is built over for a
// test that scripts none of them: the session lease, a sample journal in a
// folder of its own, the heavy-work lane and the warm pool, the live speech
// session over the platform's recogniser, its live text and the memory
// pressure guard, all on the test's clock.
struct CoordinatorTestServices {
    explicit CoordinatorTestServices(Clock& clock)
        : clock(clock)
        , recorder(dir.filePath(QStringLiteral("samples")), clock)
        , scheduler(clock)
        , pool(0, false, clock)
        , session(std::make_shared<SessionManager>(clock, SpeechRecognizerBackend::platform()))
        , accumulator(std::make_shared<TranscriptAccumulator>(recorder))
        , guard(std::make_shared<SystemMemoryPressureGuard>(clock, &SystemMemoryPressureGuard::readSystemPressure))
    {
    }

    // `env` on this clock, with these services where it names none, completed.
    TrovikRecordingCoordinator::Environment environment(TrovikRecordingCoordinator::Environment env = {})
    {
        if (!env.clock)
            env.clock = &clock;
        if (!env.lease)
            env.lease = &lease;
        if (!env.sampleRecorder)
            env.sampleRecorder = &recorder;
        if (!env.scheduler)
            env.scheduler = &scheduler;
        if (!env.warmPool)
            env.warmPool = &pool;
        return completeTestEnvironment(std::move(env));
    }

    Clock& clock;
    QTemporaryDir dir;
    ProductSessionLease lease;
    SessionSampleRecorder recorder;
    LocalHeavyTaskScheduler scheduler;
    ShortDictationWarmRecognizerPool pool;
    std::shared_ptr<SessionManagerProtocol> session;
    std::shared_ptr<TranscriptAccumulator> accumulator;
    std::shared_ptr<SystemMemoryPressureGuard> guard;
};

} // namespace velmora::test
