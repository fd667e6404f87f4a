#include "VelmoraBase/text/LexicalTagger.h"

#include "VelmoraBase/text/IcuString.h"
#include "VelmoraBase/text/Transliteration.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QChar>
#include <QHash>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora {

namespace {

bool isHan(char32_t c)
{
    return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0x20000 && c <= 0x323AF) || (c >= 0xF900 && c <= 0xFAFF);
}

// Whether the code point at `at` is Han as isHan() says.
bool isHanAt(QStringView text, qsizetype at)
{
    char32_t c = text[at].unicode();
    if (QChar::isHighSurrogate(c) && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        c = QChar::surrogateToUcs4(text[at], text[at + 1]);
    return isHan(c);
}

// What hanRunsStandAlone() asks of a code point beyond ASCII and the unified
// Han blocks, from ICU's properties.
enum class StandAlone : quint8 {
    // Not Han, and nothing ICU's dictionaries read or that joins a run.
    plain,
    // Han by isHan() and by its script.
    han,
    // Breaks the rule wherever it stands: Han by one test and not by the
    // other, or of a script ICU's dictionaries read.
    breaks,
    // Not Han, joining what precedes it (extending, format, ZWJ): breaks the
    // rule after a run.
    joins,
};

StandAlone standAloneOfScalar(char32_t c)
{
    const bool han = isHan(c);
    const auto script = UScriptCode(u_getIntPropertyValue(UChar32(c), UCHAR_SCRIPT));
    if (han != (script == USCRIPT_HAN))
        return StandAlone::breaks;
    if (han)
        return StandAlone::han;
    if (script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA
        || u_getIntPropertyValue(UChar32(c), UCHAR_WORD_BREAK) == U_WB_KATAKANA
        || u_getIntPropertyValue(UChar32(c), UCHAR_LINE_BREAK) == U_LB_COMPLEX_CONTEXT)
        return StandAlone::breaks;
    const auto joins = u_getIntPropertyValue(UChar32(c), UCHAR_WORD_BREAK);
    if (joins == U_WB_EXTEND || joins == U_WB_FORMAT || joins == U_WB_ZWJ)
        return StandAlone::joins;
    return StandAlone::plain;
}

// The same, read once for the whole Basic Multilingual Plane: a sentence of
// Chinese asks it of every punctuation mark, and each answer costs up to four
// property lookups.
StandAlone standAloneOf(char32_t c)
{
    static const std::vector<StandAlone> plane = [] {
        std::vector<StandAlone> result(0x10000);
        for (char32_t code = 0; code < 0x10000; ++code)
            result[code] = standAloneOfScalar(code);
        return result;
    }();
    return c < 0x10000 ? plane[c] : standAloneOfScalar(c);
}

// Whether ICU's Chinese word iterator cuts `text` at both ends of each run
// of isHan() code points and cuts nothing else by its dictionary: every
// code point of such a run is of the Han script; no other code point is
// one ICU's dictionaries read (Han, Hiragana, Katakana, the scripts of
// Southeast Asia); none that joins what precedes it (extending, format,
// ZWJ) follows a run.
bool hanRunsStandAlone(QStringView text)
{
    bool afterHan = false;
    for (qsizetype at = 0; at < text.size();) {
        char32_t c = text[at].unicode();
        qsizetype step = 1;
        if (QChar::isHighSurrogate(c) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[at], text[at + 1]);
            step = 2;
        }
        at += step;
        if (c < 0x80) {
            afterHan = false;
            continue;
        }
        // Every code point of these blocks is assigned and Han.
        const bool unifiedHan = (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF);
        if (unifiedHan) {
            afterHan = true;
            continue;
        }
        switch (standAloneOf(c)) {
        case StandAlone::breaks:
            return false;
        case StandAlone::joins:
            if (afterHan)
                return false;
            afterHan = false;
            break;
        case StandAlone::han:
            afterHan = true;
            break;
        case StandAlone::plain:
            afterHan = false;
            break;
        }
    }
    return true;
}

// The Simplified form of each Traditional character of the unified Han
// blocks below U+A000 that ICU's "Hant-Hans" maps to one other character;
// every other character stands for itself. The dictionary lists Simplified
// words, so a Traditional word is looked up by this form. Built once, from
// one transform of every character on a line of its own.
constexpr char16_t kFoldFirst = 0x3400;
constexpr char16_t kFoldLast = 0x9FFF;

