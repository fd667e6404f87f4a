/*
 * Finds spans of a transcript that sound like a glossary term, exactly or with one phone
 * different. The constructor turns terms into readings, numbers their phones and files each
 * reading under its phones and its one-phone deletions in a hash table. search cuts the text into
 * Han windows and English phrases, and hands their readings to query, which looks up the same
 * deletions and confirms hits with oneEdit. One SearchState per search carries the caches, scratch
 * buffers and candidates, so the index stays unchanged after construction. Reaching the candidate
 * limit abandons the whole search.
 */
#include "VelmoraTrovik/correction/ASRPhoneticCandidateIndex.h"

#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <algorithm>
#include <set>
#include <span>

namespace velmora {

namespace {

using Lexicon = ASRPronunciationLexicon;

// Neither a term nor a searched phrase may cross one of these; other white space may part its
// words.
bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// A Han character the dictionary cannot read: its whole run goes unsearched.
constexpr int noReading = -3;

// A slot for a hash in a power-of-two table; the multiply spreads the bits
// the phone hash leaves clustered.
size_t slotOf(size_t hash, size_t slots)
{
    // The mask works only for a power of two. The low bits of the product depend on the low bits
    // of the hash alone, so the shift picks higher ones.
    return size_t((hash * 0x9E3779B97F4A7C15ull) >> 20) & (slots - 1);
}

// Accepts one to four words on a single line, the same ceiling as the phrases search builds.
bool isEnglishTerm(const QString& text)
{
    if (UnicodeProperties::containsScalar(text, isLineBreak))
        return false;
    const QStringList words = TextTrimming::splitAtWhiteSpace(text);
    if (words.isEmpty() || words.size() > 4)
        return false;
    // The word is taken by value because replace edits it in place.
    return std::all_of(words.begin(), words.end(),
        [](QString word) { return Lexicon::isEnglishWord(word.replace(u'\u2019', u'\'')); });
}

} // namespace

// Phone lists kept end to end in one buffer, so building a window's
// readings reuses memory instead of allocating per list.
struct ASRPhoneticCandidateIndex::PhoneLists {
    // Lists {4, 7} and {9} are stored as phones 4 7 9 with ends 2 3. An empty list repeats the end
    // before it.
    std::vector<int> phones;
    std::vector<size_t> ends;

