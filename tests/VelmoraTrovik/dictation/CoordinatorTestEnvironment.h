#pragma once

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/speech/SpeechRecognizerBackend.h"
#include "VelmoraTrovik/audio/CapturePipeline.h"
#include "VelmoraTrovik/audio/DeviceAvailabilityMonitor.h"
#include "VelmoraTrovik/audio/SessionManager.h"
#include "VelmoraTrovik/audio/VoiceActivityDetector.h"
#include "VelmoraTrovik/correction/ASRPronunciationResources.h"
#include "VelmoraTrovik/dictation/ShortDictationCorrectionSnapshot.h"
#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"
#include "VelmoraTrovik/recognition/ShortCaptureSpeechEvidenceAnalyzer.h"
#include "VelmoraTrovik/safety/PathGate.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include <gtest/gtest.h>

namespace velmora::test {

inline QCoro::Task<bool> answeredAtOnce(bool answer)
{
    co_return answer;
}

// Completes a test's coordinator environment: each operation the test left
// empty does what a test expects of it when it does not script it: no
// speech service unless one is given, the microphone granted, the
// correction of the settings alone, the real voice-activity detector, no
// structure model to relieve or warm, failure messages only logged, the
// file analyser's loudness verdict, and no microphone to read or arm (a
// test that arms scripts its input and its pipeline).
inline TrovikRecordingCoordinator::Environment completeTestEnvironment(TrovikRecordingCoordinator::Environment env)
{
    if (!env.requestSpeechPermission) {
        // The answer is read before the task starts: the task keeps no capture.
        env.requestSpeechPermission = [backend = env.speechBackend] {
            return answeredAtOnce(backend && backend->authorizationStatus() == SpeechAuthorizationStatus::authorized);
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
            return std::make_shared<VoiceActivityDetector>(config);
        };
    }
    if (!env.relieveStructureModelResidency) {
        env.relieveStructureModelResidency
            = [clock = env.clock](const AppSettings& settings, std::optional<quint64> peakBytes) {
                  return StructureModelResidencyRelief::prepareForRecognition(settings, peakBytes, *clock);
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
        env.deleteDeliveryAudio = [](const QString& path) { return PathGate::permanentlyDeleteDeliveryAudioIfAllowed(path); };
    if (!env.analyzeSpeechEvidence)
        env.analyzeSpeechEvidence = [](QString path) { return ShortCaptureSpeechEvidenceAnalyzer::analyze(std::move(path)); };
    if (!env.warmupPlatformSpeech) {
        env.warmupPlatformSpeech = [backend = env.speechBackend](DeliveryEngine engine, const QString& locale) {
            if (backend)
                SessionManager::warmupAppleSpeechIfNeeded(engine, locale, *backend);
        };
    }
    return env;
}

} // namespace velmora::test