const std::vector<char16_t>& simplifiedForms()
{
    static const std::vector<char16_t> forms = [] {
        std::vector<char16_t> result(size_t(kFoldLast - kFoldFirst + 1));
        QString all;
        all.reserve(2 * qsizetype(result.size()));
        for (size_t i = 0; i < result.size(); ++i) {
            result[i] = char16_t(kFoldFirst + i);
            all.append(QChar(result[i]));
            all.append(u'\n');
        }
        const auto folded = Transliteration::transform(all, TransliterationId::hantHans);
        if (!folded)
            return result;
        const QList<QStringView> lines = QStringView(*folded).split(u'\n');
        if (lines.size() < qsizetype(result.size()))
            return result;
        for (size_t i = 0; i < result.size(); ++i) {
            const QStringView line = lines[qsizetype(i)];
            if (line.size() == 1 && line[0].unicode() >= kFoldFirst && line[0].unicode() <= kFoldLast)
                result[i] = line[0].unicode();
        }
        return result;
    }();
    return forms;
}

// `text` with each Traditional character in its Simplified form, unit for
// unit, into `folded`, whose room is reused; false, and `folded` left as it
// was, when it holds none.
bool foldToSimplified(QStringView text, QString& folded)
{
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < kFoldFirst || c > kFoldLast)
            continue;
        const char16_t simplified = simplifiedForms()[size_t(c - kFoldFirst)];
        if (simplified == c)
            continue;
        if (!any) {
            folded.resize(text.size());
            std::copy(text.begin(), text.end(), folded.begin());
            any = true;
        }
        folded[i] = QChar(simplified);
    }
    return any;
}

// The words whose Simplified form is not that of their characters alone:
// "著" alone becomes "着" but stays in "顯著", "吋" alone stays but becomes
// "寸" in "英吋", "甚" in "甚麼" becomes "什". They are the sources of the
// transform's rules for several characters, unit for unit, that give
// another form than folding each character alone; by their first unit.
// Built once, from the rules.
struct WordRules {
    std::vector<bool> starts;
    QHash<char16_t, QList<QString>> sources;
};

bool inFoldRange(QChar c)
{
    return c.unicode() >= kFoldFirst && c.unicode() <= kFoldLast;
}

const WordRules& wordRules()
{
    static const WordRules rules = [] {
        WordRules result;
        result.starts.assign(size_t(kFoldLast - kFoldFirst + 1), false);
        const auto text = Transliteration::rules(TransliterationId::hantHans);
        if (!text)
            return result;
        QString alone;
        for (QStringView line : QStringView(*text).split(u'\n')) {
            line = line.trimmed();
            const qsizetype arrow = line.indexOf(u" > ");
            if (arrow < 0 || !line.endsWith(u';'))
                continue;
            const QStringView source = line.first(arrow);
            const QStringView target = line.sliced(arrow + 3).chopped(1);
            if (source.size() < 2 || source.size() != target.size()
                || !std::all_of(source.begin(), source.end(), inFoldRange))
                continue;
            if ((foldToSimplified(source, alone) ? QStringView(alone) : source) == target)
                continue;
            result.starts[size_t(source[0].unicode() - kFoldFirst)] = true;
            result.sources[source[0].unicode()].append(source.toString());
        }
        return result;
    }();
    return rules;
}

// `text` in its Simplified form as the transform gives it for the whole
// text, word rules and all, into `folded`; false, and `folded` left as it
// was, when `text` holds none of those words or the transform gives no
// other text of the same length.
bool foldInContext(QStringView text, QString& folded)
{
    const WordRules& rules = wordRules();
    bool any = false;
    for (qsizetype i = 0; i + 1 < text.size() && !any; ++i) {
        if (!inFoldRange(text[i]) || !rules.starts[size_t(text[i].unicode() - kFoldFirst)])
            continue;
        const QStringView rest = text.sliced(i);
        const QList<QString>& sources = rules.sources[text[i].unicode()];
        any = std::any_of(
            sources.begin(), sources.end(), [&](const QString& s) { return rest.startsWith(s); });
    }
    if (!any)
        return false;
    auto whole = Transliteration::transform(text, TransliterationId::hantHans);
    if (!whole || whole->size() != text.size() || *whole == text)
        return false;
    folded = std::move(*whole);
    return true;

}