    size_t size() const { return ends.size(); }
    // The span points into the buffer, so it must not be used after a later add, which may move
    // the storage.
    std::span<const int> operator[](size_t i) const
    {
        const size_t begin = i == 0 ? 0 : ends[i - 1];
        return { phones.data() + begin, ends[i] - begin };
    }
    void clear()
    {
        phones.clear();
        ends.clear();
    }
    void add(std::span<const int> list)
    {
        phones.insert(phones.end(), list.begin(), list.end());
        ends.push_back(phones.size());
    }
    // Every list of `prefixes` followed by every list of `options`.
    void assignProduct(const PhoneLists& prefixes, const std::vector<PhoneIDs>& options)
    {
        // Emptying this object first means `prefixes` must be a different one. Two prefixes and
        // three options give six lists; no prefixes or no options give none.
        clear();
        for (size_t p = 0; p < prefixes.size(); ++p)
            for (const PhoneIDs& option : options) {
                const std::span<const int> prefix = prefixes[p];
                phones.insert(phones.end(), prefix.begin(), prefix.end());
                phones.insert(phones.end(), option.begin(), option.end());
                ends.push_back(phones.size());
            }
    }
};

// Readings met earlier in a search are kept for the rest of it: a
// transcript repeats its characters and words many times over.
struct ASRPhoneticCandidateIndex::SearchState {
    // Only a view: the caller's text must outlive the state. Candidates copy their source out of
    // it.
    QStringView text;
    // One entry more than there are characters, so character i spans offsets[i] to offsets[i + 1],
    // in UTF-16 units.
    QList<qsizetype> offsets;
    QList<Candidate> candidates;
    QHash<char32_t, int> hanPhones;
    // Words (views into the text) to their entry in `wordOptions`, which is
    // empty when the dictionary lacks the word.
    QHash<QStringView, size_t> words;
    // `words` holds indexes rather than pointers because this vector may move its entries as it
    // grows.
    std::vector<std::vector<PhoneIDs>> wordOptions;
    // Phone spellings to the result of phoneID, the negative markers included.
    QHash<QString, int> phones;
    // Scratch space of the windows.
    PhoneLists lists;
    PhoneLists longer;
    std::vector<qsizetype> positions;
    std::vector<size_t> hashes;
};

// Terms and windows both pass through here, so text that differs from a term only in case,
// apostrophe style or kind of white space is recognised as already spelling it.
QString ASRPhoneticCandidateIndex::normalizedText(QStringView text)
{
    return TextTrimming::splitAtWhiteSpace(TextFolding::folded(text, FoldOption::lowercase).replace(u'\u2019', u'\''))
        .join(u' ');
}

namespace {

// Gives 0 for equal sequences, 1 for one substitution, insertion or deletion, and nothing beyond
// that. It runs in linear time because it never needs a full edit-distance table.
template <class A, class B> std::optional<int> oneEdit(const A& a, const B& b)
{
    // Signed arithmetic, since subtracting the unsigned sizes would wrap when `b` is the longer.
    const qsizetype difference = qsizetype(a.size()) - qsizetype(b.size());
    if (difference > 1 || difference < -1)
        return std::nullopt;
    if (difference == 0) {
        int mismatches = 0;
        // With equal lengths a single edit can only be a substitution. Two swapped neighbours
        // count as two mismatches and are refused.
        for (qsizetype i = 0; i < qsizetype(a.size()); ++i)
            if (a[i] != b[i] && ++mismatches > 1)
                return std::nullopt;
        return mismatches;
    }
    // The swapped call has a difference of +1, so this recurses once at most.
    if (difference < 0)
        return oneEdit(b, a);
    // `a` is the longer by one: past their common start, the rest of `b`
    // must be the rest of `a` less one phone.
    qsizetype i = 0;
    while (i < qsizetype(b.size()) && b[i] == a[i])
        ++i;
    // For a = 1 2 3 4 and b = 1 2 4, i stops at 2 and b[2] matches a[3], so the distance is 1.
    // When `b` is a prefix of `a`, the loop has nothing left to check.
    for (qsizetype j = i; j < qsizetype(b.size()); ++j)
        if (b[j] != a[j + 1])
            return std::nullopt;
    return 1;
}

} // namespace

std::optional<int> ASRPhoneticCandidateIndex::oneEditDistance(const QStringList& a, const QStringList& b)
{
    return oneEdit(a, b);
}

// String form of the keys, kept for buckets(); query works from the integer buckets instead. The
// set merges equal deletions: A A B yields A A B, A B and A A, three entries rather than four.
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

// A polynomial hash (Horner's rule, modulo 2^64), so the hash of a reading
// with one phone left out comes from its prefix and suffix sums in constant
// time.
constexpr size_t hashBase = 1'000'003u;

// Must give the same values as deletionHashes: the table is filled with this one and probed with
// the other, so a change to one alone makes look-ups miss.
size_t ASRPhoneticCandidateIndex::signatureHash(Language language, std::span<const int> phones, qsizetype skipped)
{
    // The seed differs by language, so the same phones in English and Chinese start from different
    // values.
    size_t hash = size_t(language) + 1;
    // Adding 3 lifts the markers -2 and -1 to 1 and 2, so every phone adds a non-zero term.
    for (size_t i = 0; i < phones.size(); ++i)
        if (qsizetype(i) != skipped)
            hash = hash * hashBase + size_t(phones[i] + 3);
    return hash;
}

void ASRPhoneticCandidateIndex::deletionHashes(
    Language language, std::span<const int> phones, std::vector<size_t>& hashes)
{
    // prefix[i]: the hash of the first i phones; suffix[i]: phones i.. as
    // the trailing terms of a hash, with powers[k] = hashBase^k.
    const size_t n = phones.size();
    // Kept per thread, so concurrent searches do not share them and repeated calls reuse their
    // memory.
    thread_local std::vector<size_t> prefix, suffix, powers;
    prefix.assign(n + 1, 0);
    suffix.assign(n + 1, 0);
    powers.assign(n + 1, 1);
    prefix[0] = size_t(language) + 1;
    for (size_t i = 0; i < n; ++i) {
        prefix[i + 1] = prefix[i] * hashBase + size_t(phones[i] + 3);
        powers[i + 1] = powers[i] * hashBase;
    }
    // The test decrements after comparing, which lets an unsigned index count down to 0 without
    // wrapping. Each step needs suffix[i + 1], hence the backward order.
    for (size_t i = n; i-- > 0;)
        suffix[i] = size_t(phones[i] + 3) * powers[n - 1 - i] + suffix[i + 1];
    hashes.resize(n + 1);
    // Entry 0 is the whole reading and entry k + 1 leaves out phone k; query relies on this
    // offset.
    hashes[0] = prefix[n];
    // With three phones and phone 1 left out, this is prefix[1] * hashBase + suffix[2]: the seed
    // and phone 0 move up one place to make room for phone 2.
    for (size_t skipped = 0; skipped < n; ++skipped)
        hashes[skipped + 1] = prefix[skipped] * powers[n - 1 - skipped] + suffix[skipped + 1];
}

// An unknown phone does not rule a reading out, because the one allowed edit may fall on it. Two
// of them do, since every deletion still contains one and no bucket has a negative phone.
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
    // Any of these conditions leaves the entire index empty, even if just one term is too long.
    // The slot table then has no entries either, so query must not run; search ensures that by
    // testing m_readings first.
    if (!m_lexicon.isValid() || terms.size() > 600
        || std::any_of(terms.begin(), terms.end(),
            [](const ContextualASRCorrection::Term& term) { return Graphemes::count(term.text) > 64; }))
        return;
    std::set<qsizetype> windowLengths;
    std::map<std::pair<Language, PhoneIDs>, size_t> bucketOfKey;
    for (const ContextualASRCorrection::Term& term : terms) {
        const QString text = TextTrimming::trimmedWhitespacesAndNewlines(term.text);
        if (text.isEmpty())
            continue;
        const QList<TextRange> characters = Graphemes::clusters(text);
        // A term counts as Chinese only when it has at least two characters and all are Han. A
        // mixed term has to pass isEnglishTerm or is skipped.
        const bool chinese = characters.size() >= 2 && std::all_of(characters.begin(), characters.end(), [&](const TextRange& c) {
            return Lexicon::isHan(QStringView(text).mid(c.location, c.length));
        });
        if (!chinese && !isEnglishTerm(text))
            continue;
        // Pronunciations supplied with the term replace those of the dictionary; the two are not
        // merged.
        const QList<QStringList> pronunciations
            = term.pronunciations.isEmpty() ? m_lexicon.pronunciations(text) : term.pronunciations;
        if (pronunciations.size() > 256)
            continue;
        QList<QStringList> indexed;
        for (const QStringList& pronunciation : pronunciations) {
            // Duplicates are judged after conversion, so two spellings with the same index form
            // are filed once.
            const std::optional<QStringList> phones = Lexicon::indexReading(pronunciation);
            if (!phones || indexed.contains(*phones))
                continue;
            indexed.append(*phones);
            // The buckets store this position, and it must address the same reading in m_readings
            // and m_readingPhoneIDs, so both lists grow together.
            const qsizetype position = m_readings.size();
            m_readings.append(Reading { text, normalizedText(text), *phones,
                chinese ? std::optional<qsizetype>(characters.size()) : std::nullopt });
            PhoneIDs ids;
            for (const QString& phone : *phones) {
                auto known = m_phoneIDs.constFind(phone);
                // A new phone gets the current count as its id, so ids run 0, 1, 2 and never meet
                // the negative markers.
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
                // emplace leaves an existing key alone, so readings that share a key, even from
                // different terms, end up in one bucket.
                const auto [bucket, added] = bucketOfKey.emplace(std::pair { language, key }, m_idBuckets.size());
                if (added)
                    m_idBuckets.push_back(IDBucket { language, key, {}, signatureHash(language, key, -1) });
                m_idBuckets[bucket->second].positions.push_back(position);
            }
            // The bitset covers lengths 0 to 257. Longer readings need no flag, as query takes at
            // most 256 phones and one edit reaches no further than 257.
            if (ids.size() < m_readingLengths[size_t(language)].size())
                m_readingLengths[size_t(language)].set(ids.size());
            for (const Signature& signature : signatures(language, *phones))
                m_buckets[signature].append(position);
            if (chinese)
                windowLengths.insert(characters.size());
        }
    }
    // The set hands the lengths over in ascending order, which search relies on to stop at the
    // first one that does not fit.
    m_chineseWindowLengths = QList<qsizetype>(windowLengths.begin(), windowLengths.end());
    size_t slots = 16;
    // Twenty buckets get 64 slots, since 32 is less than 40. The empty slots that remain are what
    // ends every probe.
    while (slots < 2 * m_idBuckets.size())
        slots *= 2;
    m_slots.assign(slots, Slot {});
    for (size_t b = 0; b < m_idBuckets.size(); ++b) {
        size_t at = slotOf(m_idBuckets[b].hash, slots);
        // A taken slot sends the bucket on to the next free one, wrapping at the end; query
        // follows the same path.
        while (m_slots[at].bucket >= 0)
            at = (at + 1) & (slots - 1);
        m_slots[at] = Slot { m_idBuckets[b].hash, qsizetype(b) };
    }
}

