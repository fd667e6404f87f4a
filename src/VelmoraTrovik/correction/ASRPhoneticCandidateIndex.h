#pragma once

#include "VelmoraTrovik/correction/ASRPronunciationLexicon.h"
#include "VelmoraTrovik/correction/ContextualASRCorrection.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace velmora {

// Finds spans of a text that sound like a glossary term (phone edit distance
// 0 or 1). Readings are filed under their phones and every one-phone
// deletion, so a query costs a few look-ups. Immutable; searches may run
// concurrently from any thread.
class ASRPhoneticCandidateIndex {
public:
    static constexpr qsizetype maximumCandidates = 5000;

    enum class Language { english, chinese };

    struct Signature {
        Language language = Language::english;
        QStringList phones;
        bool operator==(const Signature&) const = default;
        bool operator<(const Signature& other) const
        {
            return language != other.language ? language < other.language : phones < other.phones;
        }
    };

    struct Reading {
        QString target;
        QString normalizedTarget;
        QStringList phones;
        std::optional<qsizetype> hanCount;
        bool operator==(const Reading&) const = default;
    };

    struct Candidate {
        ContextualASRCorrection::TextRange range;
        QString source;
        QString target;
        int distance = 0;
        bool operator==(const Candidate&) const = default;
    };

    struct SearchResult {
        QList<Candidate> candidates;
        bool didExceedLimit = false;
        bool operator==(const SearchResult&) const = default;
    };

    ASRPhoneticCandidateIndex(const QList<ContextualASRCorrection::Term>& terms, ASRPronunciationLexicon lexicon);

    SearchResult search(QStringView text) const;
    QList<Candidate> candidates(QStringView text) const { return search(text).candidates; }

    const ASRPronunciationLexicon& lexicon() const { return m_lexicon; }
    const std::map<Signature, QList<qsizetype>>& buckets() const { return m_buckets; }
    const QList<Reading>& readings() const { return m_readings; }
    const QList<qsizetype>& chineseWindowLengths() const { return m_chineseWindowLengths; }

    static QString normalizedText(QStringView text);
    static std::optional<int> oneEditDistance(const QStringList& a, const QStringList& b);

private:
    struct SearchState;
    static QList<Signature> signatures(Language language, const QStringList& phones);
    // False when the candidate limit was hit.
    bool query(SearchState& state, qsizetype start, qsizetype end, Language language,
        const QList<QStringList>& pronunciations) const;

    // The hash of a signature from the hashes of its phones, leaving out the
    // one at `skipped` (none when negative), so a query can test a deletion
    // without building it.
    static size_t signatureHash(Language language, const std::vector<size_t>& phoneHashes, qsizetype skipped);
    static std::vector<size_t> phoneHashes(const QStringList& phones);

    ASRPronunciationLexicon m_lexicon;
    std::map<Signature, QList<qsizetype>> m_buckets;
    // Hashes of the bucket keys: most windows sound like no term, and a miss
    // here spares the ordered look-up.
    QSet<size_t> m_signatureHashes;
    QList<Reading> m_readings;
    QList<qsizetype> m_chineseWindowLengths;
};

} // namespace velmora
