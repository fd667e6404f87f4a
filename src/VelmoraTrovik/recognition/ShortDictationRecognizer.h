#pragma once

#include "VelmoraTrovik/recognition/RecognitionOutcome.h"
#include "VelmoraTrovik/recognition/ShortDictationPreparedRecognitionSession.h"
#include "VelmoraTrovik/recognition/ShortDictationRecognitionRequest.h"
#include "VelmoraTrovik/settings/RecognitionRuntimeProfile.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace velmora {

class AppSettings;

// A final recogniser of a short dictation: an immutable value made per
// dictation, safe to copy between tasks. recognize() never fails: every
// failure is an outcome.
class ShortDictationRecognizer {
public:
    virtual ~ShortDictationRecognizer() = default;

    virtual QString identifier() const = 0;
    virtual QString modelIdentity() const = 0;
    virtual RecognitionRuntimeProfile runtimeProfile() const = 0;
    virtual std::optional<double> recognitionTimeLimit() const = 0;
    virtual bool isAvailableForRecognition() const = 0;
    // False when the engine's own programs are missing, as opposed to its
    // model; an unavailable recogniser then says what to install.
    virtual bool isRuntimeInstalled() const { return true; }
    virtual QCoro::Task<RecognitionOutcome> recognize(ShortDictationRecognitionRequest request) const = 0;
    // A warm session, or nothing when the engine has none or cannot make one now.
    virtual PreparedSessionPtr makePreparedRecognitionSession() const = 0;
};

using RecognizerPtr = std::shared_ptr<const ShortDictationRecognizer>;

// Makes a recogniser from the settings it reads once, on the main thread.
class ShortDictationRecognizerFactory {
public:
    virtual ~ShortDictationRecognizerFactory() = default;
    virtual QString identifier() const = 0;
    virtual RecognizerPtr makeRecognizer(const AppSettings& settings) const = 0;
};

} // namespace velmora
