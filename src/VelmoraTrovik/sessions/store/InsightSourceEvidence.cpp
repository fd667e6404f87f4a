/*
 * Ties a card's text to its source in two ways: it locates a quote in the transcript as a range of
 * characters, and it tests whether the words of a field are backed by the quote. Locating goes
 * through verifiedSourceRange, with normalizedEvidenceSourceRange as the optional looser attempt.
 * Support goes through isInsightFieldSupported, which splits both texts into clauses, normalizes
 * them and matches them in order, subject to checks on protected cues and on numbers and Latin
 * tokens. A doubtful case, such as a quote found twice or a pattern that cannot be read, yields no
 * range or no support.
 */
#include "VelmoraTrovik/sessions/store/InsightSourceEvidence.h"

#include "VelmoraTrovik/sessions/store/InsightCues.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace velmora::LongSessionInsightService {

namespace {

// One of these after the question mark means the question is still open, even if the answer begins
// like a definite one.
const QStringList& unresolvedAnswerCues()
{
    static const QStringList cues { u"不知道"_qs, u"不清楚"_qs, u"不确定"_qs, u"待定"_qs, u"再讨论"_qs,
        u"需要讨论"_qs, u"还要讨论"_qs, u"以后再说"_qs, u"没有答案"_qs, u"没有结论"_qs, u"尚未"_qs,
        u"不能确定"_qs, u"不能确认"_qs, u"无法确定"_qs, u"无法确认"_qs, u"无法判断"_qs, u"无法回答"_qs,
        u"还没定"_qs, u"还未定"_qs, u"还没确定"_qs, u"还未确定"_qs, u"还没确认"_qs, u"还未确认"_qs,
        u"需确认"_qs, u"需要确认"_qs, u"再看看"_qs, u"以后再看"_qs, u"先观察"_qs, u"等确认"_qs,
        u"先看看"_qs };
    return cues;
}

// Compared with the start of the answer only; the same word further in does not settle the
// question.
const QStringList& definiteAnswerPrefixes()
{
    static const QStringList prefixes { u"只"_qs, u"选"_qs, u"选择"_qs, u"采用"_qs, u"确定"_qs, u"就按"_qs,
        u"统一"_qs, u"默认"_qs, u"必须"_qs };
    return prefixes;
}

// Compared with the whole answer less its ender, so "可以。" settles a question and "可以试试。" does not
// do so by this list.
const QStringList& bareAnswers()
{
    static const QStringList answers { u"可以"_qs, u"不可以"_qs, u"不能"_qs };
    return answers;
}

// Words that end in "称" without anyone speaking.
const QStringList& nameWordsAfterCheng()
{
    // Consulted only for a text that ends in "称".
    static const QStringList words { u"名称"_qs, u"简称"_qs, u"全称"_qs, u"俗称"_qs, u"昵称"_qs };
    return words;
}

// "说" or "称" followed by a word that makes it a verb of saying: read in
// one pass, so a text of any length is read to its end.
bool containsSpeechVerb(QStringView text)
{
    static const QStringList followers { u"道"_qs, u"过"_qs, u"了"_qs, u"要"_qs, u"会"_qs, u"不"_qs, u"是"_qs,
        u"的"_qs, u"自己"_qs, u"其"_qs, u"该"_qs, u"他"_qs, u"她"_qs, u"你"_qs, u"您"_qs, u"我"_qs,
        u"我们"_qs, u"咱们"_qs, u"他们"_qs, u"她们"_qs, u":"_qs, u"："_qs, u"，"_qs, u","_qs };
    // The last character is left out because it has no follower; containsAttributionCue handles a
    // text that ends in "说" or "称".
    for (qsizetype at = 0; at + 1 < text.size(); ++at) {
        if (text[at] != u'说' && text[at] != u'称')
            continue;
        const QStringView rest = text.sliced(at + 1);
        if (std::any_of(followers.begin(), followers.end(),
                [&](const QString& word) { return rest.startsWith(word); }))
            return true;
    }
    return false;
}

// The punctuation a model swaps between full and half width.
QString foldedPunctuation(const QString& character)
{
    // Each entry turns one character into one character, so folded text keeps its length in
    // characters and can be mapped back to source offsets.
    static const std::map<QString, QString> folding {
        { u"。"_qs, u"."_qs },
        { u"，"_qs, u","_qs },
        { u"？"_qs, u"?"_qs },
        { u"！"_qs, u"!"_qs },
        { u"："_qs, u":"_qs },
        { u"；"_qs, u";"_qs },
    };
    const auto found = folding.find(character);
    return found == folding.end() ? character : found->second;
}

// The position counts characters of the index, not UTF-16 units, and must lie inside it.
QString characterAt(const GraphemeIndex& text, qsizetype position)
{
    return InsightText::composedCharacter(text.view(GraphemeIndex::Range { position, 1 }));
}

// Nothing but white space stands between the start of the text, or an ender,
// and `position`.
bool followsSentenceBoundary(const GraphemeIndex& text, qsizetype position, const InsightCharacterSet& enders)
{
    // Walks back over white space to the nearest visible character. In "好的。 我们开始吧。" position 4
    // passes, because the blank at 3 is skipped and "。" stands at 2. With "，" at 2 it would fail.
    // Position 0 passes at once.
    for (qsizetype i = position - 1; i >= 0; --i) {
        const QString character = characterAt(text, i);
        if (InsightText::isWhitespaceCharacter(character))
            continue;
        return enders.contains(character);
    }
    return true;
}

QString lowercased(const QString& text)
{
    return InsightText::isSimple(text) ? text.toLower() : TextFolding::folded(text, FoldOption::lowercase);
}

} // namespace

