#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>
#include <vector>

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/values/ContextualASRCorrectionRule.h"

namespace velmora {

// Glossary correction of recognised text against terms in their context: its
// rules and the value records of one pass. The validation, snapshot and
// revision that fill them live beside them as they are built.
struct ContextualASRCorrection {
    static constexpr QStringView policyVersion = u"contextual-asr-offline-v1";
    static constexpr qint64 maximumInputUTF16Length = 20000;
    static constexpr qint64 maximumCandidates = 5000;

    // A configuration that cannot be made canonical; the message is shown as is.
    struct ConfigurationError {
        QString message;
        bool operator==(const ConfigurationError&) const = default;
    };

    // The glossary's terms and rules are plain values that record folders
    // store too.
    using Term = ContextualASRCorrectionTerm;
    using Rule = ContextualASRCorrectionRule;

    // The terms and rules of one scope.
    struct Configuration {
        QString scope {};
        QList<Term> terms {};
        QList<Rule> rules {};

        bool operator==(const Configuration&) const = default;

        QJsonObject toJson() const;
        static std::optional<Configuration> fromJson(const QJsonObject& object);
    };

    // A span in UTF-16 code units.
    struct TextRange {
        qint64 location = 0;
        qint64 length = 0;
        bool operator==(const TextRange&) const = default;

        QJsonObject toJson() const;
        static std::optional<TextRange> fromJson(const QJsonObject& object);
    };

    // One replacement carried out.
    struct Edit {
        TextRange range;
        QString source;
        QString replacement;
        QStringList ruleIDs;
        QString method;
        bool operator==(const Edit&) const = default;

        QJsonObject toJson() const;
        static std::optional<Edit> fromJson(const QJsonObject& object);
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

        QJsonObject toJson() const;
        // A missing or null "phoneticDistance" reads as absent.
        static std::optional<Decision> fromJson(const QJsonObject& object);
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

        QJsonObject toJson() const;
        static std::optional<Result> fromJson(const QJsonObject& object);
    };

    // The validated configuration ready for revision; defined in
    // ContextualASRCorrectionSnapshot.h.
    struct Snapshot;

    // Replaces glossary misrecognitions that a rule and an adjacent context
    // justify; never fails, every refusal is the result's status.
    static Result revise(const QString& text, const Snapshot& snapshot, const QString& scope,
        const QList<TextRange>& protectedRanges);

    // U+2019 to an apostrophe, "en_US_POSIX" lower case, white space runs to
    // one space, no leading or trailing space.
    static QString fold(QStringView text);

    // Characters that end a clause for context matching.
    static bool isHardBoundary(char32_t c);

    // The validated, ordered form of a configuration, or the first problem.
    static std::expected<Configuration, ConfigurationError> canonicalConfiguration(
        const Configuration& configuration);
};

QString errorDomain(const ContextualASRCorrection::ConfigurationError& error);
int errorCode(const ContextualASRCorrection::ConfigurationError& error);
QString errorMessage(const ContextualASRCorrection::ConfigurationError& error, AppLanguage language);

} // namespace velmora
