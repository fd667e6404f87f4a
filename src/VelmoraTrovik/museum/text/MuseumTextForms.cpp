/*
 * Folds terms for comparison, picks keyword candidates from a text and cuts excerpts around given
 * ranges. `folded` makes the key on which the stop-word test and the counting of candidates rest,
 * while results keep a spelling found in the text. `legacyCandidates` filters the tagger's words,
 * adds phrases built from neighbouring survivors and ranks them together by frequency. `contexts`
 * is independent of that and works on ranges from its caller. Units differ: terms are measured in
 * graphemes, excerpts in UTF-16 units.
 */
#include "VelmoraTrovik/museum/text/MuseumTextForms.h"

#include "VelmoraTrovik/museum/text/MuseumWordList.h"

#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QChar>
#include <QHash>

#include <algorithm>

namespace velmora::MuseumIndex {

// Entries must be written as `folded` leaves them, in lower case for English, because lookups
// bring a folded term. The declared size has to follow the list: an extra entry does not compile,
// and a missing one leaves an empty view at the end. "时候" stands here twice, so the size is not
// the number of distinct words.
constexpr std::array<std::u16string_view, 351> kStopWordList = {
    u"但是",
    u"还有",
    u"而且",
    u"或者",
    u"不要",
    u"为什么",
    u"怎么样",
    u"上面",
    u"下面",
    u"底下",
    u"里边",
    u"外边",
    u"面的",
    u"对应",
    u"不对",
    u"只有",
    u"开始",
    u"展示",
    u"结束",
    u"而是",
    u"不是",
    u"是不是",
    u"有没有",
    u"要不要",
    u"能不能",
    u"对吧",
    u"好吧",
    u"没错",
    u"来说",
    u"来讲",
    u"确实",
    u"反正",
    u"然后呢",
    u"比方",
    u"比如",
    u"例如",
    u"也许",
    u"好像",
    u"基本",
    u"主要",
    u"一直",
    u"一定",
    u"肯定",
    u"甚至",
    u"本来",
    u"至少",
    u"至于",
    u"多少",
    u"多长",
    u"几个",
    u"一块儿",
    u"一会儿",
    u"一样",
    u"不一样",
    u"某个",
    u"各个",
    u"每个",
    u"每次",
    u"一次",
    u"两个",
    u"三个",
    u"这儿",
    u"那儿",
    u"这部分",
    u"那部分",
    u"这样子",
    u"那样子",
    u"的话",
    u"因此",
    u"另外",
    u"此外",
    u"只要",
    u"只会",
    u"才会",
    u"就会",
    u"应当",
    u"必须",
    u"任何",
    u"所有",
    u"整个",
    u"部分",
    u"通常",
    u"一般",
    u"没法",
    u"并且",
    u"以及",
    u"其他",
    u"其它",
    u"同时",
    u"有点",
    u"有些",
    u"特别",
    u"非常",
    u"挺好",
    u"能够",
    u"成为",
    u"看到",
    u"听到",
    u"找到",
    u"这个事",
    u"那个事",
    u"样子",
    u"意思",
    u"个数",
    u"个人",
    u"地方",
    u"办法",
    u"结果",
    u"基础",
    u"中间",
    u"最后",
    u"前面",
    u"后面",
    u"这边",
    u"那边",
    u"刚才",
    u"之前",
    u"之后",
    u"事儿",
    u"块儿",
    u"字儿",
    u"一行",
    u"方式",
    u"整体",
    u"时候",
    u"里面",
    u"外面",
    u"以上",
    u"以下",
    u"这个",
    u"那个",
    u"这些",
    u"那些",
    u"什么",
    u"怎么",
    u"这样",
    u"那样",
    u"时候",
    u"事情",
    u"东西",
    u"问题",
    u"方面",
    u"情况",
    u"可能",
    u"可以",
    u"需要",
    u"应该",
    u"觉得",
    u"知道",
    u"就是",
    u"然后",
    u"因为",
    u"所以",
    u"其实",
    u"大概",
    u"比较",
    u"还是",
    u"现在",
    u"今天",
    u"明天",
    u"昨天",
    u"自己",
    u"我们",
    u"你们",
    u"他们",
    u"大家",
    u"一些",
    u"一种",
    u"一下",
    u"一点",
    u"一个",
    u"没有",
    u"已经",
    u"进行",
    u"出现",
    u"使用",
    u"感觉",
    u"认为",
    u"希望",
    u"想要",
    u"变成",
    u"做到",
    u"the",
    u"a",
    u"an",
    u"and",
    u"or",
    u"but",
    u"of",
    u"to",
    u"in",
    u"on",
    u"at",
    u"for",
    u"from",
    u"by",
    u"with",
    u"as",
    u"is",
    u"are",
    u"was",
    u"were",
    u"been",
    u"being",
    u"it",
    u"its",
    u"this",
    u"that",
    u"these",
    u"those",
    u"he",
    u"she",
    u"they",
    u"we",
    u"you",
    u"i",
    u"my",
    u"your",
    u"our",
    u"their",
    u"his",
    u"her",
    u"no",
    u"yes",
    u"ok",
    u"okay",
    u"yeah",
    u"one",
    u"two",
    u"three",
    u"would",
    u"could",
    u"should",
    u"can",
    u"will",
    u"may",
    u"might",
    u"more",
    u"most",
    u"also",
    u"just",
    u"very",
    u"really",
    u"about",
    u"into",
    u"over",
    u"under",
    u"out",
    u"how",
    u"what",
    u"when",
    u"where",
    u"why",
    u"who",
    u"which",
    u"than",
    u"then",
    u"there",
    u"here",
    u"so",
    u"if",
    u"not",
    u"only",
    u"because",
    u"each",
    u"all",
    u"any",
    u"some",
    u"such",
    u"through",
    u"during",
    u"before",
    u"after",
    u"same",
    u"another",
    u"other",
    u"both",
    u"many",
    u"much",
    u"does",
    u"did",
    u"done",
    u"had",
    u"has",
    u"having",
    u"able",
    u"new",
    u"well",
    u"going",
    u"actually",
    u"now",
    u"right",
    u"left",
    u"saying",
    u"bit",
    u"maybe",
    u"mean",
    u"means",
    u"see",
    u"look",
    u"tell",
    u"good",
    u"bad",
    u"go",
    u"went",
    u"come",
    u"coming",
    u"like",
    u"little",
    u"please",
    u"thank",
    u"thanks",
    u"first",
    u"second",
    u"third",
    u"last",
    u"next",
    u"must",
    u"still",
    u"thing",
    u"things",
    u"something",
    u"anything",
    u"nothing",
    u"way",
    u"ways",
    u"time",
    u"times",
    u"today",
    u"yesterday",
    u"tomorrow",
    u"people",
    u"person",
    u"someone",
    u"stuff",
    u"kind",
    u"sort",
    u"lot",
    u"lots",
    u"example",
    u"examples",
    u"need",
    u"want",
    u"think",
    u"know",
    u"get",
    u"make",
    u"say",
    u"have",
    u"do",
    u"be",
};

namespace {

// Built at compile time and used for lookups, so the list above may stay in any order.
constexpr auto kSortedStopWords = sortedWordList(kStopWordList);

// Candidates whatever their word class.
constexpr std::array<const char16_t*, 9> kListedWords = {
    u"编程",
    u"测试",
    u"设计",
    u"思考",
    u"学习",
    u"写作",
    u"创作",
    u"录音",
    u"表达",
};
// The first is a number of terms returned, the second a phrase's length in graphemes; they are
// equal but independent.
constexpr qsizetype kCandidateLimit = 24;
constexpr qsizetype kPhraseLimit = 24;

// UTF-16 units, compared with view sizes and range lengths. A text up to `kShortText` is returned
// whole; a paragraph over `kLongParagraph` is narrowed to `kBefore` and `kAfter` around the hit;
// joined windows may span `kMergedLimit` at most.
constexpr qsizetype kShortText = 600;
constexpr qsizetype kLongParagraph = 1600;
constexpr qsizetype kBefore = 100;
constexpr qsizetype kAfter = 140;
constexpr qsizetype kMergedLimit = 600;

} // namespace

// Two spellings are the same term when their folded forms are equal. White space around the term
// is ignored, white space inside it is not trimmed.
QString folded(QStringView text)
{
    constexpr FoldOptions options = FoldOption::caseFold | FoldOption::width | FoldOption::composed;
    // Most terms have nothing to trim, and are folded without a trimmed copy.
    if (text.isEmpty()
        || (!TextTrimming::isWhitespaceOrNewline(text.front().unicode())
            && !TextTrimming::isWhitespaceOrNewline(text.back().unicode())))
        return TextFolding::folded(text, options);
    return TextFolding::folded(TextTrimming::trimmedWhitespacesAndNewlines(text), options);
}

// The term must already be folded: "The" as written would not be found, "the" is.
bool isStopWord(QStringView foldedTerm)
{
    return sortedWordListContains(kSortedStopWords, foldedTerm);
}

qsizetype stopWordCount()
{
    return static_cast<qsizetype>(distinctWordCount(kSortedStopWords));
}

namespace {

bool isListedWord(QStringView word)
{
    return std::any_of(kListedWords.begin(), kListedWords.end(),
        [&](const char16_t* listed) { return word == QStringView(listed); });
}

// Only ASCII capitals, 2 to 12 of them: "API" passes, "Api", "A4" and "A" do not. It has to see
// the word as written, since folding removes the capitals.
bool isAcronym(QStringView word)
{
    const qsizetype count = Graphemes::count(word);
    return count >= 2 && count <= 12 && std::all_of(word.begin(), word.end(), [](QChar c) {
        return c.unicode() >= u'A' && c.unicode() <= u'Z';
    });
}

// Keeps out keys made of digits or signs alone, such as "2024".
bool hasLetterOrMark(QStringView text)
{
    return UnicodeProperties::containsScalar(
        text, [](char32_t c) { return QChar::isLetter(c) || QChar::isMark(c); });
}

} // namespace

QStringList legacyCandidates(QStringView text, bool includesVerbs, WordTagger& tagger)
{
    if (text.isEmpty())
        return {};
    QList<TaggedWord> candidates;
    for (const TaggedWord& token : tagger.words(text, std::nullopt)) {
        const bool acronym = isAcronym(token.text);
        // Listed words and capital acronyms pass whatever class the tagger gave them; verbs pass
        // only on request.
        const bool classTest = token.tag == WordClass::noun || isListedWord(token.text) || acronym
            || (includesVerbs && token.tag == WordClass::verb);
        if (!classTest)
            continue;
        const QString key = folded(token.text);
        // Length is taken from the folded key, not the written word, so that the same term is
        // accepted or refused alike in all its spellings.
        const qsizetype length = Graphemes::count(key);
        if (length < 2 || length > 30 || isStopWord(key) || !hasLetterOrMark(key))
            continue;
        candidates.append(token);
    }

    QStringList terms;
    for (const TaggedWord& token : std::as_const(candidates))
        terms.append(token.text);
    // Pairs neighbours among the survivors, so a dropped word between two of them shows up as a
    // gap that is not blank and prevents the phrase. Phrases have two words only, and are added on
    // top of the single words.
    for (qsizetype i = 0; i + 1 < candidates.size(); ++i) {
        const TextRange first = candidates[i].range;
        const TextRange second = candidates[i + 1].range;
        // Overlapping or backward ranges would give the gap a negative length.
        if (second.location < first.end())
            continue;
        const QStringView gap = text.mid(first.end(), second.location - first.end());
        // An empty gap counts as blank, which lets unspaced Chinese words join: "产品" next to "设计"
        // also yields "产品设计". A line feed keeps words of two lines apart.
        const bool blank = std::all_of(gap.begin(), gap.end(),
            [](QChar c) { return c != u'\n' && TextTrimming::isWhitespaceOrNewline(c.unicode()); });
        if (!blank)
            continue;
        const QStringView phrase = text.mid(first.location, second.end() - first.location);
        if (Graphemes::count(phrase) <= kPhraseLimit)
            terms.append(phrase.toString());
    }

    QHash<QString, qsizetype> counts;
    QHash<QString, QString> display;
    QStringList keys;
    // Spellings with one key are counted together and the last one in `terms` is shown: "Swift"
    // followed by "swift" counts 2 and displays "swift". `keys` holds each key once.
    for (const QString& term : std::as_const(terms)) {
        const QString key = folded(term);
        if (!counts.contains(key))
            keys.append(key);
        ++counts[key];
        display[key] = term;
    }
    // Most frequent first. Ties go by code point of the key, and as keys are distinct the order is
    // fully determined, which also settles what falls beyond the limit.
    std::sort(keys.begin(), keys.end(), [&](const QString& a, const QString& b) {
        const qsizetype countA = counts.value(a);
        const qsizetype countB = counts.value(b);
        if (countA != countB)
            return countA > countB;
        return CodePointOrder::compare(a, b) < 0;
    });
    QStringList result;
    for (qsizetype i = 0; i < keys.size() && i < kCandidateLimit; ++i)
        result.append(display.value(keys[i]));
    return result;
}

QStringList contexts(QStringView text, const QList<TextRange>& ranges)
{
    const qsizetype size = text.size();
    if (ranges.isEmpty())
        return {};
    // One entry for the whole text, without ellipses, however many hits there are.
    if (size <= kShortText)
        return { text.toString() };

    QList<TextRange> windows;
    for (TextRange hit : ranges) {
        // Ranges reaching outside the text are pulled in. `start` is clamped first because it is
        // the lower bound for `end`, so a reversed range becomes an empty one.
        const qsizetype start = std::clamp<qsizetype>(hit.location, 0, size);
        const qsizetype end = std::clamp<qsizetype>(hit.end(), start, size);
        hit = TextRange::fromBounds(start, end);
        TextRange window = Graphemes::paragraphRange(text, hit);
        // In such a paragraph a hit at 5000 to 5002 takes 4900 to 5142, before `wholeClusters`
        // adjusts the bounds so that no character is split.
        if (window.length > kLongParagraph) {
            const qsizetype from = std::max<qsizetype>(0, hit.location - kBefore);
            const qsizetype to = std::min(size, hit.end() + kAfter);
            window = Graphemes::wholeClusters(text, TextRange::fromBounds(from, to));
        }
        if (!windows.isEmpty()) {
            TextRange& previous = windows.last();
            const qsizetype unionStart = std::min(previous.location, window.location);
            const qsizetype unionEnd = std::max(previous.end(), window.end());
            // Continuing that example, a hit at 5100 to 5102 has the window 5000 to 5242; the
            // union spans 342 and is merged. A hit at 5300 brings it to 542, one at 5400 would
            // make 642 and starts a new entry. Only the last window is compared, so merging relies
            // on hits coming in text order.
            if (previous.end() >= window.location && unionEnd - unionStart <= kMergedLimit) {
                previous = TextRange::fromBounds(unionStart, unionEnd);
                continue;
            }
        }
        windows.append(window);
    }

    QStringList result;
    result.reserve(windows.size());
    for (const TextRange& window : windows) {
        QString context;
        // An ellipsis marks a side where text was left out; a window touching the start or end of
        // the text has none there.
        if (window.location > 0)
            context += QChar(0x2026);
        context += text.mid(window.location, window.length);
        if (window.end() < size)
            context += QChar(0x2026);
        result.append(context);
    }
    return result;
}

} // namespace velmora::MuseumIndex