const InsightCharacterSet& Policy::sentenceEnders()
{
    // The half-width full stop is not an ender here; a policy that accepts it adds it to its own
    // copy.
    static const InsightCharacterSet enders { u"。"_qs, u"！"_qs, u"？"_qs, u"!"_qs, u"?"_qs, u"…"_qs,
        u"\n"_qs };
    return enders;
}

const InsightCharacterSet& supportClauseSeparators()
{
    // "." is no separator, so a number such as "3.5" stays within one clause.
    static const InsightCharacterSet separators { u"，"_qs, u","_qs, u"；"_qs, u";"_qs, u"。"_qs, u"！"_qs,
        u"？"_qs, u"!"_qs, u"?"_qs, u"\n"_qs };
    return separators;
}

const QStringList& safeInsightUIPrefixes()
{
    static const QStringList prefixes { u"暂定结论"_qs, u"待解决问题"_qs, u"待办"_qs };
    return prefixes;
}

const QStringList& personalPronouns()
{
    // Each is required separately by preservesProtectedCues. A source with "我们" is not matched by
    // a field with only "我", which lacks the plural form.
    static const QStringList pronouns { u"他们"_qs, u"她们"_qs, u"我们"_qs, u"咱们"_qs, u"你们"_qs, u"他"_qs,
        u"她"_qs, u"你"_qs, u"我"_qs };
    return pronouns;
}

const QStringList& relativeTimeCues()
{
    static const QStringList cues { u"今天"_qs, u"明天"_qs, u"后天"_qs, u"昨天"_qs, u"今晚"_qs, u"今早"_qs,
        u"明早"_qs, u"本周"_qs, u"这周"_qs, u"下周"_qs, u"上周"_qs, u"本月"_qs, u"这个月"_qs, u"下个月"_qs,
        u"上个月"_qs, u"上午"_qs, u"中午"_qs, u"下午"_qs, u"晚上"_qs };
    return cues;
}

const std::optional<RegularExpression>& sensitiveTokenRegex()
{
    // A token is a run of Latin letters and digits, joined by single ".", "_", ":", "/" or "-", or
    // a run of Chinese numerals. "v1.2-beta" is one token and so is "三十". A numeral inside an
    // ordinary word counts as well: "看一下" yields "一".
    static const std::optional<RegularExpression> regex = insight_cues::compiled(
        u"[A-Za-z0-9]+(?:[._:/-][A-Za-z0-9]+)*|[零一二三四五六七八九十百千万亿两〇]+");
    return regex;
}

bool containsAnyCue(QStringView text, const QStringList& cues)
{
    // Finds a cue anywhere in the text, also inside a longer word, so a short cue added to a list
    // can match far more than intended.
    return InsightText::containsAnyIgnoringCase(text, cues);
}

