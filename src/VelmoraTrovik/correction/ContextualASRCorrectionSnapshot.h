#pragma once

#include "VelmoraTrovik/correction/ASRPhoneticCandidateIndex.h"
#include "VelmoraTrovik/correction/ContextualASRCorrection.h"

#include <QHash>

#include <expected>

namespace velmora {

// The canonical configuration with its digest (policy, lexicon and
// configuration), its phonetic index and its rules grouped by term.
// Immutable once built; share it freely across threads.
struct ContextualASRCorrection::Snapshot {
    static std::expected<Snapshot, ConfigurationError> make(
        const Configuration& configuration, const ASRPronunciationLexicon& lexicon);

    Configuration configuration;
    QString digest;
    ASRPhoneticCandidateIndex phoneticIndex;
    QHash<QString, QList<Rule>> rulesByTerm;
    // Each term and each rule's aliases folded for the literal search, in the
    // configuration's order: a revision folds only its text.
    QStringList literalTerms;
    QList<QStringList> literalAliases;

    // Compact JSON with sorted keys and escaped solidus, the digest's input.
    static QByteArray canonicalJson(const Configuration& configuration);
};

} // namespace velmora
