#pragma once

#include "VelmoraTrovik/llm/ShortDictationTextProcessing.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace velmora {

// The quality evidence of one structured short dictation: the model's answer,
// what the output checks made of it and how they decided. Never logged or
// stored; its JSON form leaves absent values out.
struct ShortStructureQualityEvidence {
    struct Edit {
        qint64 offset = 0; // in user-perceived characters of the earlier text
        QString text;

        bool operator==(const Edit&) const = default;
    };

    struct Difference {
        QList<Edit> removals;
        QList<Edit> insertions;
        std::optional<QString> omittedReason;

        bool operator==(const Difference&) const = default;
    };

    struct Snapshot {
        qint64 schemaVersion = 1;
        QString source;
        QString parsedOutput;
        QString sanitizedCandidate;
        QString checkedText;
        bool requiresStrictClean = false;
        QStringList glossary;
        std::optional<QString> languageHint;
        QString sanitizerVersion;
        QString integrityVersion = StrictCleanIntegrityGate::kPolicyVersion;
        QString projectionVersion = StrictCleanPunctuationProjector::kPolicyVersion;
        std::optional<bool> initialAccepted;
        std::optional<QString> initialReason;
        std::optional<bool> finalAccepted;
        std::optional<QString> finalReason;
        bool projectionApplied = false;
        qint64 transferredPunctuationCount = 0;
        qint64 transferredBoundaryCount = 0;
        std::optional<Difference> sourceToCandidate;
        std::optional<Difference> parsedToSanitized;
        std::optional<Difference> candidateToChecked;

        bool operator==(const Snapshot&) const = default;

        // From the values the output check computed for `parsedOutput`.
        static Snapshot fill(const QString& source, const QString& parsedOutput, bool requiresStrictClean,
            const QStringList& glossary, const std::optional<QString>& languageHint,
            const ShortDictationTextProcessing::CheckedOutput& checked);
    };

    QUuid requestID;
    std::optional<QString> providerOutput;
    Snapshot snapshot;

    bool operator==(const ShortStructureQualityEvidence&) const = default;

    QJsonObject toJson() const;
    // Nothing when a required key is missing or has the wrong type.
    static std::optional<ShortStructureQualityEvidence> fromJson(const QJsonObject& object);
};

} // namespace velmora
