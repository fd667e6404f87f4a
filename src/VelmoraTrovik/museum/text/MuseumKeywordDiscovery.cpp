#include "VelmoraTrovik/museum/text/MuseumKeywordDiscovery.h"
#include "VelmoraTrovik/museum/text/MuseumKeywordWordLists.h"

#include "VelmoraTrovik/museum/text/MuseumConceptMatcher.h"
#include "VelmoraTrovik/museum/text/MuseumTextForms.h"
#include "VelmoraTrovik/museum/text/MuseumWordList.h"

#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/LineBreaks.h"
#include "VelmoraBase/text/RegularExpression.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QChar>
#include <QHash>

#include <algorithm>

namespace velmora::MuseumKeywordDiscovery {

namespace {

constexpr auto kSortedGeneric = sortedWordList(kGeneric);
constexpr auto kSortedConceptVerbs = sortedWordList(kConceptVerbs);
constexpr auto kSortedBroadAbstract = sortedWordList(kBroadAbstractAutoBlacklist);
constexpr auto kSortedCommandWords = sortedWordList(kCommandWords);
constexpr auto kSortedFillerPhrases = sortedWordList(kFillerPhrases);
constexpr auto kSortedTraditionalStopForms = sortedWordList(kTraditionalStopForms);

constexpr qsizetype kHanPhraseLimit = 10;
constexpr qsizetype kLatinPhraseLimit = 36;
constexpr char16_t kDefaultTitle[]
    = u"^(?:录音|短录音|新笔记|未命名笔记|Recording|Untitled|Note)(?:[\\s\\d:：.\\-/·]+)?$";

using CompiledPattern = std::expected<RegularExpression, RegularExpressionError>;

bool isAsciiUpper(QChar c)
{
    return c.unicode() >= u'A' && c.unicode() <= u'Z';
}

bool isAsciiLowerOrDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9');
}

bool isAsciiLetterOrDigit(QChar c)
{
    return isAsciiUpper(c) || isAsciiLowerOrDigit(c);
}

// A blank at each case boundary: before the last capital of a run followed
// by a small letter ("HTMLParser" gives "HTML Parser"), then between a
// small letter or digit and a capital ("iPhone" gives "i Phone"). Each is
// one left-to-right pass without overlaps; identity() runs for every new
// word of every record, so this is done by hand.
QString caseBoundariesSplit(QStringView text)
{
    if (std::none_of(text.begin(), text.end(), isAsciiUpper))
        return text.toString();
    QString acronyms;
    acronyms.reserve(text.size() + 8);
    qsizetype at = 0;
    while (at < text.size()) {
        if (at + 2 < text.size() && isAsciiUpper(text[at]) && isAsciiUpper(text[at + 1])
            && text[at + 2].unicode() >= u'a' && text[at + 2].unicode() <= u'z') {
            acronyms.append(text[at]);
            acronyms.append(u' ');
            acronyms.append(text[at + 1]);
            acronyms.append(text[at + 2]);
            at += 3;
        } else {
            acronyms.append(text[at]);
            ++at;
        }
    }
    QString split;
    split.reserve(acronyms.size() + 8);
    at = 0;
    while (at < acronyms.size()) {
        if (at + 1 < acronyms.size() && isAsciiLowerOrDigit(acronyms[at]) && isAsciiUpper(acronyms[at + 1])) {
            split.append(acronyms[at]);
            split.append(u' ');
            split.append(acronyms[at + 1]);
            at += 2;
        } else {
            split.append(acronyms[at]);
            ++at;
        }
    }
    return split;
}

bool isAsciiAlphanumeric(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9');
    });
}

// For ASCII letters and digits: no lower-case letter ("3D" and "42" count).
bool isAllCapitals(QStringView text)
{
    return std::none_of(
        text.begin(), text.end(), [](QChar c) { return c.unicode() >= u'a' && c.unicode() <= u'z'; });
}

// A lone surrogate is neither letter nor mark.
bool hasLetterOrMark(QStringView text)
{
    return UnicodeProperties::containsScalar(
        text, [](char32_t c) { return QChar::isLetter(c) || QChar::isMark(c); });
}