// The Simplified forms a Traditional word is looked up by: the form the
// transform gives the whole word first, then that of its characters alone.
QList<QString> simplifiedFormsOf(QStringView text)
{
    QList<QString> forms;
    QString inContext;
    if (foldInContext(text, inContext))
        forms.append(std::move(inContext));
    QString alone;
    if (foldToSimplified(text, alone))
        forms.append(std::move(alone));
    return forms;
}

// The tagger asks these of every word, so they read the code points in
// place. A lone surrogate is visited as it is: it is no Han character and no
// letter, as U+FFFD, which toUcs4() would give for it, is none.
bool isHanOnly(QStringView word)
{
    return !word.isEmpty() && UnicodeProperties::consistsOfScalars(word, [](char32_t c) { return isHan(c); });
}

bool isHanText(QStringView word)
{
    return UnicodeProperties::containsScalar(word, [](char32_t c) {
        return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0x20000 && c <= 0x323AF) || (c >= 0xF900 && c <= 0xFAFF);
    });
}

bool hasLatinLetter(QStringView word)
{
    return UnicodeProperties::containsScalar(
        word, [](char32_t c) { return QChar::isLetter(c) && QChar::script(c) == QChar::Script_Latin; });
}

// A Latin word whose first letter is a capital.
bool isCapitalisedLatin(QStringView word)
{
    return !word.isEmpty() && word.front().isUpper()
        && QChar::script(word.front().unicode()) == QChar::Script_Latin;
}

struct Suffix {
    int wordClass; // 0 noun, 1 verb, 2 adjective
    const char16_t* ending;
    const char16_t* replacement;
};

// WordNet's regular inflections.
constexpr Suffix kSuffixRules[] = {
    { 0, u"s", u"" },
    { 0, u"ses", u"s" },
    { 0, u"xes", u"x" },
    { 0, u"zes", u"z" },
    { 0, u"ches", u"ch" },
    { 0, u"shes", u"sh" },
    { 0, u"men", u"man" },
    { 0, u"ies", u"y" },
    { 1, u"s", u"" },
    { 1, u"ies", u"y" },
    { 1, u"es", u"e" },
    { 1, u"es", u"" },
    { 1, u"ed", u"e" },
    { 1, u"ed", u"" },
    { 1, u"ing", u"e" },
    { 1, u"ing", u"" },
    { 2, u"er", u"" },
    { 2, u"est", u"" },
    { 2, u"er", u"e" },
    { 2, u"est", u"e" },
};

} // namespace

namespace {

// A word of a sentence as the break iterator or the lexicon cut it.
struct Piece {
    TextRange range;
    bool number;
};

} // namespace

struct LexicalTagger::Iterators {
    std::unique_ptr<icu::BreakIterator> sentences;
    std::unique_ptr<icu::BreakIterator> chineseWords;
    std::unique_ptr<icu::BreakIterator> englishWords;
    // The class of each word tagged so far: a text repeats its words, and a
    // lookup costs a lower-casing and up to twenty lexicon searches.
    QHash<QString, std::optional<WordClass>> classes;
    // Whether each capitalised word is a function word.
    QHash<QString, bool> functionWords;
    // Room reused from one sentence and one Han run to the next, so that
    // tagging a text does not allocate it again for each.
    QList<Piece> pieces;
    QList<Piece> cut;
    std::vector<double> score;
    std::vector<qsizetype> next;
    std::vector<bool> covered;
    QList<WordClassLexicon::Prefix> words;
    QList<WordClassLexicon::Prefix> foldedWords;
    QString foldedRun;
    QString contextRun;
    QList<TextRange> routes;
};

namespace {

// Enough for the distinct words of a large library; past it the memo starts
// over rather than grow without end in a long-lived tagger.
constexpr qsizetype kMemoLimit = 200'000;

// The memo's value for `key`, computed and kept at the first time. Looked up
// without a copy of the key, which is made only when the memo keeps it; the
// kept key goes into `kept` when given, so that a word seen before costs no
// allocation.
template <typename Value, typename Compute>
Value memoized(QHash<QString, Value>& memo, QStringView key, Compute compute, QString* kept = nullptr)
{
    const auto found = memo.constFind(QString::fromRawData(key.data(), key.size()));
    if (found != memo.cend()) {
        if (kept)
            *kept = found.key();
        return *found;
    }
    if (memo.size() >= kMemoLimit)
        memo.clear();
    const Value value = compute();
    const QString copy = key.toString();
    memo.insert(copy, value);
    if (kept)
        *kept = copy;
    return value;
}

} // namespace