bool containsAttributionCue(QStringView text)
{
    if (containsAnyCue(text, insight_cues::attributionVerbs()))
        return true;
    if (containsSpeechVerb(text))
        return true;
    const QString trimmed = InsightText::trimmed(text);
    if (InsightText::hasSuffix(trimmed, u"说"))
        return true;
    if (InsightText::hasSuffix(trimmed, u"称")) {
        // The noun endings are excluded here, so a text that ends in "名称" does not count as
        // reported speech by its ending.
        return std::none_of(nameWordsAfterCheng().begin(), nameWordsAfterCheng().end(),
            [&](const QString& word) { return InsightText::hasSuffix(trimmed, word); });
    }
    return false;
}

bool isQuestionText(QStringView text)
{
    // A mark anywhere makes the text a question, even if an answer follows. Callers that accept
    // answered questions must ask isAnsweredChoiceSource as well.
    if (InsightText::contains(text, u"？") || InsightText::contains(text, u"?"))
        return true;
    const QString trimmed = InsightText::trimmed(text);
    return containsAnyCue(trimmed, insight_cues::questionWords()) || InsightText::hasSuffix(trimmed, u"吗")
        || InsightText::hasSuffix(trimmed, u"呢");
}

bool isAnsweredChoiceSource(QStringView text)
{
    const QStringList characters = InsightText::characters(text);
    qsizetype mark = -1;
    // Searched from the end, so only what follows the last question mark is taken as the answer
    // and earlier questions do not matter.
    for (qsizetype i = characters.size() - 1; i >= 0; --i) {
        if (characters[i] == u"？" || characters[i] == u"?") {
            mark = i;
            break;
        }
    }
    if (mark < 0)
        return false;
    const QString answer = InsightText::trimmed(characters.sliced(mark + 1).join(QString()));
    const QStringList answerCharacters = InsightText::characters(answer);
    // The size test comes first, so back() is never called on an empty list. The two characters
    // are the least an answer with its ender can have.
    if (answerCharacters.size() < 2 || answerCharacters.size() > 80
        || !Policy::sentenceEnders().contains(answerCharacters.back()))
        return false;
    // The answer holds no question mark any more, but it may still ask through a question word or
    // a final "吗" or "呢".
    if (containsAnyCue(answer, unresolvedAnswerCues()) || isQuestionText(answer))
        return false;
    const QString withoutEnder
        = InsightText::trimmed(answerCharacters.sliced(0, answerCharacters.size() - 1).join(QString()));
    if (std::any_of(bareAnswers().begin(), bareAnswers().end(),
            [&](const QString& bare) { return InsightText::equal(withoutEnder, bare); }))
        return true;
    // In "用A还是B？选B。" the answer is "选B。": three characters, closed by "。" and opening with "选", so
    // the choice counts as answered.
    return std::any_of(definiteAnswerPrefixes().begin(), definiteAnswerPrefixes().end(),
        [&](const QString& prefix) { return InsightText::hasPrefix(answer, prefix); });
}

std::optional<SourceRange> verifiedSourceRange(QStringView quote, const GraphemeIndex& source,
    qsizetype maxQuoteChars, const InsightCharacterSet& sentenceEnders, bool allowNormalizedEvidenceMatch)
{
    const QString trimmed = InsightText::trimmed(quote);
    const QStringList characters = InsightText::characters(trimmed);
    // Lengths are counted after trimming. The lower limit has the same value as kMinQuoteChars and
    // the 6 in verifiedPassageRange; the three need to change together.
    if (characters.size() < 6 || characters.size() > maxQuoteChars || source.isEmpty())
        return std::nullopt;
    const std::optional<GraphemeIndex::Range> hit = source.find(trimmed);
    if (hit) {
        // A quote must occur exactly once; overlapping occurrences count.
        if (source.find(trimmed, hit->start + 1))
            return std::nullopt;
        // A unique hit must also be made of whole sentences: it ends with an ender and starts at a
        // sentence boundary. A hit that fails this can still go on to the normalized attempt
        // below.
        if (sentenceEnders.contains(characters.back())
            && followsSentenceBoundary(source, hit->start, sentenceEnders))
            return SourceRange { hit->start, hit->end() };
    }
    // A quote found twice has already returned above, so the looser match cannot override an
    // ambiguity.
    if (allowNormalizedEvidenceMatch)
        return normalizedEvidenceSourceRange(trimmed, source, sentenceEnders);
    return std::nullopt;
}