bool containsHan(QStringView text)
{
    return taggingLanguageOf(text) == TaggingLanguage::simplifiedChinese;
}

// A word of the sentence being read: `word` is the tagger's, which lives
// as long as the sentence's words.
struct Token {
    const QString* word = nullptr;
    TextRange range;
    bool content = false;
    bool noun = false;
    bool generic = false;
    bool conceptVerb = false;
    QString folded;
};

} // namespace

bool isGeneric(QStringView text)
{
    return sortedWordListContains(kSortedGeneric, MuseumIndex::folded(text));
}

bool isConceptVerb(QStringView word)
{
    return sortedWordListContains(kSortedConceptVerbs, word);
}

bool isBroadAbstract(QStringView text)
{
    return sortedWordListContains(kSortedBroadAbstract, MuseumIndex::folded(text));
}

bool isStopWord(QStringView text)
{
    const QString key = MuseumIndex::folded(text);
    return MuseumIndex::isStopWord(key) || sortedWordListContains(kSortedCommandWords, key)
        || sortedWordListContains(kSortedFillerPhrases, key)
        || sortedWordListContains(kSortedTraditionalStopForms, key);
}

namespace {

// identity() of a name already cut at its case boundaries and folded. A key
// without a blank has no gap between scripts and is one piece: it is its own
// identity, which spares most words the pattern and the split.
QString identityOfFolded(const QString& key)
{
    const bool blank = std::any_of(key.cbegin(), key.cend(), [](QChar c) {
        return c.isSurrogate() || c.isSpace() || UnicodeProperties::isWhiteSpace(c.unicode());
    });
    if (!blank)
        return key;
    // ASCII words joined by single spaces, as most Latin phrases are: no
    // ideograph to close a gap to, and already as the split joins it.
    const bool joined
        = std::all_of(key.cbegin(), key.cend(),
              [](QChar c) { return c.unicode() < 0x80 && !(c.unicode() >= 0x09 && c.unicode() <= 0x0D); })
        && key.front() != u' ' && key.back() != u' ' && !key.contains(QStringView(u"  "));
    if (joined)
        return key;
    return TextTrimming::splitAtWhiteSpace(MuseumConceptMatcher::withoutScriptGaps(key)).join(u' ');
}

} // namespace

QString identity(QStringView name)
{
    return identityOfFolded(MuseumIndex::folded(caseBoundariesSplit(name)));
}

namespace {

// named() for a token whose identity is known.
bool namedWithIdentity(QStringView token, const QString& identity)
{
    if (token.isEmpty() || !isAsciiAlphanumeric(token) || token.size() < 2 || token.size() > 32)
        return false;
    return isAllCapitals(token) || identity.contains(u' ');
}

// Whether MuseumIndex::folded() gives `text` back as it is: ASCII without
// capitals and unified ideographs, with nothing to trim, fold to themselves.
bool foldsToItself(QStringView text)
{
    return !text.isEmpty() && !TextTrimming::isWhitespaceOrNewline(text.front().unicode())
        && !TextTrimming::isWhitespaceOrNewline(text.back().unicode())
        && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
               const char16_t u = c.unicode();
               return (u < 0x80 && !(u >= u'A' && u <= u'Z')) || (u >= 0x3400 && u <= 0x9FFF);
           });
}

// isStopWord() for a key that folds to itself: the stop lists are searched
// with it as it is; any other key is folded again.
bool isStopWordFolded(const QString& key)
{
    if (!foldsToItself(key))
        return isStopWord(key);
    return MuseumIndex::isStopWord(key) || sortedWordListContains(kSortedCommandWords, key)
        || sortedWordListContains(kSortedFillerPhrases, key)
        || sortedWordListContains(kSortedTraditionalStopForms, key);
}

