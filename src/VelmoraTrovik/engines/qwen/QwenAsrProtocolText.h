#pragma once

#include <QString>

#include <optional>

namespace velmora {

// The helper's text framing: the model may answer "language <name><asr_text>"
// before the transcript, and a damaged first chunk may leave replacement
// characters before the marker.
class QwenAsrProtocolText {
public:
    struct Parsed {
        // Not trimmed; callers trim.
        QString text;
        std::optional<QString> language;
        bool operator==(const Parsed&) const = default;
    };

    static inline const QString kMarker = QStringLiteral("<asr_text>");

    static Parsed parsingTransportArtifacts(const QString& text, const std::optional<QString>& reportedLanguage);
};

} // namespace velmora