std::optional<SourceRange> verifiedSourceRange(QStringView quote, const QString& source,
    qsizetype maxQuoteChars, const InsightCharacterSet& sentenceEnders, bool allowNormalizedEvidenceMatch)
{
    return verifiedSourceRange(
        quote, GraphemeIndex(source), maxQuoteChars, sentenceEnders, allowNormalizedEvidenceMatch);
}

std::optional<SourceRange> verifiedPassageRange(SourceRange range, const GraphemeIndex& source,
    qsizetype maxQuoteChars, const InsightCharacterSet& sentenceEnders)
{
    // Rejects a range outside the source before any character is read; the end is exclusive.
    if (range.start < 0 || range.end > source.count() || range.start >= range.end)
        return std::nullopt;
    qsizetype start = range.start;
    qsizetype end = range.end;
    // Surrounding white space is cut off, so the returned range can be narrower than the one
    // passed in. A range of white space alone shrinks to nothing and fails the length test.
    while (start < end && InsightText::isWhitespaceCharacter(characterAt(source, start)))
        ++start;
    while (end > start && InsightText::isWhitespaceCharacter(characterAt(source, end - 1)))
        --end;
    if (end - start < 6 || end - start > maxQuoteChars)
        return std::nullopt;
    if (!sentenceEnders.contains(characterAt(source, end - 1))
        || !followsSentenceBoundary(source, start, sentenceEnders))
        return std::nullopt;
    return SourceRange { start, end };
}

std::optional<SourceRange> normalizedEvidenceSourceRange(
    QStringView quote, const GraphemeIndex& source, const InsightCharacterSet& sentenceEnders)
{
    QStringList needle;
    // Drops white space and folds punctuation. The haystack below must be prepared in exactly the
    // same way, or equal passages would not compare equal.
    for (const QString& character : InsightText::characters(quote)) {
        if (!InsightText::isWhitespaceCharacter(character))
            needle.append(foldedPunctuation(character));
    }
    if (needle.isEmpty())
        return std::nullopt;

    // The kept characters of the source, each with its offset in the
    // unchanged source.
    std::vector<std::pair<QString, qsizetype>> haystack;
    haystack.reserve(source.count());
    for (qsizetype i = 0; i < source.count(); ++i) {
        const QString character = characterAt(source, i);
        if (!InsightText::isWhitespaceCharacter(character))
            haystack.emplace_back(foldedPunctuation(character), i);
    }

    const qsizetype length = needle.size();
    std::optional<qsizetype> found;
    // Does not stop at the first match, because a second one makes the quote ambiguous. The cast
    // keeps the comparison signed; a needle longer than the haystack runs no round.
    for (qsizetype at = 0; at + length <= qsizetype(haystack.size()); ++at) {
        bool equal = true;
        for (qsizetype k = 0; k < length && equal; ++k)
            equal = haystack[at + k].first == needle[k];
        if (!equal)
            continue;
        if (found)
            return std::nullopt; // ambiguous
        found = at;
    }
    if (!found)
        return std::nullopt;

    // Maps the match back to the unchanged source. For the quote "好的,开始吧." and the source "好的，
    // 开始吧。" the kept offsets are 0, 1, 2, 4, 5, 6 and 7, so the range is 0 to 8 and takes in the
    // blank at 3.
    const qsizetype start = haystack[*found].second;
    const qsizetype end = haystack[*found + length - 1].second + 1;
    const QString text = source.substring(GraphemeIndex::Range { start, end - start });
    // The ender is read from the source and not from the folded text, so a quote closed with "."
    // passes where the source has "。".
    if (InsightText::trimmed(text) != text || !sentenceEnders.contains(characterAt(source, end - 1)))
        return std::nullopt;
    if (!followsSentenceBoundary(source, start, sentenceEnders))
        return std::nullopt;
    return SourceRange { start, end };
}

bool isCompleteStandaloneSourceText(QStringView text, const InsightCharacterSet& sentenceEnders)
{
    // The text must come already trimmed; surrounding white space is rejected, not removed. The
    // empty test also keeps back() below from being called on an empty list.
    if (text.isEmpty() || InsightText::trimmed(text) != text)
        return false;
    const QStringList characters = InsightText::characters(text);
    return sentenceEnders.contains(characters.back());
}

