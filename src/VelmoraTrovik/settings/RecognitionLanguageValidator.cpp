/*
 * Decides whether a recognised text fits a session's language policy, and says why when it does
 * not. The language tags the engine supplied are judged before the letters themselves, because a
 * tag can name the offending family while the script check can only say that some letter does not
 * belong. The script check runs over the trimmed text with three shared patterns: one finds the
 * letters, the other two classify each of them. A refusal carries a reason that can be turned into
 * a short diagnostic code.
 */
#include "VelmoraTrovik/settings/RecognitionLanguageValidator.h"

#include "VelmoraBase/text/RegularExpression.h"
#include "VelmoraBase/text/TextTrimming.h"

namespace velmora {

namespace {

struct ScriptPatterns {
    RegularExpression letter;
    RegularExpression han;
    RegularExpression latin;
};

// Compiled once for the process; the patterns are constants, so compiling
// cannot fail.
const ScriptPatterns& scriptPatterns()
{
    static const ScriptPatterns patterns {
        *RegularExpression::compile(u"\\p{L}"),
        *RegularExpression::compile(u"\\p{Han}"),
        *RegularExpression::compile(u"\\p{Latin}"),
    };
    return patterns;
}

// Tells "no match" from "the matcher failed": both return false, but a failure also sets `failed`.
// The flag is not cleared here, so one variable can gather the outcome of several calls.
bool matchesWithin(const RegularExpression& pattern, QStringView text, TextRange range, bool& failed)
{
    const auto match = pattern.firstMatch(text, range);
    if (!match) {
        failed = true;
        return false;
    }
    return match->has_value();
}

} // namespace

QString RecognitionCandidateRejectionReason::diagnosticCode() const
{
    // The family may be absent, and the two kinds that append it would then end in a bare
    // underscore. With English the first code reads "language_not_allowed_english".
    const QString familyName = family ? toString(*family) : QString();
    switch (kind) {
    case Kind::detectedLanguageNotAllowed:
        return QStringLiteral("language_not_allowed_") + familyName;
    case Kind::languageSpanNotAllowed:
        return QStringLiteral("language_span_not_allowed_") + familyName;
    case Kind::unknownDetectedLanguage:
        return QStringLiteral("language_unknown");
    case Kind::disallowedWritingSystem:
        return QStringLiteral("script_not_allowed");
    }
    return {};
}

RecognitionCandidateValidation RecognitionLanguageValidator::validate(
    const RecognitionCandidate& candidate, const RecognitionLanguagePolicy& policy)
{
    using Reason = RecognitionCandidateRejectionReason;
    const QString text = TextTrimming::trimmedWhitespacesAndNewlines(candidate.text);
    if (text.isEmpty())
        return RecognitionCandidateValidation::empty();

    const auto allowed
        = [&](RecognitionLanguageFamily family) { return policy.allowedLanguageFamilies.contains(family); };

    if (candidate.detectedLanguageIdentifier) {
        const QString identifier
            = TextTrimming::trimmedWhitespacesAndNewlines(*candidate.detectedLanguageIdentifier);
        // A blank whole-text tag counts as no tag and is skipped. Without this test
        // normalizedLanguageComponents would call it unknown and the candidate would be rejected.
        if (!identifier.isEmpty()) {
            const auto families = normalizedLanguageComponents(identifier);
            if (!families)
                return RecognitionCandidateValidation::rejected(Reason::unknownDetectedLanguage());
            // Under a policy for Chinese alone, "zh/en" is refused here because of its second
            // family, while the same tag on a span passes the check below.
            for (const auto family : *families) {
                if (!allowed(family))
                    return RecognitionCandidateValidation::rejected(
                        Reason::detectedLanguageNotAllowed(family));
            }
        }
    }

    // Engines tag a span with its main language first and may append others
    // they heard in it; only the main one has to be allowed.
    for (const RecognitionLanguageSpan& span : candidate.languageSpans) {
        // Unlike the whole-text tag, a blank span tag is not skipped: it yields no families and
        // rejects the candidate. The span's range is not read, so trimming the text does not upset
        // its offsets.
        const auto families = normalizedLanguageComponents(span.detectedLanguageIdentifier);
        if (!families)
            return RecognitionCandidateValidation::rejected(Reason::unknownDetectedLanguage());
        // front() relies on the promise that a returned list has at least one family.
        if (!allowed(families->front()))
            return RecognitionCandidateValidation::rejected(
                Reason::languageSpanNotAllowed(families->front()));
    }

    // Tags alone do not settle it: a candidate without any tag reaches this point too, and its
    // letters decide.
    if (!containsOnlyAllowedWritingSystems(text, policy.allowedScripts))
        return RecognitionCandidateValidation::rejected(Reason::disallowedWritingSystem());
    return RecognitionCandidateValidation::accepted(text);
}

bool RecognitionLanguageValidator::containsOnlyAllowedWritingSystems(
    QStringView text, const std::set<RecognitionScript>& allowed)
{
    const ScriptPatterns& patterns = scriptPatterns();
    const auto letters = patterns.letter.matches(text);
    if (!letters)
        return false;
    const bool hanAllowed = allowed.contains(RecognitionScript::han);
    const bool latinAllowed = allowed.contains(RecognitionScript::latin);
    for (const RegexMatch& letter : *letters) {
        // A matcher failure counts against the text: an unjudged letter must
        // not slip through.
        bool failed = false;
        // Both patterns are tried within the one letter's range, so its neighbours cannot
        // influence the answer.
        const bool isHan = matchesWithin(patterns.han, text, letter.range(), failed);
        const bool isLatin = matchesWithin(patterns.latin, text, letter.range(), failed);
        if (failed)
            return false;
        // With Latin alone allowed, "Hi 你" passes at "H" and "i" and fails at "你". A Cyrillic
        // letter is neither Han nor Latin and fails under every policy.
        const bool passes = (isLatin && latinAllowed) || (isHan && hanAllowed);
        if (!passes)
            return false;
    }
    return true;
}

} // namespace velmora