// `start` and `end` count characters, not UTF-16 units. The lists are alternative readings of this
// one window.
bool ASRPhoneticCandidateIndex::query(SearchState& state, qsizetype start, qsizetype end, Language language,
    const PhoneLists& pronunciations) const
{
    const QStringView source = state.text.mid(state.offsets[start], state.offsets[end] - state.offsets[start]);
    // Most windows sound like no term: normalise the source only for a
    // reading that passes every other test.
    std::optional<QString> normalizedSource;
    // Holds one entry per target, with the smallest distance over all readings, in an order that
    // does not depend on how the terms were given.
    std::map<QString, int, CodePointOrder> found;
    std::vector<qsizetype>& positions = state.positions;
    const std::bitset<258>& lengths = m_readingLengths[size_t(language)];
    for (size_t p = 0; p < pronunciations.size(); ++p) {
        const std::span<const int> phones = pronunciations[p];
        if (phones.empty() || phones.size() > 256
            || std::find(phones.begin(), phones.end(), invalidPhone) != phones.end())
            continue;
        // The checks above keep all three indexes within 0 to 257.
        if (!lengths[phones.size() - 1] && !lengths[phones.size()] && !lengths[phones.size() + 1])
            continue;
        // The reading and each one-phone deletion; a repeated signature only
        // finds the same positions again.
        positions.clear();
        // Deleting on both sides covers every kind of edit: 1 2 3 and 1 9 3 meet at 1 3, while 1 2
        // 3 and 1 2 meet when only the longer one loses a phone.
        deletionHashes(language, phones, state.hashes);
        for (qsizetype skipped = -1; skipped < qsizetype(phones.size()); ++skipped) {
            const size_t hash = state.hashes[size_t(skipped + 1)];
            // Probing goes on after a match and ends only at an empty slot, because different keys
            // with equal hashes sit further along.
            for (size_t at = slotOf(hash, m_slots.size()); m_slots[at].bucket >= 0;
                 at = (at + 1) & (m_slots.size() - 1)) {
                if (m_slots[at].hash != hash)
                    continue;
                const IDBucket& bucket = m_idBuckets[size_t(m_slots[at].bucket)];
                // Equal hashes do not prove equal keys. The length test also keeps k within
                // bucket.phones in the comparison below.
                if (bucket.language != language || bucket.phones.size() != phones.size() - (skipped >= 0 ? 1 : 0))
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
        // One reading can turn up through several deletions; after this it is examined once.
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        for (const qsizetype position : positions) {
            const Reading& reading = m_readings[position];
            // A Chinese term must cover exactly as many characters as it has itself. English
            // readings carry no count and skip this test.
            if (reading.hanCount && *reading.hanCount != end - start)
                continue;
            const PhoneIDs& readingPhones = m_readingPhoneIDs[size_t(position)];
            // Sharing a deletion is not enough: 1 2 3 and 2 3 1 both shorten to 2 3, yet differ in
            // all three places.
            const std::optional<int> distance = oneEdit(phones, readingPhones);
            // One edit is tolerated only if the longer reading has at least four phones, so 4
            // against 3 passes and 3 against 3 does not. An exact match passes at any length.
            if (!distance || qsizetype(std::max(phones.size(), readingPhones.size())) < 4 * *distance)
                continue;
            if (!normalizedSource)
                normalizedSource = normalizedText(source);
            if (reading.normalizedTarget == *normalizedSource)
                continue;
            const auto [it, inserted] = found.emplace(reading.target, *distance);
            if (!inserted)
                it->second = std::min(it->second, *distance);
        }
    }
    for (const auto& [target, distance] : found) {
        // Exactly maximumCandidates may be stored; the next one makes the search fail.
        if (state.candidates.size() >= maximumCandidates)
            return false;
        state.candidates.append(Candidate {
            { state.offsets[start], state.offsets[end] - state.offsets[start] }, source.toString(), target, distance });
    }
    return true;
}

// ends[k] is the character index just past word k + 1, and all phrases begin at `start`. True also
// covers phrases without a reading; false means only that the limit was hit.
bool ASRPhoneticCandidateIndex::queryEnglishPhrases(
    SearchState& state, qsizetype start, const QList<qsizetype>& ends) const
{
    auto idsOf = [&](const QStringList& phones) {
        PhoneIDs ids;
        ids.reserve(size_t(phones.size()));
        for (const QString& phone : phones) {
            auto known = state.phones.constFind(phone);
            if (known == state.phones.constEnd())
                known = state.phones.insert(phone, phoneID(phone));
            ids.push_back(*known);
        }
        return ids;
    };
    // A word as the dictionary looks it up. Its characters are ASCII letters
    // and apostrophes, so lower case is plain ASCII and the typographic
    // apostrophe reads as the straight one.
    auto optionsOf = [&](QStringView word) -> const std::vector<PhoneIDs>& {
        // The key is the word as written, so the same word in another case gets its own entry.
        auto known = state.words.constFind(word);
        if (known == state.words.constEnd()) {
            QString key(word.size(), Qt::Uninitialized);
            for (qsizetype k = 0; k < word.size(); ++k) {
                const char16_t c = word[k].unicode();
                key[k] = c == u'\u2019' ? QChar(u'\'') : (c >= u'A' && c <= u'Z') ? QChar(c + 32) : QChar(c);
            }
            std::vector<PhoneIDs> options;
            if (Lexicon::isEnglishWord(key)) {
                for (const QStringList& option : m_lexicon.word(key))
                    options.push_back(idsOf(option));
            }
            known = state.words.insert(word, state.wordOptions.size());
            state.wordOptions.push_back(std::move(options));
        }
        // The reference holds until a later call adds a word and the vector grows.
        return state.wordOptions[*known];
    };

    // Each phrase extends the one before by a word, so its readings are
    // those of the shorter phrase times the new word's. That holds while the
    // words are parted by single-unit white space, which splits them just as
    // the dictionary does; past anything else the dictionary reads the
    // phrase itself.
    const QStringView text = state.text;
    const QList<qsizetype>& offsets = state.offsets;
    state.lists.clear();
    // A single empty list is the neutral start: multiplying by the first word's options yields
    // just those options, whereas no list at all would yield nothing.
    state.lists.add({});
    bool plain = true;
    qsizetype combinations = 1;
    for (qsizetype k = 0; k < ends.size(); ++k) {
        const qsizetype from = k == 0 ? start : ends[k - 1];
        // Equal differences mean that every character since the last end is one UTF-16 unit. Once
        // this fails it stays false, because state.lists no longer holds the readings of the
        // preceding phrase.
        plain = plain && offsets[ends[k]] - offsets[from] == ends[k] - from;
        if (!plain) {
            state.longer.clear();
            const QStringView source = text.mid(offsets[start], offsets[ends[k]] - offsets[start]);
            for (const QStringList& pronunciation : m_lexicon.pronunciations(source))
                if (Lexicon::indexReading(pronunciation))
                    state.longer.add(idsOf(pronunciation));
            if (!query(state, start, ends[k], Language::english, state.longer))
                return false;
            continue;
        }
        qsizetype wordStart = offsets[from];
        // Ends without a bounds check because each stretch finishes with a word that starts with a
        // letter.
        while (UnicodeProperties::isWhiteSpace(text[wordStart].unicode()))
            ++wordStart;
        const std::vector<PhoneIDs>& options = optionsOf(text.mid(wordStart, offsets[ends[k]] - wordStart));
        // Four words with four readings each make 256 and are still queried; five readings for the
        // last word make 320 and are not.
        combinations *= qsizetype(std::max<size_t>(options.size(), 1));
        // A word the dictionary lacks, or too many combinations, leaves this
        // phrase and every longer one without a reading.
        if (options.empty() || combinations > 256)
            return true;
        state.longer.assignProduct(state.lists, options);
        // The new product becomes the prefix for the next word, and the old buffer becomes its
        // output, without copying.
        std::swap(state.lists, state.longer);
        if (!query(state, start, ends[k], Language::english, state.lists))
            return false;
    }
    return true;
}

ASRPhoneticCandidateIndex::SearchResult ASRPhoneticCandidateIndex::search(QStringView text) const
{
    // The last test also keeps query away from a slot table that was never built.
    if (text.isEmpty() || text.size() > ContextualASRCorrection::maximumInputUTF16Length || m_readings.isEmpty())
        return {};
    SearchState state;
    state.text = text;
    state.offsets = Graphemes::boundaries(text);
    const qsizetype count = state.offsets.size() - 1;
    auto character = [&](qsizetype i) { return text.mid(state.offsets[i], state.offsets[i + 1] - state.offsets[i]); };
    auto isLetter = [&](qsizetype i) { return Lexicon::isASCIILetter(character(i)); };
    // Characters that tie a neighbouring word to something longer. In "café" the é stops "caf"
    // from being searched, while a Han neighbour is allowed, so English words inside Chinese text
    // are found.
    auto blocksEnglish = [&](qsizetype i) {
        const QStringView c = character(i);
        const char32_t first = UnicodeProperties::firstScalar(c);
        return UnicodeProperties::isNumeric(first) || c == u"_" || c == u"'" || c == u"\u2019"
            || (UnicodeProperties::isLetter(first) && !Lexicon::isHan(c));
    };
    // `end` is exclusive, so the character at `end` is the neighbour after the span.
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
                        // Only the first reading of a character is used, so a run has one phone
                        // list rather than a product of alternatives.
                        known = state.hanPhones.insert(c, reading.isEmpty() ? noReading : phoneID(reading.front().front()));
                    }
                    if (*known == noReading)
                        break;
                    run.push_back(*known);
                }
                // A break in the loop above leaves `run` short, and the whole run is then passed
                // over.
                if (qsizetype(run.size()) == a - i) {
                    // For three characters and window lengths 2 and 3, the windows are 0-2, 0-3
                    // and 1-3.
                    for (qsizetype b = i; b < a; ++b)
                        for (const qsizetype length : m_chineseWindowLengths) {
                            if (b + length > a)
                                break;
                            state.lists.clear();
                            state.lists.add(std::span<const int>(run).subspan(size_t(b - i), size_t(length)));
                            // On overflow the candidates gathered so far are dropped, so the
                            // caller gets the flag and an empty list, not a partial result.
                            if (!query(state, b, b + length, Language::chinese, state.lists))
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
                    // An apostrophe belongs to a word only between two letters, as in "don't".
                    // After the last letter it ends the word, and boundariesAllow then refuses
                    // that word.
                    if (isLetter(j) || ((c == u"'" || c == u"\u2019") && j > start && j + 1 < count && isLetter(j + 1)))
                        ++j;
                    else
                        break;
                }
                // A refused word ends the phrase but keeps the earlier ends: "red fox2" still
                // searches "red".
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
                // The phrase stops without a gap, at the end of the text, before a non-letter or
                // after four words.
                if (k == j || k == count || !isLetter(k) || ends.size() == 4)
                    break;
                start = k;
            }
            if (!queryEnglishPhrases(state, i, ends))
                return SearchResult { {}, true };
            if (!ends.isEmpty()) {
                // Moves past the first word only, so later words also start phrases: "a b c" gives
                // a, a b, a b c, then b, b c, then c.
                i = ends.front();
            } else {
                // The first word was refused, so its letters are skipped. At least one is
                // consumed, which keeps the outer loop moving.
                while (i < count && isLetter(i))
                    ++i;
            }
        } else {
            ++i;
        }
    }
    // Earlier spans come first and, from the same start, longer ones before shorter; target and
    // then distance settle the rest.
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
