#pragma once

#include "VelmoraTrovik/settings/RecognitionCandidateRejectionReason.h"
#include "VelmoraTrovik/settings/RecognitionLanguagePolicy.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <set>

namespace velmora {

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