LexicalTagger::LexicalTagger() = default;

LexicalTagger::LexicalTagger(WordClassLexicon lexicon)
    : m_lexicon(std::make_shared<const WordClassLexicon>(std::move(lexicon)))
{
}

LexicalTagger::LexicalTagger(std::shared_ptr<const WordClassLexicon> lexicon) : m_lexicon(std::move(lexicon))
{
}

const WordClassLexicon& LexicalTagger::lexicon() const
{
    if (!m_lexicon)
        m_lexicon = WordClassLexicon::builtIn();
    return *m_lexicon;
}

LexicalTagger::Iterators& LexicalTagger::iterators() const
{
    if (m_iterators)
        return *m_iterators;
    m_iterators = std::make_unique<Iterators>();
    UErrorCode status = U_ZERO_ERROR;
    iterators().sentences.reset(icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    status = U_ZERO_ERROR;
    iterators().chineseWords.reset(icu::BreakIterator::createWordInstance(icu::Locale("zh"), status));
    status = U_ZERO_ERROR;
    iterators().englishWords.reset(icu::BreakIterator::createWordInstance(icu::Locale("en"), status));
    return *m_iterators;
}

LexicalTagger::~LexicalTagger() = default;

std::unique_ptr<WordTagger> LexicalTagger::independentCopy() const
{
    // The copies share this tagger's lexicon, which it holds from now on:
    // copies made for one pass each, the lexicon is made once for the
    // tagger's life, not once for each pass.
    (void)lexicon();
    return std::unique_ptr<LexicalTagger>(new LexicalTagger(m_lexicon));
}

QList<TextRange> LexicalTagger::sentences(QStringView text)
{
    QList<TextRange> result;
    icu::BreakIterator* iterator = iterators().sentences.get();
    if (text.isEmpty())
        return result;
    if (!iterator)
        return { { 0, text.size() } };
    const icu::UnicodeString alias = icuAlias(text);
    iterator->setText(alias);
    qsizetype start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
        result.append(TextRange::fromBounds(start, end));
        start = end;
    }
    return result;
}

QList<TaggedWord> LexicalTagger::words(QStringView text, std::optional<TaggingLanguage> language)
{
    QList<TaggedWord> result;
    wordsInto(text, language, result);
    return result;
}

void LexicalTagger::wordsInto(QStringView text, std::optional<TaggingLanguage> language, QList<TaggedWord>& into)
{
    into.clear();
    if (language) {
        wordsOfSentence(text, { 0, text.size() }, *language, into);
        return;
    }
    for (const TextRange& sentence : sentences(text))
        wordsOfSentence(text, sentence, taggingLanguageOf(text.mid(sentence.location, sentence.length)), into);
}

std::optional<WordClass> LexicalTagger::classOf(QStringView word) const
{
    if (word.isEmpty())
        return std::nullopt;
    if (isHanText(word)) {
        // A Traditional word has the class of its Simplified form; one the
        // dictionary lists only as written keeps that entry's.
        std::optional<WordClassLexicon::Senses> senses;
        for (const QString& folded : simplifiedFormsOf(word)) {
            if ((senses = lexicon().find(folded)))
                break;
        }
        if (!senses)
            senses = lexicon().find(word);
        if (!senses || senses->functionWord)
            return std::nullopt;
        for (int i = 0; i < 3; ++i) {
            if (senses->counts[i] > 0)
                return static_cast<WordClass>(i);
        }
        return std::nullopt;
    }
    if (!hasLatinLetter(word))
        return std::nullopt;
    const QString lower = word.toString().toLower();
    std::array<int, 3> counts {};
    bool known = false;
    if (const auto senses = lexicon().find(lower)) {
        if (senses->functionWord)
            return std::nullopt;
        // "again", "quickly": an adverb and nothing else; its endings are
        // no inflection.
        if (senses->adverb && senses->counts == std::array<quint16, 3> {})
            return std::nullopt;
        known = true;
        for (int i = 0; i < 3; ++i)
            counts[i] = senses->counts[i];
    }
    for (const Suffix& rule : kSuffixRules) {
        const QStringView ending(rule.ending);
        if (!lower.endsWith(ending) || lower.size() <= ending.size())
            continue;
        const QString lemma = lower.chopped(ending.size()) + QString::fromUtf16(rule.replacement);
        const auto senses = lexicon().find(lemma);
        if (!senses || senses->functionWord || senses->counts[rule.wordClass] == 0)
            continue;
        known = true;
        counts[rule.wordClass] = std::max<int>(counts[rule.wordClass], senses->counts[rule.wordClass]);
    }
    if (!known)
        return WordClass::noun;
    int best = -1;
    for (int i = 0; i < 3; ++i) {
        if (counts[i] > 0 && (best < 0 || counts[i] > counts[best]))
            best = i;
    }
    return best < 0 ? std::nullopt : std::optional<WordClass>(static_cast<WordClass>(best));
}

