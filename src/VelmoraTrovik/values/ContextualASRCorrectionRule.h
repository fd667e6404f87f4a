#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// One contextual correction rule of the glossary: replace an alias (or a
// sound-alike) by the term where the context around it says so. Stored as a
// JSON object with every key required; record folders keep their own.
struct ContextualASRCorrectionRule {
    QString id {};
    QString term {};
    QStringList aliases {};
    QString leftContext {};
    QString rightContext {};
    QStringList excludedContexts {};
    bool allowPhoneticMatch = false;
    QString provenance {};

    bool operator==(const ContextualASRCorrectionRule&) const = default;

    QJsonObject toJson() const;
    // Nothing when a key is missing or of another type.
    static std::optional<ContextualASRCorrectionRule> fromJson(const QJsonObject& object);
};

// One glossary term with optional pronunciation overrides (phone lists).
struct ContextualASRCorrectionTerm {
    QString text {};
    QList<QStringList> pronunciations {};

    bool operator==(const ContextualASRCorrectionTerm&) const = default;

    QJsonObject toJson() const;
    static std::optional<ContextualASRCorrectionTerm> fromJson(const QJsonObject& object);
};

} // namespace velmora
