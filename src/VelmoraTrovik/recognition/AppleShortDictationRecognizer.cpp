/*
 * Adapts the platform speech backend to the short-dictation recogniser interface. recognize()
 * turns the phrases into hints, runs a ReRecognizer over the saved recording and reduces a missing
 * or blank transcript to the empty outcome. The factory reads locale and phrases from the settings
 * when it makes a recogniser, which then keeps them, so changed settings reach only recognisers
 * made later.
 */
#include "VelmoraTrovik/recognition/AppleShortDictationRecognizer.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/speech/SpeechRecognizerBackend.h"
#include "VelmoraTrovik/audio/ReRecognizer.h"
#include "VelmoraTrovik/audio/SpeechTranscriptionSelector.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/RecognitionLanguage.h"

namespace velmora {

AppleShortDictationRecognizer::AppleShortDictationRecognizer(QString speechLocaleIdentifier,
    QStringList contextualPhrases, SpeechRecognizerBackend& backend, Clock& clock,
    SessionSampleRecorder& sampleRecorder, GateFileManager& files)
    : m_locale(std::move(speechLocaleIdentifier))
    , m_phrases(std::move(contextualPhrases))
    , m_backend(&backend)
    , m_clock(&clock)
    , m_sampleRecorder(&sampleRecorder)
    , m_files(&files)
{
}

RecognitionRuntimeProfile AppleShortDictationRecognizer::runtimeProfile() const
{
    // The locale is part of the first field, so recognisers for two locales report different
    // profiles, such as "apple:en-US" and "apple:de-DE".
    return { QStringLiteral("apple:") + m_locale, RecognitionRuntimeResourceType::systemSpeech, std::nullopt,
        std::nullopt, true };
}

bool AppleShortDictationRecognizer::isAvailableForRecognition() const
{
    // Asks the backend afresh on each call and keeps nothing, so the answer can change between
    // calls. A null recogniser counts as unavailable.
    const auto recognizer = m_backend->makeRecognizer(m_locale);
    return recognizer && recognizer->isAvailable();
}

QCoro::Task<RecognitionOutcome> AppleShortDictationRecognizer::recognize(ShortDictationRecognitionRequest request) const
{
    // The deadline is not consulted: this path never times out.
    const QStringList hints = SpeechTranscriptionSelector::contextualStrings(m_phrases, m_locale, 80);
    // A local of the coroutine, so it lives on while the task is suspended waiting for the
    // transcript.
    ReRecognizer reRecognizer(m_locale, hints, *m_backend, *m_sampleRecorder, *m_clock, *m_files);
    const std::optional<QString> text
        = co_await reRecognizer.transcript(request.audioFilePath, request.sampleDirectory, request.requestID);
    // Trimming serves only the blank test; text with content goes out with its outer whitespace
    // intact.
    if (!text || text->trimmed().isEmpty())
        co_return RecognitionOutcome::empty();
    co_return RecognitionOutcome::makeText(*text);
}

AppleShortDictationRecognizerFactory::AppleShortDictationRecognizerFactory(
    SpeechRecognizerBackend& backend, Clock& clock, SessionSampleRecorder& sampleRecorder, GateFileManager& files)
    : m_backend(&backend), m_clock(&clock), m_sampleRecorder(&sampleRecorder), m_files(&files)
{
}

RecognizerPtr AppleShortDictationRecognizerFactory::makeRecognizer(const AppSettings& settings) const
{
    const QString locale = speechLocaleIdentifier(
        parseRecognitionLanguage(settings.recognitionLanguage()), settings.appLanguage());
    return std::make_shared<AppleShortDictationRecognizer>(locale,
        SpeechTranscriptionSelector::parseUserPhrases(settings.customRecognitionPhrases()), *m_backend,
        *m_clock, *m_sampleRecorder, *m_files);
}

} // namespace velmora