const QList<TextRange>& LexicalTagger::hanWords(QStringView run)
{
    const qsizetype size = run.size();
    // The best route from each position to the run's end: the sum of the
    // log probabilities of its words and where its first word ends. A code
    // point that starts no dictionary word is a word of its own at the
    // lowest probability, and stays uncovered.
    const double logTotal = std::log(double(std::max<quint32>(lexicon().totalFrequency(), 1)));
    Iterators& room = iterators();
    std::vector<double>& score = room.score;
    std::vector<qsizetype>& next = room.next;
    std::vector<bool>& covered = room.covered;
    score.assign(size_t(size) + 1, 0.0);
    next.assign(size_t(size) + 1, size);
    covered.assign(size_t(size) + 1, false);
    QList<WordClassLexicon::Prefix>& words = room.words;
    // Traditional text is routed through the words of its Simplified form
    // as well as through those written as it is.
    // A run with a character whose Simplified form depends on its word is
    // routed through the transform's reading of the whole run too.
    const bool folded = foldToSimplified(run, room.foldedRun);
    const QStringView foldedRun = room.foldedRun;
    const bool foldedInContext = foldInContext(run, room.contextRun);
    const QStringView contextRun = room.contextRun;
    QList<WordClassLexicon::Prefix>& foldedWords = room.foldedWords;
    for (qsizetype i = size - 1; i >= 0; --i) {
        if (run[i].isLowSurrogate() && i > 0 && run[i - 1].isHighSurrogate())
            continue;
        const qsizetype single = run[i].isHighSurrogate() && i + 1 < size ? 2 : 1;
        double best = -logTotal + score[size_t(i + single)];
        qsizetype end = i + single;
        bool known = false;
        lexicon().prefixes(run.mid(i), WordClassLexicon::kLongestHanWord, words);
        if (folded) {
            lexicon().prefixes(foldedRun.mid(i), WordClassLexicon::kLongestHanWord, foldedWords);
            words.append(foldedWords);
        }
        if (foldedInContext) {
            lexicon().prefixes(contextRun.mid(i), WordClassLexicon::kLongestHanWord, foldedWords);
            words.append(foldedWords);
        }
        for (const WordClassLexicon::Prefix& word : std::as_const(words)) {
            const double candidate
                = std::log(double(word.frequency)) - logTotal + score[size_t(i + word.length)];
            if (!known || candidate > best) {
                best = candidate;
                end = i + word.length;
                known = true;
            }
        }
        score[size_t(i)] = best;
        next[size_t(i)] = end;
        covered[size_t(i)] = known;
    }
    QList<TextRange>& result = room.routes;
    result.clear();
    qsizetype uncovered = -1;
    const auto flushUncovered = [&](qsizetype end) {
        if (uncovered < 0)
            return;
        // What the dictionary does not know, ICU's dictionary cuts.
        const QStringView stretch = run.mid(uncovered, end - uncovered);
        icu::BreakIterator* iterator = iterators().chineseWords.get();
        if (!iterator) {
            result.append(TextRange::fromBounds(uncovered, end));
        } else {
            const icu::UnicodeString alias = icuAlias(stretch);
            iterator->setText(alias);
            int32_t start = iterator->first();
            for (int32_t stop = iterator->next(); stop != icu::BreakIterator::DONE;
                 start = stop, stop = iterator->next())
                result.append(TextRange::fromBounds(uncovered + start, uncovered + stop));
        }
        uncovered = -1;
    };
    for (qsizetype i = 0; i < size; i = next[size_t(i)]) {
        if (covered[size_t(i)]) {
            flushUncovered(i);
            result.append(TextRange::fromBounds(i, next[size_t(i)]));
        } else if (uncovered < 0) {
            uncovered = i;
        }
    }
    flushUncovered(size);
    return result;
}

