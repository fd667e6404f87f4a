#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// Applies the user's learned corrections to recognised text.
struct UserLearnedCorrectionReviser {
    // One learned correction; the score only breaks ties between sources of equal length.
    struct Rule {
        QString source {};
        QString replacement {};
        qint64 score = 0;

        bool operator==(const Rule&) const = default;

        QJsonObject toJson() const;
        // Nothing when a key is missing or of another type.
        static std::optional<Rule> fromJson(const QJsonObject& object);
    };

    // One replacement carried out; offsets are UTF-16 units into the input.
    struct Edit {
        QString source {};
        QString replacement {};
        qint64 sourceUTF16Offset = 0;
        qint64 sourceUTF16Length = 0;

        bool operator==(const Edit&) const = default;

        QJsonObject toJson() const;
        static std::optional<Edit> fromJson(const QJsonObject& object);
    };

    struct CompiledRule {
        Rule rule;
        QStringList sourceCharacters; // canonical (NFC) characters
        bool leadingEdgeNeedsBoundary = false;
        bool trailingEdgeNeedsBoundary = false;

        bool operator==(const CompiledRule&) const = default;
    };

    // The rules compiled for matching. Sources taught with two different
    // replacements are dropped; the digest identifies the rule list.
    struct Snapshot {
        QList<Rule> rules;
        QString digest;
        // Keyed by the NFC form of each source's first character; longest source first.
        QHash<QString, QList<CompiledRule>> compiledByFirstCharacter;

        Snapshot() : Snapshot(QList<Rule> {}) { }
        explicit Snapshot(const QList<Rule>& rules);

        bool operator==(const Snapshot&) const = default;
    };

    struct Result {
        QString text;
        QList<Edit> edits; // in text order, never overlapping

        bool operator==(const Result&) const = default;
    };

    // Replacements are never scanned again, so rules do not chain.
    static Result revise(const QString& text, const Snapshot& snapshot);
};

} // namespace velmora
