#include "VelmoraTrovik/correction/ASRPhoneticCandidateIndex.h"

#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <algorithm>
#include <set>

namespace velmora {

namespace {

using Lexicon = ASRPronunciationLexicon;

bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// A Han character the dictionary cannot read: its whole run goes unsearched.
constexpr int noReading = -3;

bool isEnglishTerm(const QString& text)
{
    if (UnicodeProperties::containsScalar(text, isLineBreak))
        return false;
    const QStringList words = TextTrimming::splitAtWhiteSpace(text);
    if (words.isEmpty() || words.size() > 4)
        return false;
    return std::all_of(words.begin(), words.end(),
        [](QString word) { return Lexicon::isEnglishWord(word.replace(u'\u2019', u'\'')); });
}

} // namespace

// Readings met earlier in a search are kept for the rest of it: a
// transcript repeats its characters and words many times over.
struct ASRPhoneticCandidateIndex::SearchState {
    QStringView text;
    QList<qsizetype> offsets;
    QList<Candidate> candidates;
    QHash<char32_t, int> hanPhones;
    // Each word's pronunciations; none when the dictionary lacks the word.
    // Node-based: a phrase holds on to its words' entries while adding more.
    std::unordered_map<QString, std::vector<PhoneIDs>> wordPronunciations;
    QHash<QString, int> phones;
};

QString ASRPhoneticCandidateIndex::normalizedText(QStringView text)
{
    return TextTrimming::splitAtWhiteSpace(TextFolding::folded(text, FoldOption::lowercase).replace(u'\u2019', u'\''))
        .join(u' ');
}

namespace {

template <class Sequence> std::optional<int> oneEdit(const Sequence& a, const Sequence& b)
{
    const qsizetype difference = qsizetype(a.size()) - qsizetype(b.size());
    if (difference > 1 || difference < -1)
        return std::nullopt;
    if (difference == 0) {
        int mismatches = 0;
        for (qsizetype i = 0; i < qsizetype(a.size()); ++i)
            if (a[i] != b[i] && ++mismatches > 1)
                return std::nullopt;
        return mismatches;
    }
    const Sequence& longer = difference > 0 ? a : b;
    const Sequence& shorter = difference > 0 ? b : a;
    qsizetype i = 0;
    while (i < qsizetype(shorter.size()) && shorter[i] == longer[i])
        ++i;
    for (qsizetype j = i; j < qsizetype(shorter.size()); ++j)
        if (shorter[j] != longer[j + 1])
            return std::nullopt;
    return 1;
}

} // namespace

std::optional<int> ASRPhoneticCandidateIndex::oneEditDistance(const QStringList& a, const QStringList& b)
{
    return oneEdit(a, b);
}

QList<ASRPhoneticCandidateIndex::Signature> ASRPhoneticCandidateIndex::signatures(
    Language language, const QStringList& phones)
{
    std::set<Signature> set { Signature { language, phones } };
    for (qsizetype i = 0; i < phones.size(); ++i) {
        QStringList shorter = phones;
        shorter.removeAt(i);
        set.insert(Signature { language, std::move(shorter) });
    }
    return QList<Signature>(set.begin(), set.end());
}

size_t ASRPhoneticCandidateIndex::signatureHash(Language language, const PhoneIDs& phones, qsizetype skipped)
{
    size_t hash = size_t(language) + 1;
    for (size_t i = 0; i < phones.size(); ++i)
        if (qsizetype(i) != skipped)
            hash = (hash * 1'000'003u) ^ size_t(phones[i] + 3);
    return hash;
}

int ASRPhoneticCandidateIndex::phoneID(const QString& phone) const
{
    const std::optional<QStringList> indexed = Lexicon::indexReading({ phone });
    if (!indexed)
        return invalidPhone;
    return m_phoneIDs.value(indexed->front(), unknownPhone);
}

ASRPhoneticCandidateIndex::ASRPhoneticCandidateIndex(
    const QList<ContextualASRCorrection::Term>& terms, ASRPronunciationLexicon lexicon)
    : m_lexicon(std::move(lexicon))
{
    if (!m_lexicon.isValid() || terms.size() > 600
        || std::any_of(terms.begin(), terms.end(),
            [](const ContextualASRCorrection::Term& term) { return Graphemes::count(term.text) > 64; }))
        return;
    std::set<qsizetype> windowLengths;
    for (const ContextualASRCorrection::Term& term : terms) {
        const QString text = TextTrimming::trimmedWhitespacesAndNewlines(term.text);
        if (text.isEmpty())
            continue;
        const QList<TextRange> characters = Graphemes::clusters(text);
        const bool chinese = characters.size() >= 2 && std::all_of(characters.begin(), characters.end(), [&](const TextRange& c) {
            return Lexicon::isHan(QStringView(text).mid(c.location, c.length));
        });
        if (!chinese && !isEnglishTerm(text))
            continue;
        const QList<QStringList> pronunciations
            = term.pronunciations.isEmpty() ? m_lexicon.pronunciations(text) : term.pronunciations;
        if (pronunciations.size() > 256)
            continue;
        QList<QStringList> indexed;
        for (const QStringList& pronunciation : pronunciations) {
            const std::optional<QStringList> phones = Lexicon::indexReading(pronunciation);
            if (!phones || indexed.contains(*phones))
                continue;
            indexed.append(*phones);
            const qsizetype position = m_readings.size();
            m_readings.append(Reading { text, normalizedText(text), *phones,
                chinese ? std::optional<qsizetype>(characters.size()) : std::nullopt });
            PhoneIDs ids;
            for (const QString& phone : *phones) {
                auto known = m_phoneIDs.constFind(phone);
                if (known == m_phoneIDs.constEnd())
                    known = m_phoneIDs.insert(phone, int(m_phoneIDs.size()));
                ids.push_back(*known);
            }
            m_readingPhoneIDs.push_back(ids);
            const Language language = chinese ? Language::chinese : Language::english;
            // The reading and each one-phone deletion, each filed once.
            std::set<PhoneIDs> keys { ids };
            for (size_t skipped = 0; skipped < ids.size(); ++skipped) {
                PhoneIDs shorter = ids;
                shorter.erase(shorter.begin() + qsizetype(skipped));
                keys.insert(std::move(shorter));
            }
            for (const PhoneIDs& key : keys) {
                const size_t hash = signatureHash(language, key, -1);
                std::vector<qsizetype>& sameHash = m_idBucketsByHash[hash];
                const auto bucket = std::find_if(sameHash.begin(), sameHash.end(), [&](qsizetype b) {
                    return m_idBuckets[size_t(b)].language == language && m_idBuckets[size_t(b)].phones == key;
                });
                if (bucket != sameHash.end()) {
                    m_idBuckets[size_t(*bucket)].positions.push_back(position);
                } else {
                    sameHash.push_back(qsizetype(m_idBuckets.size()));
                    m_idBuckets.push_back(IDBucket { language, key, { position } });
                }
            }
            for (const Signature& signature : signatures(language, *phones))
                m_buckets[signature].append(position);
            if (chinese)
                windowLengths.insert(characters.size());
        }
    }
    m_chineseWindowLengths = QList<qsizetype>(windowLengths.begin(), windowLengths.end());
}

bool ASRPhoneticCandidateIndex::query(SearchState& state, qsizetype start, qsizetype end, Language language,
    const std::vector<PhoneIDs>& pronunciations) const
{
    const QStringView source = state.text.mid(state.offsets[start], state.offsets[end] - state.offsets[start]);
    // Most windows sound like no term: normalise the source only on a hit.
    std::optional<QString> normalizedSource;
    std::map<QString, int, CodePointOrder> found;
    std::vector<qsizetype> positions;
    for (const PhoneIDs& phones : pronunciations) {
        if (phones.empty() || phones.size() > 256
            || std::find(phones.begin(), phones.end(), invalidPhone) != phones.end())
            continue;
        // The reading and each one-phone deletion; a repeated signature only
        // finds the same positions again.
        positions.clear();
        for (qsizetype skipped = -1; skipped < qsizetype(phones.size()); ++skipped) {
            const auto sameHash = m_idBucketsByHash.find(signatureHash(language, phones, skipped));
            if (sameHash == m_idBucketsByHash.end())
                continue;
            for (const qsizetype b : sameHash->second) {
                const IDBucket& bucket = m_idBuckets[size_t(b)];
                if (bucket.language != language
                    || bucket.phones.size() != phones.size() - (skipped >= 0 ? 1 : 0))
                    continue;
                bool same = true;
                for (size_t i = 0, k = 0; i < phones.size() && same; ++i)
                    if (qsizetype(i) != skipped)
                        same = bucket.phones[k++] == phones[i];
                if (same)
                    positions.insert(positions.end(), bucket.positions.begin(), bucket.positions.end());
            }
        }
        if (positions.empty())
            continue;
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        if (!normalizedSource)
            normalizedSource = normalizedText(source);
        for (const qsizetype position : positions) {
            const Reading& reading = m_readings[position];
            if (reading.normalizedTarget == *normalizedSource)
                continue;
            if (reading.hanCount && *reading.hanCount != end - start)
                continue;
            const PhoneIDs& readingPhones = m_readingPhoneIDs[size_t(position)];
            const std::optional<int> distance = oneEdit(phones, readingPhones);
            if (!distance || qsizetype(std::max(phones.size(), readingPhones.size())) < 4 * *distance)
                continue;
            const auto [it, inserted] = found.emplace(reading.target, *distance);
            if (!inserted)
                it->second = std::min(it->second, *distance);
        }
    }
    for (const auto& [target, distance] : found) {
        if (state.candidates.size() >= maximumCandidates)
            return false;
        state.candidates.append(Candidate {
            { state.offsets[start], state.offsets[end] - state.offsets[start] }, source.toString(), target, distance });
    }
    return true;
}

std::vector<ASRPhoneticCandidateIndex::PhoneIDs> ASRPhoneticCandidateIndex::englishPronunciations(
    SearchState& state, qsizetype start, qsizetype end) const
{
    const QStringView source = state.text.mid(state.offsets[start], state.offsets[end] - state.offsets[start]);
    auto idsOf = [&](const QStringList& phones) {
        PhoneIDs ids;
        ids.reserve(size_t(phones.size()));
        for (const QString& phone : phones) {
            auto known = state.phones.find(phone);
            if (known == state.phones.end())
                known = state.phones.insert(phone, phoneID(phone));
            ids.push_back(*known);
        }
        return ids;
    };
    // A phrase whose words are parted by single-unit white space splits just
    // as the dictionary splits it, so each word is looked up once per search.
    // Anything else takes the dictionary's own path.
    const bool plain = end - start == source.size();
    if (!plain) {
        std::vector<PhoneIDs> all;
        for (const QStringList& pronunciation : m_lexicon.pronunciations(source))
            if (Lexicon::indexReading(pronunciation))
                all.push_back(idsOf(pronunciation));
        return all;
    }
    std::vector<const std::vector<PhoneIDs>*> words;
    qsizetype combinations = 1;
    qsizetype i = 0;
    while (i < source.size()) {
        if (UnicodeProperties::isWhiteSpace(source[i].unicode())) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < source.size() && !UnicodeProperties::isWhiteSpace(source[j].unicode()))
            ++j;
        const QString word = source.mid(i, j - i).toString();
        auto known = state.wordPronunciations.find(word);
        if (known == state.wordPronunciations.end()) {
            std::vector<PhoneIDs> options;
            for (const QStringList& option : m_lexicon.pronunciations(word))
                options.push_back(idsOf(option));
            known = state.wordPronunciations.emplace(word, std::move(options)).first;
        }
        if (known->second.empty())
            return {};
        combinations *= qsizetype(known->second.size());
        if (combinations > 256)
            return {};
        words.push_back(&known->second);
        i = j;
    }
    std::vector<PhoneIDs> all { PhoneIDs() };
    for (const std::vector<PhoneIDs>* options : words) {
        std::vector<PhoneIDs> next;
        next.reserve(all.size() * options->size());
        for (const PhoneIDs& prefix : all)
            for (const PhoneIDs& option : *options) {
                PhoneIDs joined = prefix;
                joined.insert(joined.end(), option.begin(), option.end());
                next.push_back(std::move(joined));
            }
        all = std::move(next);
    }
    return all;
}

