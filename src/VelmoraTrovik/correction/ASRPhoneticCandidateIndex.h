#pragma once

#include "VelmoraTrovik/correction/ASRPronunciationLexicon.h"
#include "VelmoraTrovik/correction/ContextualASRCorrection.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <bitset>
#include <map>
#include <optional>
#include <span>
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
    // Phones as small integers: the search compares and hashes these instead
    // of strings. A phone no indexed reading uses is `unknownPhone`; one that
    // cannot be indexed at all is `invalidPhone`.
    using PhoneIDs = std::vector<int>;
    static constexpr int unknownPhone = -1;
    static constexpr int invalidPhone = -2;

    struct IDBucket {
        Language language = Language::english;
        PhoneIDs phones;
        std::vector<qsizetype> positions;
        size_t hash = 0;
    };

    struct PhoneLists;

    static QList<Signature> signatures(Language language, const QStringList& phones);
    // False when the candidate limit was hit.
    bool query(SearchState& state, qsizetype start, qsizetype end, Language language,
        const PhoneLists& pronunciations) const;
    // The index form of one phone as dictionary or pinyin spells it.
    int phoneID(const QString& phone) const;
    // Queries the phrases of 1 to 4 words from `start`, ending at `ends`.
    bool queryEnglishPhrases(SearchState& state, qsizetype start, const QList<qsizetype>& ends) const;
    // The hash of a signature, leaving out the phone at `skipped` (none when
    // negative), so a query can test a deletion without building it.
    static size_t signatureHash(Language language, std::span<const int> phones, qsizetype skipped);
    // signatureHash of the whole reading, then with each phone left out in
    // turn, in linear time.
    static void deletionHashes(Language language, std::span<const int> phones, std::vector<size_t>& hashes);

    ASRPronunciationLexicon m_lexicon;
    std::map<Signature, QList<qsizetype>> m_buckets;
    QList<Reading> m_readings;
    QList<qsizetype> m_chineseWindowLengths;
    QHash<QString, int> m_phoneIDs;
    std::vector<PhoneIDs> m_readingPhoneIDs; // parallel to m_readings
    std::vector<IDBucket> m_idBuckets;
    // Open addressing over the buckets' hashes (a power of two long, at most
    // half full): a look-up, hit or miss, mostly touches one slot.
    struct Slot {
        size_t hash = 0;
        qsizetype bucket = -1;
    };
    std::vector<Slot> m_slots;
    // Phone counts of the readings of each language: a query more than one
    // phone away from all of them cannot match.
    std::array<std::bitset<258>, 2> m_readingLengths;
};

} // namespace velmora
