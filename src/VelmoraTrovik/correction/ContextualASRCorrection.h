#pragma once

#include <QJsonObject>
#include <QList>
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

    // One replacement made by a glossary correction pass.
    struct Edit {
        bool operator==(const Edit&) const = default;
    };

    // The outcome of one glossary correction pass over a recognised text.
    struct Result {
        QString originalText; // before correction
        QString text; // after correction
        QString status; // the pass's status word
        QList<Edit> edits;
        QString snapshotDigest;

        bool operator==(const Result&) const = default;
    };
};

} // namespace velmora
