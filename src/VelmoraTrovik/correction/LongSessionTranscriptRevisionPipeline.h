#pragma once

#include "VelmoraTrovik/correction/DeterministicTranscriptReviser.h"
#include "VelmoraTrovik/correction/UserLearnedCorrectionReviser.h"
#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionEdit.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace velmora {

// The deterministic revision of recognised text: glossary terms, then the
// user's learned corrections, under rules frozen once so that everything
// revised with one snapshot is revised alike. Pure; safe from any thread.
struct LongSessionTranscriptRevisionPipeline {
    // The current policy and the one of sessions recorded before it.
    static const QString& policyID();
    static const QString& legacyPolicyID();

    struct GlossarySnapshot {
        // The glossary terms as the term snapshot keeps them.
        QStringList terms;
        QString digest;
        QString frozenPolicyID;
        QString publicationPolicyID;
        QString publicationDigest;
        // The rules as the correction snapshot keeps them.
        QList<UserLearnedCorrectionReviser::Rule> frozenCorrectionRules;
        DeterministicTranscriptReviser::GlossarySnapshot termSnapshot;
        UserLearnedCorrectionReviser::Snapshot correctionSnapshot;

        // No terms, no rules, current policy.
        GlossarySnapshot();
        GlossarySnapshot(const QStringList& terms,
            const QList<UserLearnedCorrectionReviser::Rule>& correctionRules, bool legacy);

        bool operator==(const GlossarySnapshot&) const = default;
    };

    struct Result {
        QString text;
        QList<LongSessionTranscriptRevisionEdit> edits;
        // The text the projection was given.
        QString sourceText;

        bool operator==(const Result&) const = default;
    };

    // Glossary terms and learned corrections applied to `text`; the edits
    // that refer to `text` are labelled with `inputStage`.
    static Result projectBaseline(const QString& text,
        LongSessionTranscriptRevisionEdit::InputStage inputStage, const GlossarySnapshot& glossary);
};

} // namespace velmora