ASRPhoneticCandidateIndex::SearchResult ASRPhoneticCandidateIndex::search(QStringView text) const
{
    if (text.isEmpty() || text.size() > ContextualASRCorrection::maximumInputUTF16Length || m_readings.isEmpty())
        return {};
    SearchState state { text, Graphemes::boundaries(text), {}, {}, {}, {} };
    const qsizetype count = state.offsets.size() - 1;
    auto character = [&](qsizetype i) { return text.mid(state.offsets[i], state.offsets[i + 1] - state.offsets[i]); };
    auto isLetter = [&](qsizetype i) { return Lexicon::isASCIILetter(character(i)); };
    auto blocksEnglish = [&](qsizetype i) {
        const QStringView c = character(i);
        const char32_t first = UnicodeProperties::firstScalar(c);
        return UnicodeProperties::isNumeric(first) || c == u"_" || c == u"'" || c == u"\u2019"
            || (UnicodeProperties::isLetter(first) && !Lexicon::isHan(c));
    };
    auto boundariesAllow = [&](qsizetype start, qsizetype end) {
        return !(start > 0 && blocksEnglish(start - 1)) && !(end < count && blocksEnglish(end));
    };

    qsizetype i = 0;
    while (i < count) {
        if (Lexicon::isHan(character(i))) {
            qsizetype a = i;
            while (a < count && Lexicon::isHan(character(a)))
                ++a;
            if (!m_chineseWindowLengths.isEmpty()) {
                // One syllable per character, as the dictionary reads a run;
                // a character without a reading leaves the run unsearched.
                PhoneIDs run;
                run.reserve(size_t(a - i));
                for (qsizetype b = i; b < a; ++b) {
                    const char32_t c = UnicodeProperties::firstScalar(character(b));
                    auto known = state.hanPhones.find(c);
                    if (known == state.hanPhones.end()) {
                        const QList<QStringList> reading = m_lexicon.pronunciations(character(b));
                        known = state.hanPhones.insert(c, reading.isEmpty() ? noReading : phoneID(reading.front().front()));
                    }
                    if (*known == noReading)
                        break;
                    run.push_back(*known);
                }
                if (qsizetype(run.size()) == a - i) {
                    std::vector<PhoneIDs> window(1);
                    for (qsizetype b = i; b < a; ++b)
                        for (const qsizetype length : m_chineseWindowLengths) {
                            if (b + length > a)
                                break;
                            window.front().assign(run.begin() + (b - i), run.begin() + (b - i + length));
                            if (!query(state, b, b + length, Language::chinese, window))
                                return SearchResult { {}, true };
                        }
                }
            }
            i = a;
        } else if (isLetter(i)) {
            QList<qsizetype> ends;
            qsizetype start = i;
            while (true) {
                qsizetype j = start;
                while (j < count) {
                    const QStringView c = character(j);
                    if (isLetter(j) || ((c == u"'" || c == u"\u2019") && j > start && j + 1 < count && isLetter(j + 1)))
                        ++j;
                    else
                        break;
                }
                if (j == start || !boundariesAllow(start, j))
                    break;
                ends.append(j);
                if (j == count)
                    break;
                qsizetype k = j;
                while (k < count) {
                    const char32_t c = UnicodeProperties::firstScalar(character(k));
                    if (UnicodeProperties::isWhiteSpace(c) && !isLineBreak(c))
                        ++k;
                    else
                        break;
                }
                if (k == j || k == count || !isLetter(k) || ends.size() == 4)
                    break;
                start = k;
            }
            for (const qsizetype end : ends) {
                if (!query(state, i, end, Language::english, englishPronunciations(state, i, end)))
                    return SearchResult { {}, true };
            }
            if (!ends.isEmpty()) {
                i = ends.front();
            } else {
                while (i < count && isLetter(i))
                    ++i;
            }
        } else {
            ++i;
        }
    }
    std::stable_sort(state.candidates.begin(), state.candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.range.location != b.range.location)
            return a.range.location < b.range.location;
        if (a.range.length != b.range.length)
            return a.range.length > b.range.length;
        if (const auto order = CodePointOrder::compare(a.target, b.target); order != 0)
            return order < 0;
        return a.distance < b.distance;
    });
    return SearchResult { std::move(state.candidates), false };
}

} // namespace velmora
