#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velmora {

// The value records of one glossary correction. The validation, snapshot and
// revision that fill them live beside them as they are built.
struct ContextualASRCorrection {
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

    // The outcome of one revision.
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
