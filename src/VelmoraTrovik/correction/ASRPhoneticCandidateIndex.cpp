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

struct ASRPhoneticCandidateIndex::SearchState {
    QStringView text;
    QList<qsizetype> offsets;
    QList<Candidate> candidates;
};

QString ASRPhoneticCandidateIndex::normalizedText(QStringView text)
{
    return TextTrimming::splitAtWhiteSpace(TextFolding::folded(text, FoldOption::lowercase).replace(u'\u2019', u'\''))
        .join(u' ');
}

std::optional<int> ASRPhoneticCandidateIndex::oneEditDistance(const QStringList& a, const QStringList& b)
{
    const qsizetype difference = a.size() - b.size();
    if (difference > 1 || difference < -1)
        return std::nullopt;
    if (difference == 0) {
        int mismatches = 0;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (a[i] != b[i] && ++mismatches > 1)
                return std::nullopt;
        return mismatches;
    }
    const QStringList& longer = difference > 0 ? a : b;
    const QStringList& shorter = difference > 0 ? b : a;
    qsizetype i = 0;
    while (i < shorter.size() && shorter[i] == longer[i])
        ++i;
    for (qsizetype j = i; j < shorter.size(); ++j)
        if (shorter[j] != longer[j + 1])
            return std::nullopt;
    return 1;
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

std::vector<size_t> ASRPhoneticCandidateIndex::phoneHashes(const QStringList& phones)
{
    std::vector<size_t> hashes;
    hashes.reserve(size_t(phones.size()));
    for (const QString& phone : phones)
        hashes.push_back(qHash(phone));
    return hashes;
}

size_t ASRPhoneticCandidateIndex::signatureHash(
    Language language, const std::vector<size_t>& phoneHashes, qsizetype skipped)
{
    size_t hash = qHash(int(language));
    for (size_t i = 0; i < phoneHashes.size(); ++i)
        if (qsizetype(i) != skipped)
            hash = hash * 1'000'003u ^ phoneHashes[i];
    return hash;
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
            for (const Signature& signature : signatures(chinese ? Language::chinese : Language::english, *phones)) {
                m_buckets[signature].append(position);
                m_signatureHashes.insert(signatureHash(signature.language, phoneHashes(signature.phones), -1));
            }
            if (chinese)
                windowLengths.insert(characters.size());
        }
    }
    m_chineseWindowLengths = QList<qsizetype>(windowLengths.begin(), windowLengths.end());
}

bool ASRPhoneticCandidateIndex::query(SearchState& state, qsizetype start, qsizetype end, Language language,
    const QList<QStringList>& pronunciations) const
{
    const QStringView source = state.text.mid(state.offsets[start], state.offsets[end] - state.offsets[start]);
    // Most windows sound like no term: normalise the source only on a hit.
    std::optional<QString> normalizedSource;
    std::map<QString, int, CodePointOrder> found;
    for (const QStringList& pronunciation : pronunciations) {
        const std::optional<QStringList> phones = Lexicon::indexReading(pronunciation);
        if (!phones)
            continue;
        // The reading and each one-phone deletion, as `signatures` lists them;
        // a repeated signature only finds the same positions again.
        std::set<qsizetype> positions;
        const std::vector<size_t> hashes = phoneHashes(*phones);
        for (qsizetype skipped = -1; skipped < phones->size(); ++skipped) {
            if (!m_signatureHashes.contains(signatureHash(language, hashes, skipped)))
                continue;
            QStringList key = *phones;
            if (skipped >= 0)
                key.removeAt(skipped);
            const auto bucket = m_buckets.find(Signature { language, std::move(key) });
            if (bucket != m_buckets.end())
                positions.insert(bucket->second.begin(), bucket->second.end());
        }
        if (!positions.empty() && !normalizedSource)
            normalizedSource = normalizedText(source);
        for (const qsizetype position : positions) {
            const Reading& reading = m_readings[position];
            if (reading.normalizedTarget == *normalizedSource)
                continue;
            if (reading.hanCount && *reading.hanCount != end - start)
                continue;
            const std::optional<int> distance = oneEditDistance(*phones, reading.phones);
            if (!distance || std::max(phones->size(), reading.phones.size()) < 4 * *distance)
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

ASRPhoneticCandidateIndex::SearchResult ASRPhoneticCandidateIndex::search(QStringView text) const
{
    if (text.isEmpty() || text.size() > ContextualASRCorrection::maximumInputUTF16Length || m_readings.isEmpty())
        return {};
    SearchState state { text, Graphemes::boundaries(text), {} };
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
                const QList<QStringList> readings
                    = m_lexicon.pronunciations(text.mid(state.offsets[i], state.offsets[a] - state.offsets[i]));
                if (!readings.isEmpty() && readings.front().size() == a - i) {
                    for (qsizetype b = i; b < a; ++b)
                        for (const qsizetype length : m_chineseWindowLengths) {
                            if (b + length > a)
                                break;
                            if (!query(state, b, b + length, Language::chinese, { readings.front().mid(b - i, length) }))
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
                const QStringView source = text.mid(state.offsets[i], state.offsets[end] - state.offsets[i]);
                if (!query(state, i, end, Language::english, m_lexicon.pronunciations(source)))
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
