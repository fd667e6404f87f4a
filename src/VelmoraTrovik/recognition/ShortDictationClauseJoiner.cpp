/*
 * Joins the recognised texts of successive clauses into one text. join() trims the segments, drops
 * empty ones and then adds them from left to right, looking at the whole result so far and at the
 * next text. In smart mode a pair is joined by a newline, by a Chinese comma that replaces a full
 * stop, or inline; otherwise always inline. A newline needs a finished sentence, an enumeration or
 * topic marker at the start of the next text, and a long enough pause. The remaining functions are
 * the text tests behind these choices and keep nothing between calls.
 */
#include "VelmoraTrovik/recognition/ShortDictationClauseJoiner.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <cmath>

namespace velmora {

namespace {

using Words = std::initializer_list<const char16_t*>;

const Words kIsolatedTrailingCJKConjunctions { u"也就是说", u"但是呢", u"然后呢", u"所以呢", u"就是说",
    u"就比如说", u"比如说", u"但是", u"不过", u"然后", u"因为", u"所以", u"如果", u"虽然", u"而且", u"并且",
    u"或者" };
// These carry a comma of their own. The ending 就是 is not in the list above, so it counts as a
// dangling connector only in these full forms.
const Words kCompoundTrailingCJKConnectorBridges { u"但是呢，就是", u"然后呢，就是", u"所以呢，就是",
    u"其实呢，就是" };
const Words kEnglishParagraphVetoEndWords { u"the", u"a", u"an", u"and", u"or", u"but", u"because",
    u"although" };
// The forms with 了 need entries of their own, because 了 is not one of kTailParticles.
const Words kStandalonePostpositionalTailCompletions { u"就可以了", u"就可以", u"就行了", u"就行", u"就好了",
    u"就好", u"即可", u"之类的" };
const Words kLeadingChineseFillerPrefixes { u"那个什么", u"那个啥", u"嗯嗯", u"呃呃", u"嗯", u"呃", u"额",
    u"唔", u"诶", u"欸", u"哎", u"唉", u"啊", u"哦", u"噢" };
const Words kLeadingEnglishFillerPrefixes { u"uhm", u"erm", u"hmm", u"uh", u"um", u"er" };
const Words kIntraParagraphContinuationPrefixes { u"就可以了", u"就可以", u"就行了", u"就行", u"就好了",
    u"就好", u"即可", u"的话", u"的时候", u"之类的", u"块儿的", u"等等", u"对不对", u"是不是", u"没问题",
    u"对吧", u"是吧", u"好吧", u"行吧", u"就比如说", u"比如说", u"就是说", u"这样的话", u"要不然", u"然后呢",
    u"但是呢", u"所以呢", u"然后", u"但是", u"不过", u"所以", u"因为", u"而且", u"并且", u"或者", u"还是",
    u"就是", u"其实", u"比如", u"例如", u"那么", u"这样", u"如果", u"不然", u"否则", u"但", u"那" };
// Compared with lower-cased text. The space after short words keeps "so " from matching "some" and
// "or " from matching "order".
const Words kEnglishContinuationPrefixes { u"and ", u"but ", u"so ", u"because ", u"or ", u"which ", u"that ",
    u"then ", u"for example", u"for instance", u"like ", u"right?", u"okay?", u"ok?" };
// The bare ordinals are listed with punctuation or a noun, so 第一次 does not count as an
// enumeration.
const Words kCJKEnumerationPrefixes { u"第一，", u"第一、", u"第一点", u"第一个问题", u"第一件事",
    u"第一方面", u"第二，", u"第二、", u"第二点", u"第二个问题", u"第二件事", u"第二方面", u"第三，",
    u"第三、", u"第三点", u"第三个问题", u"第三件事", u"第三方面", u"第四，", u"第四、", u"第四点",
    u"第四个问题", u"第四件事", u"首先，", u"首先、", u"其次，", u"其次、", u"再次，", u"再次、",
    u"最后一点" };
const Words kEnglishEnumerationPrefixes { u"first,", u"first of all,", u"firstly,", u"second,", u"secondly,",
    u"third,", u"thirdly,", u"fourth,", u"finally," };
const Words kCJKTopicShiftPrefixes { u"另外，", u"另外、", u"另外一点", u"另外一个", u"另外就是",
    u"另外一方面", u"另外呢", u"还有一点", u"还有一个问题", u"还有一件事", u"还有就是", u"还有一方面",
    u"再一个", u"再有一点", u"再说一下", u"再补充一点", u"再就是", u"顺便说一下", u"顺便提一下",
    u"顺便问一下", u"除此之外", u"换个话题", u"至于" };
const Words kEnglishTopicShiftPrefixes { u"separately,", u"another thing", u"another point",
    u"on another note", u"by the way,", u"moving on,", u"moving on to ", u"regarding ", u"as for " };

const QString kClosingMarks = QStringLiteral("”\"’'）)】》");
const QString kSentenceFinalMarks = QStringLiteral("。！？.!?…");
const QString kBoundaryMarks = QStringLiteral("，,、；;：:。！？.!?\n");
const QString kChineseFillerSeparators = QStringLiteral("，,、 ");
const QString kEnglishFillerSeparators = QStringLiteral(", ");
const QString kTailParticles = QStringLiteral("啦吧啊嘛呢呀");
const QString kTailTerminators = QStringLiteral("。，,！？；;、.!?…");

QString word(const char16_t* w)
{
    return QString::fromUtf16(w);
}

bool startsWithAny(const QString& text, const Words& words)
{
    for (const char16_t* w : words) {
        if (text.startsWith(word(w)))
            return true;
    }
    return false;
}

char32_t firstScalar(const QString& text)
{
    return text.isEmpty() ? 0 : QStringView(text).toUcs4().value(0);
}

char32_t lastScalar(const QString& text)
{
    if (text.isEmpty())
        return 0;
    const qsizetype n = text.size();
    // A character outside the basic plane takes two code units; the last unit alone would be half
    // a character.
    if (n >= 2 && text.at(n - 1).isLowSurrogate() && text.at(n - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(n - 2), text.at(n - 1));
    return text.at(n - 1).unicode();
}

// The last user-perceived character.
QString lastCharacter(const QString& text)
{
    if (text.isEmpty())
        return {};
    const auto bounds = Graphemes::boundaries(text);
    // The boundaries include the start and the end of the text, so the last but one is where the
    // final character begins.
    return text.mid(bounds.at(bounds.size() - 2));
}

QString firstCharacter(const QString& text)
{
    if (text.isEmpty())
        return {};
    const auto bounds = Graphemes::boundaries(text);
    return text.left(bounds.at(1));
}

// Whether a whole character is one member of `set` (each member is one unit).
bool characterIn(const QString& character, const QString& set)
{
    // A letter with a combining mark has more than one unit and so matches nothing here.
    return character.size() == 1 && set.contains(character.at(0));
}

bool isSingleAsciiLetterOrApostrophe(const QString& character)
{
    if (character.size() != 1)
        return false;
    const char16_t c = character.at(0).unicode();
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'\'';
}

// NaN and negative values become 0; otherwise a negative silence on one side of a cut would eat up
// the real pause on the other.
double sanitizedSilence(double seconds)
{
    return std::isnan(seconds) || seconds < 0 ? 0 : seconds;
}

} // namespace

// Adds a space only between two ASCII characters, and only before a letter, digit, quote or
// opening bracket. "Hello." and "World" give "Hello. World", "done" and ", then" stay close, and 用
// and "Qt" give 用Qt. An empty side yields 0 as its character and so no space.
QString ShortDictationClauseJoiner::appendInline(const QString& left, const QString& right)
{
    const char32_t l = lastScalar(left);
    const char32_t r = firstScalar(right);
    const auto isAsciiAlnum = [](char32_t c) {
        return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
    };
    const bool space = l != 0 && r != 0 && !TextTrimming::isWhitespaceOrNewline(l)
        && !TextTrimming::isWhitespaceOrNewline(r) && l < 0x80 && r < 0x80
        && (isAsciiAlnum(r) || r == U'"' || r == U'\'' || r == U'(' || r == U'[');
    return space ? left + QLatin1Char(' ') + right : left + right;
}

QString ShortDictationClauseJoiner::joinLivePreview(const QString& prefix, const QString& suffix)
{
    if (suffix.isEmpty())
        return prefix;
    if (prefix.isEmpty())
        return suffix;
    return appendInline(prefix, suffix);
}

// True from six Han characters or four words on. 我们明天再讨论 has seven Han characters and passes; "We
// ship it today" passes with four words.
bool ShortDictationClauseJoiner::hasMinimumSentenceSubstance(const QString& text)
{
    int han = 0;
    for (char32_t c : QStringView(text).toUcs4()) {
        if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF))
            ++han;
    }
    if (han > 5)
        return true;
    int words = 0;
    bool inWord = false;
    for (const TextRange& cluster : Graphemes::clusters(text)) {
        const QString character = text.mid(cluster.location, cluster.length);
        const char32_t c = firstScalar(character);
        const bool wordCharacter = QChar::isLetterOrNumber(c) || c == U'\'' || c == U'\u2019';
        // An apostrophe is part of a word, so "don't" counts once. An unbroken run of Han
        // characters also counts as one word here.
        if (wordCharacter && !inWord)
            ++words;
        inWord = wordCharacter;
    }
    return words >= 4;
}