QString strippingSafeInsightUIPrefix(QStringView text)
{
    const QString trimmed = InsightText::trimmed(text);
    for (const QString& prefix : safeInsightUIPrefixes()) {
        // The heading counts only with its colon: "待办：改文案" becomes "改文案", while "待办改文案" stays
        // whole. One heading at most is removed.
        for (QStringView colon : { u":", u"：" }) {
            const QString heading = prefix + colon.toString();
            if (InsightText::hasPrefix(trimmed, heading))
                return InsightText::trimmed(QStringView(trimmed).sliced(heading.size()));
        }
    }
    return trimmed;
}

QStringList supportClauses(QStringView text)
{
    QStringList clauses;
    for (const QString& piece : InsightText::split(text, supportClauseSeparators())) {
        if (piece.isEmpty())
            continue;
        QString clause = InsightText::trimmed(piece);
        // A piece that holds only punctuation or symbols normalizes to nothing and is dropped. The
        // clause itself is kept as written, because the cue checks need the original wording.
        if (!normalizeForEvidenceSupport(clause).isEmpty())
            clauses.append(std::move(clause));
    }
    return clauses;
}

QString normalizeForEvidenceSupport(QStringView text)
{
    // Compatibility forms are unified before lowercasing, so a full-width "Ａ" becomes "A" and then
    // "a".
    const QString folded = lowercased(Normalization::nfkc(text));
    QString kept;
    kept.reserve(folded.size());
    const auto keep = [&](QStringView character) {
        // The first scalar decides for the whole character, and marks attached to it are kept or
        // dropped with it. Spaces and punctuation go: "V2.0 版" becomes "v20版".
        const char32_t first = UnicodeProperties::firstScalar(character);
        if (UnicodeProperties::isAlphabetic(first) || UnicodeProperties::isNumeric(first))
            kept.append(character);
    };
    // For simple text each UTF-16 unit is taken as one character, which saves the split into
    // clusters.
    if (InsightText::isSimple(folded)) {
        for (qsizetype i = 0; i < folded.size(); ++i)
            keep(QStringView(folded).sliced(i, 1));
        return kept;
    }
    for (const TextRange& cluster : Graphemes::clusters(folded))
        keep(QStringView(folded).sliced(cluster.location, cluster.length));
    return kept;
}

bool isOrderedSubsequence(QStringView needle, QStringView haystack)
{
    // An empty needle would trivially occur in everything, so it is refused.
    if (needle.isEmpty())
        return false;
    const QStringList wanted = InsightText::characters(needle);
    const QStringList available = InsightText::characters(haystack);
    qsizetype next = 0;
    for (const QString& character : available) {
        // Taking each wanted character at its first chance is enough to find the order if it
        // exists. "周五发布" is contained in "周五下午发布", but "发布周五" is not, as no "周" follows "发布".
        if (next < wanted.size() && character == wanted[next])
            ++next;
    }
    return next == wanted.size();
}

bool isInsightFieldSupported(QStringView field, QStringView sourceQuote)
{
    const QString stripped = strippingSafeInsightUIPrefix(field);
    if (stripped.isEmpty())
        return false;
    const QStringList fieldClauses = supportClauses(stripped);
    const QStringList sourceClauses = supportClauses(sourceQuote);
    // Without a clause on either side there is nothing to compare, and an empty comparison must
    // not count as support.
    if (fieldClauses.isEmpty() || sourceClauses.isEmpty())
        return false;

    // Kept parallel to sourceClauses: entry j is the normalized form of clause j, and the lambda
    // below relies on that.
    QStringList normalizedSource;
    for (const QString& clause : sourceClauses)
        normalizedSource.append(normalizeForEvidenceSupport(clause));

    const auto supports = [&](const QString& fieldClause, const QString& normalizedField, qsizetype j) {
        const QString& sourceClause = sourceClauses[j];
        if (!isOrderedSubsequence(normalizedField, normalizedSource[j]))
            return false;
        // These checks get the clauses as written, since normalizing has removed the question
        // marks and the punctuation inside tokens that they read.
        if (!preservesProtectedCues(fieldClause, sourceClause)
            || !preservesSensitiveTokens(fieldClause, sourceClause))
            return false;
        // A clause under the scope the previous clause opened ("如果…，就…")
        // must keep that scope too.
        if (j > 0 && opensProtectedScope(sourceClauses[j - 1])
            && !preservesProtectedCues(stripped, sourceClauses[j - 1] + QStringLiteral("，") + sourceClause))
            return false;
        // Who does what to whom is taken only as one contiguous run.
        const bool namesRelation
            = std::any_of(insight_cues::relationVerbs().begin(), insight_cues::relationVerbs().end(),
                [&](const QString& verb) { return InsightText::contains(normalizedField, verb); });
        // Loose order is not enough for such a verb, because leaving out words between the names
        // could change who acts on whom.
        return !namesRelation || InsightText::contains(normalizedSource[j], normalizedField);
    };

    // Each field clause takes the first source clause that supports it, and the next one searches
    // only behind that. So a source clause serves once at most, and a field that lists its clauses
    // in another order than the source is not supported.
    qsizetype cursor = 0;
    for (const QString& fieldClause : fieldClauses) {
        const QString normalizedField = normalizeForEvidenceSupport(fieldClause);
        if (normalizedField.isEmpty())
            continue;
        bool supported = false;
        for (qsizetype j = cursor; j < sourceClauses.size(); ++j) {
            if (supports(fieldClause, normalizedField, j)) {
                cursor = j + 1;
                supported = true;
                break;
            }
        }
        if (!supported)
            return false;
    }
    return true;
}

