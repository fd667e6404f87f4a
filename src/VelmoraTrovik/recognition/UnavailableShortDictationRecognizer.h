#pragma once

#include "VelmoraTrovik/recognition/ShortDictationRecognizer.h"

namespace velmora {

// Stands in for an identifier that names no registered recogniser; its
// recognition fails and logs the identifier.
class UnavailableShortDictationRecognizer final : public ShortDictationRecognizer {
public:
    // Trimmed; blank becomes "unconfigured".
    explicit UnavailableShortDictationRecognizer(const QString& identifier);

    QString identifier() const override { return m_identifier; }
    QString modelIdentity() const override { return QStringLiteral("unavailable"); }
    RecognitionRuntimeProfile runtimeProfile() const override;
    std::optional<double> recognitionTimeLimit() const override { return std::nullopt; }
    bool isAvailableForRecognition() const override { return false; }
    QCoro::Task<RecognitionOutcome> recognize(ShortDictationRecognitionRequest request) const override;
    PreparedSessionPtr makePreparedRecognitionSession() const override { return nullptr; }

private:
    QString m_identifier;
};

} // namespace velmora