// The connector must stand alone, at the start of the text or after a boundary mark or white
// space. 我觉得，但是 matches, while 我不知道因为 does not, since 道 comes right before the connector.
bool ShortDictationClauseJoiner::endsWithIsolatedTrailingCJKConjunction(const QString& text)
{
    const auto check = [&](const Words& words) {
        for (const char16_t* w : words) {
            const QString entry = word(w);
            if (!text.endsWith(entry))
                continue;
            const QString before = text.left(text.size() - entry.size());
            if (before.isEmpty())
                return true;
            const QString last = lastCharacter(before);
            if (characterIn(last, kBoundaryMarks) || TextTrimming::isWhitespaceOrNewline(lastScalar(last)))
                return true;
        }
        return false;
    };
    return check(kCompoundTrailingCJKConnectorBridges) || check(kIsolatedTrailingCJKConjunctions);
}

// Walks back over whole characters while they are ASCII letters or apostrophes. "use the" gives
// "the"; a text ending in a digit, a mark or an accented letter gives nothing.
std::optional<QString> ShortDictationClauseJoiner::trailingASCIIWord(const QString& text)
{
    const auto bounds = Graphemes::boundaries(text);
    qsizetype start = text.size();
    for (qsizetype i = bounds.size() - 1; i > 0; --i) {
        const QString character = text.mid(bounds.at(i - 1), bounds.at(i) - bounds.at(i - 1));
        if (!isSingleAsciiLetterOrApostrophe(character))
            break;
        start = bounds.at(i - 1);
    }
    if (start == text.size())
        return std::nullopt;
    return text.mid(start);
}