// usable() for the folded token.
bool usableFolded(const QString& key)
{
    const qsizetype count = Graphemes::count(key);
    if (count > 3 && count % 2 == 0) {
        // With a unit to each character, the half is half the units.
        const qsizetype half = count == key.size() ? count / 2 : Graphemes::clusters(key)[count / 2].location;
        if (QStringView(key).left(half) == QStringView(key).mid(half))
            return false;
    }
    if (count < 2 || count > 36)
        return false;
    if (isStopWordFolded(key))
        return false;
    return hasLetterOrMark(key);
}

} // namespace

bool named(QStringView token)
{
    if (token.isEmpty() || !isAsciiAlphanumeric(token) || token.size() < 2 || token.size() > 32)
        return false;
    return isAllCapitals(token) || identity(token).contains(u' ');
}

bool usable(QStringView token)
{
    return usableFolded(MuseumIndex::folded(token));
}

Spellings::Spellings(std::initializer_list<Entry> entries)
{
    for (const Entry& entry : entries)
        (*this)[entry.spelling] = entry.count;
}

qsizetype Spellings::lowerBound(QStringView spelling) const
{
    const auto at = std::lower_bound(m_entries.cbegin(), m_entries.cend(), spelling,
        [](const Entry& entry, QStringView wanted) { return QStringView(entry.spelling) < wanted; });
    return at - m_entries.cbegin();
}

qsizetype Spellings::indexOf(QStringView spelling) const
{
    const qsizetype at = lowerBound(spelling);
    return at < m_entries.size() && m_entries.at(at).spelling == spelling ? at : -1;
}

int Spellings::value(QStringView spelling) const
{
    const qsizetype at = indexOf(spelling);
    return at < 0 ? 0 : m_entries.at(at).count;
}

qsizetype Spellings::place(const QString& spelling)
{
    const qsizetype at = lowerBound(spelling);
    if (at == m_entries.size() || m_entries.at(at).spelling != spelling)
        m_entries.insert(m_entries.cbegin() + at, Entry { spelling, 0 });
    return at;
}

QStringList Spellings::spellings() const
{
    QStringList result;
    result.reserve(m_entries.size());
    for (const Entry& entry : m_entries)
        result.append(entry.spelling);
    return result;
}

int Spellings::total() const
{
    int sum = 0;
    for (const Entry& entry : m_entries)
        sum += entry.count;
    return sum;
}

bool Spellings::operator==(const Spellings& other) const
{
    return std::equal(m_entries.cbegin(), m_entries.cend(), other.m_entries.cbegin(), other.m_entries.cend());
}

QString preferredName(const Spellings& variants)
{
    // One spelling is its own preferred name, whatever it is.
    if (variants.size() == 1)
        return variants.at(0).spelling;
    if (variants.contains(u"Velmora"))
        return QStringLiteral("Velmora");
    QVarLengthArray<const Spellings::Entry*, 8> candidates;
    for (const Spellings::Entry& entry : variants) {
        const QString& key = entry.spelling;
        if (isAsciiAlphanumeric(key) && key.size() >= 2 && key.size() <= 32 && isAllCapitals(key))
            candidates.append(&entry);
    }
    if (candidates.isEmpty()) {
        for (const Spellings::Entry& entry : variants)
            candidates.append(&entry);
    }
    std::stable_sort(
        candidates.begin(), candidates.end(), [](const Spellings::Entry* a, const Spellings::Entry* b) {
            if (a->count != b->count)
                return a->count > b->count;
            return CodePointOrder::compare(a->spelling, b->spelling) < 0;
        });
    return candidates.isEmpty() ? QString() : candidates.front()->spelling;
}

bool isGeneratedTitle(QStringView title, QStringView body, bool usesDefaultTitle, QStringView folder)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(title);
    if (trimmed.isEmpty() || usesDefaultTitle || folder == u"短录音")
        return true;
    if (trimmed.startsWith(u"短录音 \u00b7 "))
        return true;
    static const CompiledPattern defaultTitle
        = RegularExpression::compile(kDefaultTitle, RegexOption::caseInsensitive);
    if (defaultTitle) {
        const auto found = defaultTitle->contains(trimmed);
        // A title that cannot be read against the default titles gives no
        // keyword signal: it counts as a generated one.
        if (!found || *found)
            return true;
    }
    const QString opening
        = LineBreaks::oneLine(Graphemes::prefix(TextTrimming::trimmedWhitespacesAndNewlines(body), 36));
    return !opening.isEmpty() && opening == trimmed;
}

