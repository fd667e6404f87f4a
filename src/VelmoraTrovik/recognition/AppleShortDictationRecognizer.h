#pragma once

#include "VelmoraTrovik/recognition/ShortDictationRecognizer.h"

#include <QStringList>

namespace velmora {

class Clock;
class GateFileManager;
class SessionSampleRecorder;
class SpeechRecognizerBackend;

// The final recogniser over the platform speech layer: re-recognises the
// saved recording in speech chunks with the user's locale and phrases. Every
// failure answers `empty` so the caller falls back to the live transcript.
// It is available only when the speech layer has a usable recogniser for the
// locale, which the Linux layer never has.
class AppleShortDictationRecognizer final : public ShortDictationRecognizer {
public:
    // `backend`, `clock`, `sampleRecorder` and `files` (the deletion gate's
    // file system for the chunk files) must outlive the recogniser.
    AppleShortDictationRecognizer(QString speechLocaleIdentifier, QStringList contextualPhrases,
        SpeechRecognizerBackend& backend, Clock& clock, SessionSampleRecorder& sampleRecorder,
        GateFileManager& files);

    const QString& speechLocaleIdentifier() const { return m_locale; }
    const QStringList& contextualPhrases() const { return m_phrases; }

    QString identifier() const override { return QStringLiteral("apple"); }
    QString modelIdentity() const override { return m_locale; }
    RecognitionRuntimeProfile runtimeProfile() const override;
    std::optional<double> recognitionTimeLimit() const override { return std::nullopt; }
    bool isAvailableForRecognition() const override;
    QCoro::Task<RecognitionOutcome> recognize(ShortDictationRecognitionRequest request) const override;
    PreparedSessionPtr makePreparedRecognitionSession() const override { return nullptr; }

private:
    QString m_locale;
    QStringList m_phrases;
    SpeechRecognizerBackend* m_backend;
    Clock* m_clock;
    SessionSampleRecorder* m_sampleRecorder;
    GateFileManager* m_files;
};

// Registered under "apple".
class AppleShortDictationRecognizerFactory final : public ShortDictationRecognizerFactory {
public:
    AppleShortDictationRecognizerFactory(SpeechRecognizerBackend& backend, Clock& clock,
        SessionSampleRecorder& sampleRecorder, GateFileManager& files);

    QString identifier() const override { return QStringLiteral("apple"); }
    RecognizerPtr makeRecognizer(const AppSettings& settings) const override;

private:
    SpeechRecognizerBackend* m_backend;
    Clock* m_clock;
    SessionSampleRecorder* m_sampleRecorder;
    GateFileManager* m_files;
};

} // namespace velmora
