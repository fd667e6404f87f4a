/*
 * Pins which rewrites of a dictation the strict gate lets through and which reason it gives for
 * the others. Tables of source, candidate, glossary and language hint go through
 * StrictCleanIntegrityGate::validate, and each row names its expected reason or none. A candidate
 * may change punctuation, spacing and some capitals and may leave out certain fillers and repeats,
 * but it may not add, reorder or lose other words. The larger table also hands in the
 * deterministic cleaner, so that its removals mark what a model may drop. The last test covers the
 * plainer word comparison, which makes no allowance for fillers.
 */
#include "VelmoraTrovik/llm/StrictCleanIntegrityGate.h"

#include "VelmoraTrovik/correction/ConservativeDisfluencyCleaner.h"

#include <gtest/gtest.h>

using namespace velmora;

using Reason = StrictCleanIntegrityGate::RejectionReason;

namespace {

struct Case {
    const char* what;
    QString source, candidate;
    QStringList glossary;
    std::optional<QString> hint;
    std::optional<Reason> reason; // none: accepted
};

void expectDecisions(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        // No cleaner is passed here, unlike in the word table further down, so these rows do not
        // depend on its rules.
        const auto decision = StrictCleanIntegrityGate::validate(c.source, c.candidate, c.glossary, c.hint);
        // The two expectations belong together: a decision is accepted exactly when it has no
        // reason.
        EXPECT_EQ(decision.accepted, !c.reason) << c.what;
        EXPECT_EQ(decision.reason, c.reason) << c.what;
    }
}

const std::optional<QString> zh = QStringLiteral("zh");
const std::optional<QString> en = QStringLiteral("en");

} // namespace

TEST(StrictCleanIntegrityGate, RejectsEachKindOfRewrite)
{
    // The reasons are specific. Losing "2.1" or a glossary name is missingProtectedAnchor and not
    // the general missingUniqueContent. A dropped question mark counts as missing content, but one
    // put in place of a full stop is changedClauseForce. The second 我去 does not directly follow
    // the first, so it is content and not a stutter. In the last row eight single characters stand
    // alone between the marks, which is the shortest refused run in these tables.
    expectDecisions({
        { "punctuation only", QStringLiteral("我们明天去"), QStringLiteral("。 \n"), {}, zh,
            Reason::emptyCandidate },
        { "added word", QStringLiteral("我们明天去"), QStringLiteral("我们明天去吧。"), {}, zh,
            Reason::addedOrReorderedContent },
        { "changed number", QStringLiteral("我们3点见"), QStringLiteral("我们4点见。"), {}, zh,
            Reason::addedOrReorderedContent },
        { "swapped", QStringLiteral("我们明天去"), QStringLiteral("我们天明去"), {}, zh,
            Reason::addedOrReorderedContent },
        { "lost version", QStringLiteral("version 2.1 uses GPT-4"), QStringLiteral("version uses GPT-4."), {},
            en, Reason::missingProtectedAnchor },
        { "lost glossary name", QStringLiteral("我和张三去"), QStringLiteral("我和张去。"),
            { QStringLiteral("张三") }, zh, Reason::missingProtectedAnchor },
        { "non-adjacent repeat", QStringLiteral("我去，你去，我去"), QStringLiteral("我去，你去"), {}, zh,
            Reason::missingUniqueContent },
        { "question made a statement", QStringLiteral("你去？"), QStringLiteral("你去。"), {}, zh,
            Reason::missingUniqueContent },
        { "dropped a clause", QStringLiteral("我们明天去公园然后吃饭吧"),
            QStringLiteral("我们明天去公园，然后吃饭。"), {}, zh, Reason::missingUniqueContent },
        { "statement made a question", QStringLiteral("你去。"), QStringLiteral("你去？"), {}, zh,
            Reason::changedClauseForce },
        { "split into characters", QStringLiteral("我喜欢苹果香蕉葡萄西瓜"),
            QStringLiteral("我喜欢：苹、果、香、蕉、葡、萄、西、瓜"), {}, zh,
            Reason::fragmentedCharacterEnumeration },
    });
}