void LexicalTagger::wordsOfSentence(
    QStringView text, TextRange sentence, TaggingLanguage language, QList<TaggedWord>& result)
{
    icu::BreakIterator* iterator = language == TaggingLanguage::simplifiedChinese
        ? iterators().chineseWords.get()
        : iterators().englishWords.get();
    if (!iterator || sentence.isEmpty())
        return;
    const QStringView part = text.mid(sentence.location, sentence.length);
    QList<Piece>& pieces = iterators().pieces;
    pieces.clear();
    // The words ICU finds in a stretch of the sentence beginning at `offset`.
    const auto appendIcuPieces = [&](qsizetype offset, qsizetype length) {
        const icu::UnicodeString alias = icuAlias(part.mid(offset, length));
        iterator->setText(alias);
        int32_t start = iterator->first();
        for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE;
             start = end, end = iterator->next()) {
            const int32_t status = iterator->getRuleStatus();
            if (status < UBRK_WORD_NONE_LIMIT)
                continue;
            pieces.append(
                { TextRange::fromBounds(offset + start, offset + end), status < UBRK_WORD_NUMBER_LIMIT });
        }
    };
    const bool hanByLexicon = lexicon().totalFrequency() > 0;
    const bool direct
        = hanByLexicon && language == TaggingLanguage::simplifiedChinese && hanRunsStandAlone(part);
    if (direct) {
        // ICU would cut each Han run by its own dictionary only for the
        // lexicon to cut it again: the runs go to the lexicon directly and
        // ICU reads what lies between them.
        qsizetype at = 0;
        while (at < part.size()) {
            const bool han = isHanAt(part, at);
            qsizetype end = at;
            while (end < part.size() && isHanAt(part, end) == han)
                end += part[end].isHighSurrogate() && end + 1 < part.size() && part[end + 1].isLowSurrogate()
                    ? 2
                    : 1;
            if (!han) {
                appendIcuPieces(at, end - at);
            } else {
                for (const TextRange& word : hanWords(part.mid(at, end - at)))
                    pieces.append({ { at + word.location, word.length }, false });
            }
            at = end;
        }
    } else {
        appendIcuPieces(0, part.size());
    }
    // ICU cuts Han runs by a dictionary of its own; the lexicon's words and
    // frequencies decide instead, so that its words stay whole.
    if (hanByLexicon && !direct) {
        QList<Piece>& cut = iterators().cut;
        cut.clear();
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            const auto han = [&](qsizetype at) {
                return !pieces[at].number
                    && isHanOnly(part.mid(pieces[at].range.location, pieces[at].range.length));
            };
            if (!han(i)) {
                cut.append(pieces[i]);
                continue;
            }
            qsizetype last = i;
            while (last + 1 < pieces.size() && pieces[last + 1].range.location == pieces[last].range.end()
                && han(last + 1))
                ++last;
            const qsizetype runStart = pieces[i].range.location;
            const QStringView run = part.mid(runStart, pieces[last].range.end() - runStart);
            for (const TextRange& word : hanWords(run))
                cut.append({ { runStart + word.location, word.length }, false });
            i = last;
        }
        std::swap(pieces, cut);
    }
    const auto isNamePart = [&](const Piece& piece) {
        const QStringView word = part.mid(piece.range.location, piece.range.length);
        if (piece.number || !isCapitalisedLatin(word) || isHanText(word))
            return false;
        return !memoized(iterators().functionWords, word, [&] {
            const auto senses = lexicon().find(word.toString().toLower());
            return senses && senses->functionWord;
        });
    };
    // Growing by each sentence's words alone would copy the list again for
    // every one.
    if (result.isEmpty())
        result.reserve(pieces.size());
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        qsizetype last = i;
        if (isNamePart(pieces[i])) {
            while (last + 1 < pieces.size() && isNamePart(pieces[last + 1])
                && pieces[last + 1].range.location == pieces[last].range.end() + 1
                && part[pieces[last].range.end()] == u' ')
                ++last;
        }
        const TextRange range = TextRange::fromBounds(pieces[i].range.location, pieces[last].range.end());
        const QStringView spelling = part.mid(range.location, range.length);
        QString word;
        std::optional<WordClass> tag;
        if (last > i) {
            word = spelling.toString();
            tag = WordClass::noun;
        } else if (pieces[i].number) {
            word = spelling.toString();
        } else {
            tag = memoized(
                iterators().classes, spelling, [&] { return classOf(spelling); }, &word);
        }
        result.append({ std::move(word), { sentence.location + range.location, range.length }, tag });
        i = last;
    }
}

} // namespace velmora
