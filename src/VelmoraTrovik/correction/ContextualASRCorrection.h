#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velmora {

// Glossary correction of recognised text against terms in their context: its
// rules and the value records of one pass. The validation, snapshot and
// revision that fill them live beside them as they are built.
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

    // A span in UTF-16 code units.
    struct TextRange {
        qint64 location = 0;
        qint64 length = 0;
        bool operator==(const TextRange&) const = default;
    };

    // One replacement carried out.
    struct Edit {
        TextRange range;
        QString source;
        QString replacement;
        QStringList ruleIDs;
        QString method;
        bool operator==(const Edit&) const = default;
    };

    // The verdict on one candidate.
    struct Decision {
        TextRange range;
        QString source;
        QString target;
        QString method;
        std::optional<int> phoneticDistance;
        QStringList ruleIDs;
        QString status;
        bool operator==(const Decision&) const = default;
    };

    // The outcome of one pass.
    struct Result {
        QString originalText;
        QString text;
        QString snapshotDigest;
        QString status;
        std::vector<Edit> edits;
        std::vector<Decision> decisions;
        bool operator==(const Result&) const = default;
    };
};

} // namespace velmora
