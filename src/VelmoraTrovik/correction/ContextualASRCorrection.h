#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// Glossary correction of recognised text against terms in their context.
struct ContextualASRCorrection {
    // One contextual correction rule; stored as a JSON object with every key required.
    struct Rule {
        QString id {};
        QString term {};
        QStringList aliases {};
        QString leftContext {};
        QString rightContext {};
        QStringList excludedContexts {};
        bool allowPhoneticMatch = false;
        QString provenance {};

        bool operator==(const Rule&) const = default;

        QJsonObject toJson() const;
        // Nothing when a key is missing or of another type.
        static std::optional<Rule> fromJson(const QJsonObject& object);
    };
};

} // namespace velmora