std::optional<QString> canonicalEntityBaseName(QStringView name)
{
    // Nearly no name holds a suffix at all: those are let go before the
    // name is trimmed into a copy.
    const bool holdsSuffix = std::any_of(
        kEntityContainerSuffixes.cbegin(), kEntityContainerSuffixes.cend(), [&](std::u16string_view suffix) {
            return name.contains(QStringView(suffix.data(), static_cast<qsizetype>(suffix.size())));
        });
    if (!holdsSuffix)
        return std::nullopt;
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(name);
    for (std::u16string_view suffix : kEntityContainerSuffixes) {
        const QStringView ending(suffix.data(), static_cast<qsizetype>(suffix.size()));
        if (!trimmed.endsWith(ending))
            continue;
        const QString base
            = TextTrimming::trimmedWhitespacesAndNewlines(QStringView(trimmed).chopped(ending.size()));
        if (named(base) && usable(base) && !isGeneric(base))
            return base;
    }
    return std::nullopt;
}

namespace {

// Folded and identified once for all the facts that need it.
TermMemo::Facts factsOf(const QString& word)
{
    TermMemo::Facts facts;
    // Most words fold to themselves: they share the word's text.
    facts.folded = foldsToItself(word) ? word : MuseumIndex::folded(word);
    // Without a capital there is no case boundary to cut at, and the fold
    // is the one the identity starts from.
    facts.identity = std::none_of(word.cbegin(), word.cend(), isAsciiUpper)
        ? identityOfFolded(facts.folded)
        : MuseumKeywordDiscovery::identity(word);
    facts.usable = usableFolded(facts.folded);
    facts.named = namedWithIdentity(word, facts.identity);
    facts.generic = sortedWordListContains(kSortedGeneric, facts.folded);
    facts.conceptVerb = isConceptVerb(word);
    return facts;
}

} // namespace

const TermMemo::Facts& TermMemo::remembered(QHash<QString, Facts>& memo, const QString& term)
{
    auto found = memo.constFind(term);
    if (found != memo.cend())
        return *found;
    return *memo.insert(term, factsOf(term));
}

qsizetype TermMemo::numberOf(const Facts& facts)
{
    if (facts.numbering != m_numbering) {
        auto number = m_identityNumbers.constFind(facts.identity);
        if (number == m_identityNumbers.cend())
            number = m_identityNumbers.insert(facts.identity, m_identityNumbers.size());
        facts.identityNumber = *number;
        facts.numbering = m_numbering;
    }
    return facts.identityNumber;
}

void TermMemo::startText()
{
    // A term numbered before keeps a number of the old numbering, which its
    // next count replaces.
    if (m_identityNumbers.size() >= kLimit) {
        m_identityNumbers.clear();
        m_slots.clear();
        ++m_numbering;
    }
    if (m_facts.size() >= kLimit) {
        m_olderFacts = std::move(m_facts);
        m_facts.clear();
    }
    if (m_phrases.size() >= kLimit)
        m_phrases.clear();
    m_items.clear();
    ++m_text;
}

const TermMemo::Facts& TermMemo::of(const QString& word)
{
    auto found = m_facts.constFind(word);
    if (found != m_facts.cend())
        return *found;
    // A word of the generation before is carried over, its texts shared.
    const auto older = m_olderFacts.constFind(word);
    if (older != m_olderFacts.cend())
        return *m_facts.insert(older.key(), *older);
    return *m_facts.insert(word, factsOf(word));
}

const TermMemo::Facts& TermMemo::ofPhrase(const QString& phrase)
{
    return remembered(m_phrases, phrase);
}

QList<Evidence> extract(QStringView text, bool includesVerbs, WordTagger& tagger)
{
    TermMemo memo;
    return extract(text, includesVerbs, tagger, memo);
}

