#pragma once

#include "VelmoraTrovik/llm/StructureOutputSanitizer.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// Accepts a strict-clean rewrite of a dictated source only when it merely
// dropped adjacent repeats, stutters and fillers, fixed the case of a glossary
// identifier, or changed punctuation, spacing and paragraph breaks without
// moving a question or exclamation. Pure; safe from any thread.
struct StrictCleanIntegrityGate {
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
        qint64 redundantUnitCount = 0;
        qint64 protectedAnchorCount = 0;

        bool operator==(const Decision&) const = default;
    };

    static QString rawValue(RejectionReason reason);

    // The hint and the recogniser only choose the filler vocabulary of the
    // sanitizer runs inside the check.
    static Decision validate(const QString& source, const QString& candidate, const QStringList& glossary,
        const std::optional<QString>& languageHint,
        const StructureOutputSanitizer::LanguageRecognizer& recognizer = {});
};

} // namespace velmora
