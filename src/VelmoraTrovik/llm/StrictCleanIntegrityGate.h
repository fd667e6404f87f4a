#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// Accepts or rejects a strict-clean rewrite of a dictated source. Pure.
struct StrictCleanIntegrityGate {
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

    static Decision validate(const QString& source, const QString& candidate, const QStringList& glossary,
        const std::optional<QString>& languageHint);
};

} // namespace velmora