QList<Evidence> extract(
    QStringView text, bool includesVerbs, WordTagger& tagger, TermMemo& memo, QStringList* identities)
{
    using Facts = TermMemo::Facts;
    memo.startText();
    std::vector<TermMemo::Item>& items = memo.m_items;
    // The text's evidence of an identity, made when the text first meets it.
    const auto itemOf = [&](const QString& word, const Facts& facts) -> TermMemo::Item& {
        const auto number = static_cast<std::size_t>(memo.numberOf(facts));
        if (number >= memo.m_slots.size())
            memo.m_slots.resize(std::max(number + 1, memo.m_slots.size() * 2));
        TermMemo::Slot& slot = memo.m_slots[number];
        if (slot.text != memo.m_text) {
            slot.text = memo.m_text;
            slot.item = qsizetype(items.size());
            items.push_back({ facts.identity, Evidence { word, {}, 0, false, false } });
        }
        return items[std::size_t(slot.item)];
    };
    const auto add = [&](const QString& word, const Facts& facts, bool phrase, bool isName) {
        if (!facts.usable)
            return;
        TermMemo::Item& item = itemOf(word, facts);
        Evidence& found = item.evidence;
        // The spelling counted last is tried first; it keeps its place
        // until another spelling is added, which then becomes the last.
        if (item.lastSpelling < 0 || found.variants.at(item.lastSpelling).spelling != word)
            item.lastSpelling = found.variants.place(word);
        ++found.variants.countAt(item.lastSpelling);
        ++found.count;
        found.phrase = found.phrase || phrase;
        found.named = found.named || isName;
    };

    QList<Token> tokens;
    QList<TaggedWord> words;
    for (const TextRange& sentenceRange : tagger.sentences(text)) {
        const QStringView sentence = text.mid(sentenceRange.location, sentenceRange.length);
        tokens.clear();
        tagger.wordsInto(sentence, taggingLanguageOf(sentence), words);
        for (const TaggedWord& tagged : std::as_const(words)) {
            const QString& word = tagged.text;
            // Read before the next lookup, which may move it.
            const Facts& facts = memo.of(word);
            const bool verbCounts = includesVerbs && tagged.tag == WordClass::verb;
            Token token { &word, tagged.range, false, false, facts.generic, facts.conceptVerb, facts.folded };
            if (tagged.tag == WordClass::noun) {
                token.content = facts.usable;
                token.noun = true;
            } else if (!facts.usable) {
                token.noun = facts.named;
            } else if (facts.named) {
                token.content = true;
                token.noun = true;
            } else {
                token.content = facts.conceptVerb || tagged.tag == WordClass::adjective || verbCounts;
            }
            if (token.content && (token.noun || facts.conceptVerb || verbCounts) && !facts.generic)
                add(word, facts, false, facts.named);
            tokens.append(std::move(token));
        }
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            for (qsizetype size = 2; size <= 3 && i + size <= tokens.size(); ++size) {
                const Token* window = tokens.constData() + i;
                const Token* windowEnd = window + size;
                const Token& last = window[size - 1];
                bool ok = std::all_of(window, windowEnd, [](const Token& t) { return t.content; })
                    && std::any_of(window, windowEnd, [](const Token& t) { return t.noun; })
                    && (last.noun || last.conceptVerb);
                for (qsizetype k = 0; ok && k + 1 < size; ++k) {
                    const qsizetype gapStart = window[k].range.end();
                    const qsizetype gapEnd = window[k + 1].range.location;
                    ok = gapEnd >= gapStart;
                    for (qsizetype at = gapStart; ok && at < gapEnd; ++at)
                        ok = sentence[at] == u' ' || sentence[at] == u'\t';
                }
                if (!ok)
                    continue;
                // Each word of the phrase a different one.
                const QString& first = window[0].folded;
                const QString& second = window[1].folded;
                if (first == second
                    || (size == 3 && (window[2].folded == first || window[2].folded == second)))
                    continue;
                // Judged in place; only a phrase that may count is copied.
                const qsizetype start = window->range.location;
                const QStringView spelling = sentence.mid(start, last.range.end() - start);
                const bool han = containsHan(spelling);
                if (han && std::all_of(window, windowEnd, [](const Token& t) { return t.generic; }))
                    continue;
                const qsizetype length = Graphemes::count(spelling);
                if ((han && length > kHanPhraseLimit) || (!han && length > kLatinPhraseLimit))
                    continue;
                // A phrase met before is counted under the memo's copy.
                const auto known
                    = memo.m_phrases.constFind(QString::fromRawData(spelling.constData(), spelling.size()));
                if (known != memo.m_phrases.cend()) {
                    add(known.key(), *known, true, false);
                } else {
                    const QString phrase = spelling.toString();
                    add(phrase, memo.ofPhrase(phrase), true, false);
                }
            }
            if (*tokens[i].word == u"自" && i + 1 < tokens.size() && tokens[i + 1].noun
                && tokens[i + 1].range.location == tokens[i].range.end()) {
                const qsizetype start = tokens[i].range.location;
                const QString phrase = sentence.mid(start, tokens[i + 1].range.end() - start).toString();
                add(phrase, memo.ofPhrase(phrase), true, false);
            }
        }
    }

    // Latin identifiers the tagger may have split ("iPhone"), counted once:
    // each run of ASCII letters, digits and underscores that starts with a
    // letter and holds no underscore.
    QHash<QString, int> identifierCounts;
    for (qsizetype at = 0; at < text.size();) {
        if (!isAsciiLetterOrDigit(text[at]) && text[at] != u'_') {
            ++at;
            continue;
        }
        const qsizetype start = at;
        bool underscore = false;
        while (at < text.size() && (isAsciiLetterOrDigit(text[at]) || text[at] == u'_')) {
            underscore = underscore || text[at] == u'_';
            ++at;
        }
        const qsizetype length = at - start;
        const char16_t first = text[start].unicode();
        const bool startsWithLetter = (first >= u'A' && first <= u'Z') || (first >= u'a' && first <= u'z');
        if (underscore || length < 2 || length > 32 || !startsWithLetter)
            continue;
        // Counted without a copy where it was seen before.
        const auto seen = identifierCounts.find(QString::fromRawData(text.constData() + start, length));
        if (seen != identifierCounts.end())
            ++*seen;
        else
            identifierCounts.insert(text.mid(start, length).toString(), 1);
    }
    // Each kept in any order: an identifier sets only its own spelling's
    // count, and the item's count is the sum of its spellings'.
    for (auto it = identifierCounts.cbegin(); it != identifierCounts.cend(); ++it) {
        const QString& word = it.key();
        const Facts& facts = memo.of(word);
        if (!(isAllCapitals(word) || facts.identity.contains(u' ')) || !facts.usable || facts.generic)
            continue;
        Evidence& found = itemOf(word, facts).evidence;
        int& count = found.variants[word];
        count = std::max(count, it.value());
        found.count = found.variants.total();
        found.named = true;
    }

    // Every variant of an item has the item's key as its identity, and so
    // has its preferred name: the items are ordered by their keys.
    std::vector<TermMemo::Item*> ordered;
    ordered.reserve(items.size());
    for (TermMemo::Item& item : items) {
        item.evidence.name = preferredName(item.evidence.variants);
        ordered.push_back(&item);
    }
    std::sort(ordered.begin(), ordered.end(), [](const TermMemo::Item* a, const TermMemo::Item* b) {
        if (a->evidence.count != b->evidence.count)
            return a->evidence.count > b->evidence.count;
        return CodePointOrder::compare(a->identity, b->identity) < 0;
    });
    QList<Evidence> result;
    result.reserve(qsizetype(ordered.size()));
    if (identities) {
        identities->clear();
        identities->reserve(qsizetype(ordered.size()));
    }
    for (TermMemo::Item* item : ordered) {
        result.append(std::move(item->evidence));
        if (identities)
            identities->append(std::move(item->identity));
    }
    items.clear();
    return result;
}

} // namespace velmora::MuseumKeywordDiscovery