TEST(StrictCleanIntegrityGate, AcceptsTheCleaningRights)
{
    // Several rows sit next to a refused one. A question mark may be added to 你去吗 because the
    // dictation had no end mark there, whereas replacing a full stop is refused. The eight
    // separated characters pass when the speaker's own text already has them separated. Without
    // that, seven in a row are still accepted, as the last two rows show: one has seven separators
    // but a first character that runs on, the other has only six separators.
    expectDecisions({
        { "punctuation and spacing", QStringLiteral("我们明天去公园然后吃饭"),
            QStringLiteral("我们明天去公园，然后吃饭。\n"), {}, zh, std::nullopt },
        { "stutter", QStringLiteral("我我我们明天去"), QStringLiteral("我们明天去"), {}, zh, std::nullopt },
        { "doubled possessive", QStringLiteral("我的我的书"), QStringLiteral("我的书。"), {}, zh,
            std::nullopt },
        { "first question mark", QStringLiteral("你去吗"), QStringLiteral("你去吗？"), {}, zh, std::nullopt },
        { "capitalised sentence start", QStringLiteral("so we go"), QStringLiteral("So we go."), {}, en,
            std::nullopt },
        { "glossary case", QStringLiteral("i use iphone daily"), QStringLiteral("i use iPhone daily."),
            { QStringLiteral("iPhone") }, en, std::nullopt },
        { "filler dropped at the start", QStringLiteral("嗯，我们明天去"), QStringLiteral("我们明天去。"), {},
            zh, std::nullopt },
        { "english filler dropped", QStringLiteral("um so we go"), QStringLiteral("so we go."), {}, en,
            std::nullopt },
        { "enumeration the speaker said", QStringLiteral("我喜欢：苹、果、香、蕉、葡、萄、西、瓜"),
            QStringLiteral("我喜欢：苹、果、香、蕉、葡、萄、西、瓜。"), {}, zh, std::nullopt },
        // Seven "、" but the first character runs on from "喜欢": a run of seven.
        { "run of seven", QStringLiteral("我喜欢苹果香蕉葡萄西瓜"),
            QStringLiteral("我喜欢苹、果、香、蕉、葡、萄、西、瓜"), {}, zh, std::nullopt },
        { "six separators", QStringLiteral("我喜欢苹果香蕉葡萄西"),
            QStringLiteral("我喜欢：苹、果、香、蕉、葡、萄、西"), {}, zh, std::nullopt },
    });
}

TEST(StrictCleanIntegrityGate, AmbiguousGlossaryAllowsNoSpellingChange)
{
    // The two terms differ only in case, so the glossary gives no single spelling for "foo". Even
    // a change to one of the listed forms is then refused, while "iphone" to "iPhone" passes above
    // because only one spelling is listed.
    const QStringList glossary { QStringLiteral("Foo"), QStringLiteral("FOO") };
    const auto decision = StrictCleanIntegrityGate::validate(
        QStringLiteral("use foo now"), QStringLiteral("use Foo now."), glossary, en);
    EXPECT_EQ(decision.reason, Reason::missingProtectedAnchor);
    // Leaving the dictated spelling alone is still accepted.
    EXPECT_TRUE(StrictCleanIntegrityGate::validate(
        QStringLiteral("use foo now"), QStringLiteral("use foo now."), glossary, en)
                    .accepted);
}

TEST(StrictCleanIntegrityGate, CountsAreFilledWhateverTheOutcome)
{
    const auto duplicate = StrictCleanIntegrityGate::validate(
        QStringLiteral("我们明天去，我们明天去。"), QStringLiteral("我们明天去。"), {}, zh);
    // The repeat may go because the second clause follows the first directly; the repeat with 你去
    // in between was refused above.
    EXPECT_TRUE(duplicate.accepted);
    EXPECT_EQ(duplicate.redundantUnitCount, 5); // the words of the repeated clause
    // Each of the five characters of 我们明天去 counts once per clause, which gives 10 for the source
    // and 5 for the candidate. The punctuation is not counted.
    EXPECT_EQ(duplicate.sourceLexicalCount, 10);
    EXPECT_EQ(duplicate.candidateLexicalCount, 5);

    const auto empty = StrictCleanIntegrityGate::validate(
        QStringLiteral("version 2.1 uses GPT-4"), QStringLiteral(" ,"), {}, en);
    EXPECT_EQ(empty.reason, Reason::emptyCandidate);
    // Letters and digits are counted one by one: 7 for "version", 2 for "2.1", 4 for "uses" and 4
    // for "GPT-4". The spaces, the point and the hyphen add nothing.
    EXPECT_EQ(empty.sourceLexicalCount, 17);
    EXPECT_EQ(empty.candidateLexicalCount, 0);
    EXPECT_EQ(empty.protectedAnchorCount, 2); // 2.1, GPT-4; plain words are the word check's
    // The text form spells out the enumerator. The evidence tests compare reasons as such strings,
    // so a changed spelling affects them as well.
    EXPECT_EQ(StrictCleanIntegrityGate::rawValue(Reason::fragmentedCharacterEnumeration),
        QStringLiteral("fragmentedCharacterEnumeration"));
}