// Judges only the last line, as earlier lines are already settled. For 他说“我们明天再讨论。” the closing
// quote goes first, then 。 is found and removed, and the nine Han characters left are enough. "We
// can start with the." fails on its last word.
bool ShortDictationClauseJoiner::isSyntacticallyCompleteSentenceEnd(const QString& text)
{
    QString line = text.mid(text.lastIndexOf(QLatin1Char('\n')) + 1);
    line = TextTrimming::trimmedSpacesAndTabs(line);
    if (line.isEmpty())
        return false;
    while (!line.isEmpty() && characterIn(lastCharacter(line), kClosingMarks))
        line.chop(lastCharacter(line).size());
    // Also ends the check for a line made up of closing marks alone, where nothing is left and the
    // last character is empty.
    if (!characterIn(lastCharacter(line), kSentenceFinalMarks))
        return false;
    // Removes a whole run, so "?!" and "..." count as one ending.
    while (!line.isEmpty() && characterIn(lastCharacter(line), kSentenceFinalMarks))
        line.chop(lastCharacter(line).size());
    const QString core = TextTrimming::trimmedSpacesAndTabs(line);
    if (!hasMinimumSentenceSubstance(core) || endsWithIsolatedTrailingCJKConjunction(core))
        return false;
    if (const auto trailing = trailingASCIIWord(core)) {
        const QString lower = trailing->toLower();
        for (const char16_t* veto : kEnglishParagraphVetoEndWords) {
            if (lower == word(veto))
                return false;
        }
    }
    return true;
}

// Removes fillers from the front until none is left: 嗯，uh, 另外，我们 becomes 另外，我们 in two rounds. A
// filler must be followed by a separator, which leaves 额外 and "umbrella" whole, and also a text
// that is nothing but 嗯. join() uses the outcome only for its tests.
QString ShortDictationClauseJoiner::stripLeadingVocalHesitationForInspection(const QString& input)
{
    QString text = TextTrimming::trimmedWhitespacesAndNewlines(input);
    const auto dropSeparators = [](QString rest, const QString& separators) {
        while (!rest.isEmpty() && characterIn(firstCharacter(rest), separators))
            rest.remove(0, firstCharacter(rest).size());
        return rest;
    };
    bool again = true;
    while (again && !text.isEmpty()) {
        again = false;
        for (const char16_t* w : kLeadingChineseFillerPrefixes) {
            const QString entry = word(w);
            if (!text.startsWith(entry))
                continue;
            const QString rest = text.mid(entry.size());
            if (!rest.isEmpty() && characterIn(firstCharacter(rest), kChineseFillerSeparators)) {
                text = dropSeparators(rest, kChineseFillerSeparators);
                again = true;
                break;
            }
        }
        if (again)
            continue;
        // Lower case serves the comparison; the text itself keeps its case when it is cut.
        const QString lower = text.toLower();
        for (const char16_t* w : kLeadingEnglishFillerPrefixes) {
            const QString entry = word(w);
            if (!lower.startsWith(entry))
                continue;
            const QString rest = text.mid(entry.size());
            if (!rest.isEmpty() && characterIn(firstCharacter(rest), kEnglishFillerSeparators)) {
                text = dropSeparators(rest, kEnglishFillerSeparators);
                again = true;
                break;
            }
        }
    }
    return text;
}

