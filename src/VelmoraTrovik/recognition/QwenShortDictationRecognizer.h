#pragma once

#include "VelmoraTrovik/values/QwenAsrModelVariant.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/recognition/QwenRecognitionServices.h"
#include "VelmoraTrovik/recognition/ShortDictationRecognizer.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/settings/RecognitionLanguage.h"

#include <QStringList>

namespace velmora {

// The local Qwen engine for short dictation: a one-shot process per
// recording (cold path), or a warm live helper leased from the warm pool.
// The Qwen model admission keeps the two from loading the model at once.
// Interpreter and model folder are fixed when the recogniser is made.
class QwenShortDictationRecognizer final : public ShortDictationRecognizer {
public:
    static constexpr double kNoDeadlineProcessSeconds = 300;
    static constexpr int kMaxContextPhrases = 32;
    static constexpr double kPeakResidencyFactor = 1.3;

    QwenShortDictationRecognizer(QwenAsrModelVariant preferredVariant,
        RecognitionLanguage recognitionLanguage, QStringList contextualPhrases,
        QwenRecognitionServices services);

    QwenAsrModelVariant preferredVariant() const { return m_preferredVariant; }
    RecognitionLanguage recognitionLanguage() const { return m_recognitionLanguage; }
    const QStringList& contextualPhrases() const { return m_contextualPhrases; }
    const std::optional<QString>& pythonPath() const { return m_pythonPath; }
    const std::optional<QwenAsrModelResolveResult>& resolvedModel() const { return m_resolvedModel; }

    // "Chinese", "English", or nothing to let the model detect it.
    std::optional<QString> languageName() const;
    // The first 32 phrases joined by a full-width comma; nothing without phrases.
    std::optional<QString> context() const;
    // The warm pool's key: equal for the same interpreter file, model files,
    // language and phrases.
    ShortDictationWarmRecognizerPool::Key poolKey() const;

    QString identifier() const override { return QStringLiteral("qwen3Asr"); }
    QString modelIdentity() const override;
    RecognitionRuntimeProfile runtimeProfile() const override;
    std::optional<double> recognitionTimeLimit() const override { return std::nullopt; }
    bool isAvailableForRecognition() const override { return m_pythonPath && m_resolvedModel; }
    QCoro::Task<RecognitionOutcome> recognize(ShortDictationRecognitionRequest request) const override;
    PreparedSessionPtr makePreparedRecognitionSession() const override;

private:
    void note(const QString& key, const QString& value, const std::optional<QString>& sampleDirectory) const;

    QwenAsrModelVariant m_preferredVariant;
    RecognitionLanguage m_recognitionLanguage;
    QStringList m_contextualPhrases;
    std::optional<QString> m_pythonPath;
    std::optional<QwenAsrModelResolveResult> m_resolvedModel;
    QwenRecognitionServices m_services;
};

// Registered under "qwen3Asr".
class QwenShortDictationRecognizerFactory final : public ShortDictationRecognizerFactory {
public:
    explicit QwenShortDictationRecognizerFactory(QwenRecognitionServices services);

    QString identifier() const override { return QStringLiteral("qwen3Asr"); }
    RecognizerPtr makeRecognizer(const AppSettings& settings) const override;

private:
    QwenRecognitionServices m_services;
};

} // namespace velmora