namespace {

// The removals of the deterministic cleaner, handed in as the application does.
QString cleanerRemovals(const QString& text, const std::optional<QString>& hint, const QStringList& terms)
{
    // Returns the text that is left after cleaning, not a list of removed words. What was removed
    // shows only by comparing it with the input.
    return ConservativeDisfluencyCleaner::cleanWithReport(text, hint, terms).text;
}

} // namespace

TEST(StrictCleanIntegrityGate, WordsEqualTheDictationLessWhatTheCleanerWouldRemove)
{
    struct Row {
        const char* what;
        QString source, candidate;
        std::optional<QString> hint;
        std::optional<Reason> reason; // none: accepted
    };
    // The position of a word decides whether it may go. "so" may be dropped after "um" in the
    // first row, but not when it opens the clause alone or closes it. 那个 may go after 嗯, but not
    // before the noun 苹果. A permitted removal is not a duty: "Um, so we go." passes with its
    // filler kept. Dropping a filler does not excuse other changes either, so a question that
    // loses its "um" must still end in a question mark.
    const std::vector<Row> rows {
        { "fillers, a clause-opening so, case and a full stop",
            QStringLiteral("um so I think we should uh meet tomorrow"),
            QStringLiteral("I think we should meet tomorrow."), en, std::nullopt },
        { "a new sentence break", QStringLiteral("we shipped the fix yesterday the tests pass now"),
            QStringLiteral("We shipped the fix yesterday. The tests pass now."), en, std::nullopt },
        { "嗯 and a clause-opening 那个", QStringLiteral("嗯那个我们明天开会吧"),
            QStringLiteral("我们明天开会吧。"), zh, std::nullopt },
        { "嗯 before a mixed clause", QStringLiteral("嗯，这个 bug 我们明天 fix 一下"),
            QStringLiteral("这个 bug 我们明天 fix 一下。"), zh, std::nullopt },
        { "a leading filler", QStringLiteral("uh we can start now"), QStringLiteral("We can start now."), en,
            std::nullopt },
        { "a Chinese stutter", QStringLiteral("我我我们明天去公园"), QStringLiteral("我们明天去公园。"), zh,
            std::nullopt },
        { "punctuation only", QStringLiteral("let us meet at noon"), QStringLiteral("Let us meet at noon."), en,
            std::nullopt },
        { "a kept filler", QStringLiteral("um so we go"), QStringLiteral("Um, so we go."), en, std::nullopt },
        { "a doubled I", QStringLiteral("I I think we go"), QStringLiteral("I think we go."), en, std::nullopt },

        // The cleaner keeps these repeats, so the model must too.
        { "a repeated phrase", QStringLiteral("I think I think we should go now"),
            QStringLiteral("I think we should go now."), en, Reason::missingUniqueContent },
        { "had had", QStringLiteral("we had had enough"), QStringLiteral("We had enough."), en,
            Reason::missingUniqueContent },
        { "that that", QStringLiteral("I know that that is true"), QStringLiteral("I know that is true."), en,
            Reason::missingUniqueContent },
        { "谢谢", QStringLiteral("谢谢你"), QStringLiteral("谢你。"), zh, Reason::missingUniqueContent },
        { "妈妈", QStringLiteral("妈妈来了"), QStringLiteral("妈来了。"), zh, Reason::missingUniqueContent },
        { "看看", QStringLiteral("我们看看吧"), QStringLiteral("我们看吧。"), zh, Reason::missingUniqueContent },
        // A demonstrative before a noun is a word, not a filler.
        { "那个 before a noun", QStringLiteral("我要那个苹果"), QStringLiteral("我要苹果"), zh,
            Reason::missingUniqueContent },
        { "这个 before a noun", QStringLiteral("我要这个苹果"), QStringLiteral("我要苹果。"), zh,
            Reason::missingUniqueContent },
        { "so closing a clause", QStringLiteral("I think so"), QStringLiteral("I think."), en,
            Reason::missingUniqueContent },
        { "like inside a clause", QStringLiteral("I like it"), QStringLiteral("I it."), en,
            Reason::missingUniqueContent },
        { "a lone clause-opening so", QStringLiteral("so, we go"), QStringLiteral("We go."), en,
            Reason::missingUniqueContent },
        { "那个 split", QStringLiteral("那个苹果很甜"), QStringLiteral("个苹果很甜。"), zh,
            Reason::missingUniqueContent },
        { "a dropped sentence", QStringLiteral("we shipped the fix yesterday the tests pass now"),
            QStringLiteral("We shipped the fix yesterday."), en, Reason::missingUniqueContent },
        { "an answered question", QStringLiteral("what time is it"), QStringLiteral("It is three o'clock."), en,
            Reason::addedOrReorderedContent },
        { "a translation", QStringLiteral("我们明天开会"), QStringLiteral("We meet tomorrow."), zh,
            Reason::addedOrReorderedContent },
        { "Simplified to Traditional", QStringLiteral("我们明天开会吧"), QStringLiteral("我們明天開會吧。"), zh,
            Reason::addedOrReorderedContent },
        { "a greeting", QStringLiteral("we go"), QStringLiteral("Hi! We go."), en,
            Reason::addedOrReorderedContent },
        { "thinking", QStringLiteral("we go"), QStringLiteral("<think>they want it clean</think>We go."), en,
            Reason::addedOrReorderedContent },
        { "twenty copies", QStringLiteral("we go"), QStringLiteral("We go. ").repeated(20), en,
            Reason::addedOrReorderedContent },
        { "reordered", QStringLiteral("we go now"), QStringLiteral("Now we go."), en,
            Reason::addedOrReorderedContent },
        { "a changed word", QStringLiteral("we go now"), QStringLiteral("We went now."), en,
            Reason::addedOrReorderedContent },
        { "a question made a statement", QStringLiteral("um do you want to go?"),
            QStringLiteral("Do you want to go."), en, Reason::missingUniqueContent },
        { "a question kept without its filler", QStringLiteral("um do you want to go?"),
            QStringLiteral("Do you want to go?"), en, std::nullopt },
    };
    // Where a row both loses and gains words, the gain is what gets reported. "We went now." lacks
    // "go" and brings in "went", and its reason is addedOrReorderedContent. Repeating the whole
    // text also counts as adding.
    for (const Row& row : rows) {
        // The glossary is empty, so no verdict rests on a protected term. Because the real cleaner
        // is called for the rows, a change to its rules can change verdicts here even when the
        // gate itself is untouched.
        const auto decision
            = StrictCleanIntegrityGate::validate(row.source, row.candidate, {}, row.hint, {}, &cleanerRemovals);
        EXPECT_EQ(decision.accepted, !row.reason) << row.what;
        EXPECT_EQ(decision.reason, row.reason) << row.what;
    }
}

TEST(StrictCleanIntegrityGate, SameWordsIgnoresCaseAndPunctuationOnly)
{
    // The capital and the added comma and full stop make no difference to the words.
    EXPECT_TRUE(StrictCleanIntegrityGate::sameWords(
        QStringLiteral("so the meeting is at noon"), QStringLiteral("So, the meeting is at noon.")));
    EXPECT_TRUE(StrictCleanIntegrityGate::sameWords(QStringLiteral("我们明天去"), QStringLiteral("我们，明天去。")));
    // Dropping "um" makes the words differ here, although validate accepts a dropped filler. A
    // caller that gets true therefore knows that not even a filler was removed.
    EXPECT_FALSE(StrictCleanIntegrityGate::sameWords(
        QStringLiteral("um the meeting is at noon"), QStringLiteral("The meeting is at noon.")));
    // The point inside a number belongs to the word. "2.1" and "21" have the same digits but are
    // not the same word, so ignoring punctuation stops short of such points.
    EXPECT_FALSE(StrictCleanIntegrityGate::sameWords(QStringLiteral("version 2.1"), QStringLiteral("version 21")));
}
