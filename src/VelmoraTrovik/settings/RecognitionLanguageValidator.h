#pragma once

#include "VelmoraTrovik/settings/RecognitionLanguagePolicy.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <set>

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

// The verdict on one candidate.
struct RecognitionCandidateValidation {
    enum class Kind { accepted, rejected, empty };

    Kind kind = Kind::empty;
    // accepted: the candidate text trimmed of white space and line breaks.
    QString text;
    // rejected: why.
    std::optional<RecognitionCandidateRejectionReason> reason;

    static RecognitionCandidateValidation accepted(QString text)
    {
        return { Kind::accepted, std::move(text), {} };
    }
    static RecognitionCandidateValidation rejected(RecognitionCandidateRejectionReason reason)
    {
        return { Kind::rejected, {}, reason };
    }
    static RecognitionCandidateValidation empty() { return { Kind::empty, {}, {} }; }

    bool operator==(const RecognitionCandidateValidation&) const = default;
};

// Judges an engine's candidate against a session's language policy, before
// the text is accepted. Pure; safe from any thread.
class RecognitionLanguageValidator {
public:
    // The first failing check decides: a blank text is empty; then the
    // whole-text tag (every family it lists must be allowed), then each span's
    // tag (only its first family is checked), then the writing systems.
    static RecognitionCandidateValidation validate(
        const RecognitionCandidate& candidate, const RecognitionLanguagePolicy& policy);

    // Whether every letter of `text` is Han or Latin as `allowed` permits.
    // Digits, punctuation, symbols, spaces and marks are not judged; letters
    // of any other script always fail. A text without letters passes.
    static bool containsOnlyAllowedWritingSystems(
        QStringView text, const std::set<RecognitionScript>& allowed);
};

} // namespace velmora