// The single characters 但 and 那 make this test wide: a text starting with 那个问题 also counts as a
// continuation and gets no newline.
bool ShortDictationClauseJoiner::startsWithIntraParagraphContinuation(const QString& text)
{
    return startsWithAny(text, kIntraParagraphContinuationPrefixes)
        || startsWithAny(text.toLower(), kEnglishContinuationPrefixes);
}

bool ShortDictationClauseJoiner::startsWithEnumerationMarker(const QString& text)
{
    return startsWithAny(text, kCJKEnumerationPrefixes)
        || startsWithAny(text.toLower(), kEnglishEnumerationPrefixes);
}

bool ShortDictationClauseJoiner::startsWithTopicShiftMarker(const QString& text)
{
    return startsWithAny(text, kCJKTopicShiftPrefixes)
        || startsWithAny(text.toLower(), kEnglishTopicShiftPrefixes);
}

// The phrase must be the whole remark, apart from one particle and what follows a terminator. 就好啦。
// matches 就好, loses 啦 and ends at 。, whereas 就好像这样 fails because 像 is neither.
bool ShortDictationClauseJoiner::startsWithStandalonePostpositionalTail(const QString& text)
{
    for (const char16_t* w : kStandalonePostpositionalTailCompletions) {
        const QString entry = word(w);
        if (!text.startsWith(entry))
            continue;
        QString rest = text.mid(entry.size());
        if (!rest.isEmpty() && characterIn(firstCharacter(rest), kTailParticles))
            rest.remove(0, 1);
        if (rest.isEmpty() || characterIn(firstCharacter(rest), kTailTerminators))
            return true;
    }
    return false;
}

QString ShortDictationClauseJoiner::join(const std::vector<Segment>& input, bool smart)
{
    std::vector<Segment> segments;
    for (const Segment& s : input) {
        const QString text = TextTrimming::trimmedWhitespacesAndNewlines(s.text);
        if (!text.isEmpty())
            segments.push_back({ text, sanitizedSilence(s.leadingSilenceSeconds),
                sanitizedSilence(s.trailingSilenceSeconds) });
    }
    if (segments.empty())
        return {};
    QString result = segments.front().text;
    for (size_t i = 1; i < segments.size(); ++i) {
        const QString& text = segments[i].text;
        // The silence on both sides of the cut makes up the pause. The silence of a dropped empty
        // segment is not included.
        const double pause = segments[i - 1].trailingSilenceSeconds + segments[i].leadingSilenceSeconds;
        if (!smart) {
            result = appendInline(result, text);
            continue;
        }
        if (isSyntacticallyCompleteSentenceEnd(result)) {
            const QString inspected = stripLeadingVocalHesitationForInspection(text);
            // Tested before the markers, so a continuation word prevents a newline however long
            // the pause was.
            if (!inspected.isEmpty() && !startsWithIntraParagraphContinuation(inspected)) {
                const bool enumeration = startsWithEnumerationMarker(inspected);
                const bool topicShift = !enumeration && startsWithTopicShiftMarker(inspected);
                // A topic shift needs twice the pause of an enumeration. With 0.6 s before the cut
                // and 0.5 s after it, the sum of 1.1 s breaks the line before 第二， but not before
                // 另外，.
                if ((enumeration && pause >= 0.9) || (topicShift && pause >= 1.8)) {
                    // Appends the text with its hesitation still in place, not the inspected form.
                    result += QLatin1Char('\n') + text;
                    continue;
                }
            }
        }
        // Reached when no newline was chosen, and independent of the pause. 我们先测试，但是。 followed by
        // 时间不够 becomes 我们先测试，但是，时间不够, because the sentence plainly goes on. Likewise 这样。 and 就可以了。
        // become 这样，就可以了。
        if (result.endsWith(QStringLiteral("。"))) {
            const QString base = result.left(result.size() - 1);
            if (endsWithIsolatedTrailingCJKConjunction(base)
                || startsWithStandalonePostpositionalTail(text)) {
                result = base + QStringLiteral("，") + text;
                continue;
            }
        }
        result = appendInline(result, text);
    }
    return result;
}

} // namespace velmora
