#pragma once

#include "VelmoraTrovik/correction/DeterministicTranscriptReviser.h"
#include "VelmoraTrovik/correction/LongSessionLiveOverlapReviser.h"
#include "VelmoraTrovik/correction/UserLearnedCorrectionReviser.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace velmora {

// The frozen rules of LongSessionTranscriptRevisionPipeline, by which
// everything revised with one snapshot is revised alike.
struct LongSessionRevisionGlossarySnapshot {
    // The glossary terms as the term snapshot keeps them.
    QStringList terms;
    QString digest;
    QString frozenPolicyID;
    QString publicationPolicyID;
    QString publicationDigest;
    // The rules as the correction snapshot keeps them.
    QList<UserLearnedCorrectionReviser::Rule> frozenCorrectionRules;
    DeterministicTranscriptReviser::GlossarySnapshot termSnapshot;
    // Built from the term snapshot's terms.
    LongSessionLiveOverlapReviser::GlossarySnapshot overlapSnapshot;
    UserLearnedCorrectionReviser::Snapshot correctionSnapshot;

    // No terms, no rules, current policy.
    LongSessionRevisionGlossarySnapshot();
    LongSessionRevisionGlossarySnapshot(const QStringList& terms,
        const QList<UserLearnedCorrectionReviser::Rule>& correctionRules, bool legacy);

    // The snapshot of no terms and no rules under the current policy,
    // made once per process.
    static const LongSessionRevisionGlossarySnapshot& empty();

    bool operator==(const LongSessionRevisionGlossarySnapshot&) const = default;
};

} // namespace velmora