bool preservesProtectedCues(QStringView field, QStringView source)
{
    // The checks run one way: what the source carries must survive in the field, while the field
    // may carry more. Within a group any cue will do, so one word of the group may stand for
    // another.
    for (const QStringList* cues :
        { &insight_cues::negation(), &insight_cues::condition(), &insight_cues::uncertainty() }) {
        if (containsAnyCue(source, *cues) && !containsAnyCue(field, *cues))
            return false;
    }
    if (containsAttributionCue(source) && !containsAttributionCue(field))
        return false;
    if (insight_cues::waitsThenActs(source) && !insight_cues::waitsThenActs(field))
        return false;
    if (isQuestionText(source) && !isQuestionText(field))
        return false;
    // Pronouns and time words have to survive word for word, unlike the groups above. For a source
    // with "明天", a field with "后天" fails just as one without a time word does.
    for (const QString& pronoun : personalPronouns()) {
        if (InsightText::contains(source, pronoun) && !InsightText::contains(field, pronoun))
            return false;
    }
    for (const QString& cue : relativeTimeCues()) {
        if (InsightText::containsIgnoringCase(source, cue) && !InsightText::containsIgnoringCase(field, cue))
            return false;
    }
    return true;
}

bool opensProtectedScope(QStringView text)
{
    if (containsAttributionCue(text) || containsAnyCue(text, insight_cues::condition())
        || containsAnyCue(text, insight_cues::uncertainty()))
        return true;
    // Both characters anywhere in the text are enough, in either order and at any distance, as in
    // "等测试通过后".
    return InsightText::contains(text, u"等") && InsightText::contains(text, u"后");
}

std::optional<QStringList> sensitiveTokens(QStringView text)
{
    // No result means that the matching failed; a text without tokens gives an empty list instead.
    // Callers must keep the two apart.
    const auto found = insight_cues::allMatches(sensitiveTokenRegex(), text);
    if (!found)
        return std::nullopt;
    QStringList tokens;
    for (const RegexMatch& match : *found)
        tokens.append(lowercased(text.sliced(match.range().location, match.range().length).toString()));
    return tokens;
}

// A field whose tokens, or a source whose tokens, cannot be read has not
// shown that it keeps them: the check fails.
bool preservesSensitiveTokens(QStringView field, QStringView source)
{
    const std::optional<QStringList> wanted = sensitiveTokens(field);
    if (!wanted)
        return false;
    // Nothing to prove: a field without tokens passes even if the source has some.
    if (wanted->isEmpty())
        return true;
    const std::optional<QStringList> available = sensitiveTokens(source);
    if (!available)
        return false;
    qsizetype next = 0;
    // This runs the other way from preservesProtectedCues: the field's tokens must be in the
    // source, in order, while the source may hold more. Source tokens "v2" and "3.5" support a
    // field with "3.5", but not one with "5", since whole tokens are compared.
    for (const QString& token : *available) {
        if (next < wanted->size() && token == (*wanted)[next])
            ++next;
    }
    return next == wanted->size();
}

} // namespace velmora::LongSessionInsightService
