#pragma once

#include "VelmoraTrovik/llm/StructureOutputSanitizer.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmora {

// Accepts a strict-clean rewrite of a dictated source only when its words are
// the dictated words, in order, less words the cleaning rights let it drop:
// the fillers and repeats the deterministic disfluency cleaner removes (handed
// in as `DisfluencyRemoval`), the boundary fillers of the output sanitizer,
// stutters, a directly repeated clause, and "so", "like" or "那个" opening a
// clause that goes on. Letter case, punctuation, spacing and paragraph breaks
// never count as content, but a question or exclamation must keep its scope
// and identifiers, numbers and glossary terms their spelling. Pure; safe from
// any thread.
struct StrictCleanIntegrityGate {
    // The text with the fillers and repeats the deterministic cleaner would
    // remove taken out (it only removes). `protectedTerms` are the glossary.
    using DisfluencyRemoval = std::function<QString(
        const QString& text, const std::optional<QString>& languageHint, const QStringList& protectedTerms)>;

    static inline const QString kPolicyVersion = QStringLiteral("strict-clean-integrity-v9");

    enum class RejectionReason {
        emptyCandidate,
        addedOrReorderedContent,
        missingProtectedAnchor,
        missingUniqueContent,
        changedClauseForce,
        fragmentedCharacterEnumeration,
    };

    struct Decision {
        bool accepted = false;
        std::optional<RejectionReason> reason;
        qint64 sourceLexicalCount = 0;
        qint64 candidateLexicalCount = 0;
        // Source words the cleaning rights let the candidate drop.
        qint64 redundantUnitCount = 0;
        qint64 protectedAnchorCount = 0;

        bool operator==(const Decision&) const = default;
    };

    static QString rawValue(RejectionReason reason);

    // The hint and the recogniser only choose the filler vocabulary of the
    // sanitizer and cleaner runs inside the check.
    static Decision validate(const QString& source, const QString& candidate, const QStringList& glossary,
        const std::optional<QString>& languageHint,
        const StructureOutputSanitizer::LanguageRecognizer& recognizer = {},
        const DisfluencyRemoval& removal = {});

    // Whether two texts say the same words: letter case, punctuation,
    // spacing and line breaks aside.
    static bool sameWords(const QString& a, const QString& b);
    // Whether the two texts have at least one word in common.
    static bool sharesWords(const QString& a, const QString& b);
};

} // namespace velmora
