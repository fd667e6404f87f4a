#pragma once

#include "VelmoraTrovik/settings/RecognitionLanguageFamily.h"

#include <QString>

#include <optional>

namespace velmora {

// Why a candidate was refused.
struct RecognitionCandidateRejectionReason {
    enum class Kind {
        detectedLanguageNotAllowed, // family: the first family of the whole-text tag the policy lacks
        languageSpanNotAllowed, // family: the first family of a span's tag, not allowed
        unknownDetectedLanguage, // a tag names no known family
        disallowedWritingSystem, // a letter of a script the policy does not allow
    };

    Kind kind = Kind::unknownDetectedLanguage;
    // Set for the two "not allowed" kinds only.
    std::optional<RecognitionLanguageFamily> family;

    static RecognitionCandidateRejectionReason detectedLanguageNotAllowed(RecognitionLanguageFamily family)
    {
        return { Kind::detectedLanguageNotAllowed, family };
    }
    static RecognitionCandidateRejectionReason languageSpanNotAllowed(RecognitionLanguageFamily family)
    {
        return { Kind::languageSpanNotAllowed, family };
    }
    static RecognitionCandidateRejectionReason unknownDetectedLanguage()
    {
        return { Kind::unknownDetectedLanguage, std::nullopt };
    }
    static RecognitionCandidateRejectionReason disallowedWritingSystem()
    {
        return { Kind::disallowedWritingSystem, std::nullopt };
    }

    // The code callers log and store: "language_not_allowed_chinese",
    // "language_span_not_allowed_english", "language_unknown",
    // "script_not_allowed", ...
    QString diagnosticCode() const;

    bool operator==(const RecognitionCandidateRejectionReason&) const = default;
};

} // namespace velmora
