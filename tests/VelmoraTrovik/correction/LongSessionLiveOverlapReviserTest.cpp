/*
 * Checks the removal of words that are repeated where two neighbouring segments of a live
 * transcript join. The reviser compares the end of the previous text with the start of the
 * incoming one, and cuts a repeat from the incoming text when it is exact and clear enough. Two
 * tables hold the cases, and one helper runs them and checks the edit as well as the text. In the
 * comments and names here, a pad is a punctuation mark or space around or between the compared
 * words. Further tests cover the glossary order and the JSON form of an edit.
 */
#include "VelmoraTrovik/correction/LongSessionLiveOverlapReviser.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <optional>

namespace velmora {
namespace {

using Reviser = LongSessionLiveOverlapReviser;

// 24 distinct Han characters, so that only the intended length matches.
const QString kHan24 = u"一二三四五六七八九十甲乙丙丁戊己庚辛壬癸子丑寅卯"_qs;
// Must follow kHan24, because constants in a file are initialised in the order of their
// definition. These characters take one UTF-16 unit each, so 23 units are 23 characters.
const QString kHan23 = kHan24.left(23);

// Rows fill the fields by position, so a row that sets the last field must also give the terms, if
// only as {}. Rows that expect no change can stop after the third text.
struct OverlapCase {
    const char* name;
    QString previous;
    QString incoming;
    // The removed prefix; none when the text must stay as it is.
    std::optional<QString> removed;
    // The repeated words without the pads around them, in the spelling of the incoming text. Left
    // empty in rows where nothing is removed.
    QString matched = {};
    QStringList terms = {};
    // The text after the removed prefix, when it is not simply the rest of the incoming text.
    std::optional<QString> revised = {};
};

// Taking the array by reference keeps its size, which the loop needs and a pointer would lose.
template <size_t N> void expectRevisions(const OverlapCase (&cases)[N])
{
    for (const OverlapCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Reviser::Result result
            = Reviser::revise(c.previous, c.incoming, Reviser::GlossarySnapshot(c.terms));
        if (!c.removed) {
            EXPECT_FALSE(result.changed());
            // A refusal must hand back the incoming text untouched, pads and letter case included.
            EXPECT_EQ(result.revisedText, c.incoming);
            continue;
        }
        // A failure leaves the helper before the edit is read, so the later rows of that table do
        // not run.
        ASSERT_TRUE(result.changed());
        const Reviser::Edit& edit = *result.edit;
        EXPECT_EQ(edit.removedText, *c.removed);
        // Removed and matched text differ by the pads: 今天，，天气很好， is removed, but the match is
        // 今天天气很好. Words are joined by one space, so "alpha, bravo" is matched as "alpha bravo".
        EXPECT_EQ(edit.matchedLexicalText, c.matched);
        // The cut starts at the beginning even when pads come before the repeat, since those pads
        // are removed with it.
        EXPECT_EQ(edit.incomingUTF16Location, 0);
        // The length is in UTF-16 units. The four characters beyond the basic plane take two each,
        // so with the comma that edit has length 9.
        EXPECT_EQ(edit.incomingUTF16Length, c.removed->size());
        EXPECT_EQ(edit.policyID, u"live-adjacent-overlap-v1"_qs);
        // Usually the rest of the incoming text. Rows give their own text where the next word also
        // takes over a capital letter, a change that the removed prefix does not show.
        EXPECT_EQ(result.revisedText, c.revised.value_or(c.incoming.mid(c.removed->size())));
    }
}

TEST(LiveOverlapReviser, RemovesOnlyExactUnambiguousRepeats)
{
    // Ends in a six-character clause set apart by a comma, and is reused by the rows that vary
    // just the incoming text or the terms.
    const QString previous = u"我们说到，今天天气很好"_qs;
    // Most rows come in pairs on either side of a limit, changing one thing. With 甲乙甲乙 on both
    // sides, both 甲乙 and the whole would match, so neither is cut. For the eight pads, three
    // commas with their spaces make six, and two single spaces complete them. A fourth comma makes
    // nine, and the text stays. The long glossary term reaches past the repeat, so cutting 今天天气很好
    // would leave just its tail 我们.
    const OverlapCase cases[] = {
        { "a repeated clause and the pad after it go", previous, u"今天天气很好，我们出去走走"_qs,
            u"今天天气很好，"_qs, u"今天天气很好"_qs },
        // Caps.
        { "23 CJK characters are below the cap", u"前文，"_qs + kHan23, kHan23 + u"，后续内容"_qs,
            kHan23 + u"，"_qs, kHan23 },
        { "24 CJK characters reach the cap", u"前文，"_qs + kHan24, kHan24 + u"，后续内容"_qs, std::nullopt },
        { "7 words are below the cap", u"so alpha bravo charlie delta echo foxtrot golf"_qs,
            u"alpha bravo charlie delta echo foxtrot golf hotel india"_qs,
            u"alpha bravo charlie delta echo foxtrot golf "_qs,
            u"alpha bravo charlie delta echo foxtrot golf"_qs },
        { "8 words reach the cap", u"so alpha bravo charlie delta echo foxtrot golf hotel"_qs,
            u"alpha bravo charlie delta echo foxtrot golf hotel india juliet"_qs, std::nullopt },
        // Ambiguity and repetition.
        { "two lengths both match", u"前文，甲乙甲乙"_qs, u"甲乙甲乙，后面的话"_qs, std::nullopt },
        { "one repeated character is too little", u"说到，好"_qs, u"好，我们走"_qs, std::nullopt },
        { "a periodic overlap may be meant", u"说到，哈哈"_qs, u"哈哈，真好笑"_qs, std::nullopt },
        { "the overlap repeats right after itself", previous, u"今天天气很好今天天气很好，我们出去"_qs,
            std::nullopt },
        { "nothing would follow the overlap", previous, u"今天天气很好"_qs, std::nullopt },
        { "the previous segment ends in a question mark", u"我们说到，今天天气很好？"_qs,
            u"今天天气很好，我们出去走走"_qs, std::nullopt },
        // Quotes, numbers, acronyms.
        { "a quote in the incoming text", previous, u"今天天气很好，我们出去「走走」"_qs, std::nullopt },
        { "a quote in the previous text", u"he said 'so', main gateway"_qs, u"main gateway for all"_qs,
            std::nullopt },
        { "numbers never match", u"我们说到，2024年的计划"_qs, u"2024年的计划，很重要"_qs, std::nullopt },
        { "an acronym may be said twice", u"so we use the API gateway"_qs, u"API gateway for everything"_qs,
            std::nullopt },
        { "plain words are removed", u"so we use the main gateway"_qs, u"main gateway for everything"_qs,
            u"main gateway "_qs, u"main gateway"_qs },
        // Padding limits.
        { "3 pads before the overlap", previous, u"，，，今天天气很好，我们出去走走"_qs,
            u"，，，今天天气很好，"_qs, u"今天天气很好"_qs },
        { "4 pads before the overlap", previous, u"，，，，今天天气很好，我们出去走走"_qs, std::nullopt },
        { "2 pads between repeated tokens", previous, u"今天，，天气很好，我们出去走走"_qs,
            u"今天，，天气很好，"_qs, u"今天天气很好"_qs },
        { "3 pads between repeated tokens", previous, u"今天，，，天气很好，我们出去走走"_qs, std::nullopt },
        { "3 pads end the previous text", u"我们说到，今天天气很好。。。"_qs,
            u"今天天气很好，我们出去走走"_qs, u"今天天气很好，"_qs, u"今天天气很好"_qs },
        { "4 pads end the previous text", u"我们说到，今天天气很好。。。。"_qs,
            u"今天天气很好，我们出去走走"_qs, std::nullopt },
        { "8 pads in all", u"so alpha bravo charlie delta echo foxtrot"_qs,
            u"alpha, bravo, charlie, delta echo foxtrot hotel"_qs,
            u"alpha, bravo, charlie, delta echo foxtrot "_qs, u"alpha bravo charlie delta echo foxtrot"_qs },
        { "9 pads in all", u"so alpha bravo charlie delta echo foxtrot"_qs,
            u"alpha, bravo, charlie, delta, echo foxtrot hotel"_qs, std::nullopt },
        { "4 pads after the overlap", previous, u"今天天气很好，，，，我们出去走走"_qs, std::nullopt },
        // Short CJK overlaps need a pad on both sides.
        { "two characters set apart on both sides", u"前面说过，北京"_qs, u"北京，欢迎你来"_qs, u"北京，"_qs,
            u"北京"_qs },
        { "two characters that begin the previous text", u"北京"_qs, u"北京，欢迎你来"_qs, u"北京，"_qs,
            u"北京"_qs },
        { "two characters running on in the incoming text", u"前面说过，北京"_qs, u"北京欢迎你来"_qs,
            std::nullopt },
        { "two characters running on in the previous text", u"前面说过北京"_qs, u"北京，欢迎你来"_qs,
            std::nullopt },
        // Glossary terms.
        { "a longer term that begins the incoming text", previous, u"今天天气很好我们出去走走"_qs,
            std::nullopt, {}, { u" 今天天气很好我们 "_qs } },
        { "a term ending in a barrier is no whole term", previous, u"今天天气很好，我们出去走走"_qs,
            u"今天天气很好，"_qs, u"今天天气很好"_qs, { u"今天天气很好我们！"_qs } },
        // Characters beyond the basic plane.
        { "astral CJK characters", u"说到，𠀀𠀁𠀂𠀃"_qs, u"𠀀𠀁𠀂𠀃，后来"_qs, u"𠀀𠀁𠀂𠀃，"_qs,
            u"𠀀𠀁𠀂𠀃"_qs },
        { "empty previous text", QString(), u"今天天气很好，我们"_qs, std::nullopt },
    };
    expectRevisions(cases);
}

// The doubles real recordings left at live joins: a sentence's capital
// letter, and a word with an apostrophe anywhere in either text.
TEST(LiveOverlapReviser, RepeatsThatDifferInLetterCaseOrHoldAnApostropheInAWordAreRemoved)
{
    // Letter case is ignored when comparing, but a single word then is not enough: "Home" and
    // "home" stay. The next word gets a capital when the previous text ended in a full stop and
    // the removed repeat began with a capital: "Inside the case, the wires" becomes "The wires".
    // Without either condition it keeps its letters. An apostrophe within a word belongs to it, so
    // "planets" and "planet's" differ, whereas one at the edge of a word counts as a quote and
    // blocks the removal.
    const OverlapCase cases[] = {
        { "a capital letter begins the repeat", u"we found it inside the case."_qs,
            u"Inside the case, the wires were loose"_qs, u"Inside the case, "_qs, u"Inside the case"_qs, {},
            u"The wires were loose"_qs },
        // The capital of a sentence that the previous text's full stop began.
        { "a full stop and a space end the previous text", u"the birds built a nest inside the case. "_qs,
            u"Inside the case. the tuna found acorns"_qs, u"Inside the case. "_qs, u"Inside the case"_qs, {},
            u"The tuna found acorns"_qs },
        { "the previous text runs on", u"we found it inside the case"_qs,
            u"Inside the case, the wires were loose"_qs, u"Inside the case, "_qs, u"Inside the case"_qs },
        { "the previous text ends in a comma", u"we found it inside the case,"_qs,
            u"Inside the case, the wires were loose"_qs, u"Inside the case, "_qs, u"Inside the case"_qs },
        { "the removed repeat begins in lower case", u"we found it inside the case."_qs,
            u"inside the case, the wires were loose"_qs, u"inside the case, "_qs, u"inside the case"_qs },
        { "a number follows the repeat", u"we counted the boxes."_qs, u"The boxes, 12 in all"_qs,
            u"The boxes, "_qs, u"The boxes"_qs },
        { "a word after a CJK repeat keeps its letters", u"我们说到，今天天气很好。"_qs,
            u"今天天气很好，then we left"_qs, u"今天天气很好，"_qs, u"今天天气很好"_qs },
        { "the previous text has the capital", u"and then the Next morning"_qs,
            u"next morning we left early"_qs, u"next morning "_qs, u"next morning"_qs },
        { "an apostrophe in a word of the previous text", u"the planet's core and its molecules."_qs,
            u"its molecules. They move slowly"_qs, u"its molecules. "_qs, u"its molecules"_qs },
        { "an apostrophe inside the repeat", u"so I'm going home"_qs, u"I'm going home now"_qs,
            u"I'm going home "_qs, u"I'm going home"_qs },
        { "a typographic apostrophe against a plain one", u"so I\u2019m going home"_qs,
            u"I'm going home now"_qs, u"I'm going home "_qs, u"I'm going home"_qs },
        { "the same letters without the apostrophe are another word", u"all the planets move"_qs,
            u"planet's move slowly"_qs, std::nullopt },
        // What stays.
        { "a single word differing in case", u"and we went Home"_qs, u"home was far"_qs, std::nullopt },
        { "a single word with an apostrophe", u"and so I'm"_qs, u"I'm here"_qs, std::nullopt },
        { "an apostrophe ending a word is a quote", u"the students' books were there"_qs,
            u"books were there and more"_qs, std::nullopt },
        { "a quotation in single quotes", u"she said 'main gateway"_qs, u"main gateway' for all"_qs,
            std::nullopt },
        { "a quotation in double quotes", u"the sign read \"main gateway\""_qs,
            u"Main gateway for all"_qs, std::nullopt },
        { "an acronym in the previous text only", u"so we use the API gateway"_qs,
            u"api gateway for everything"_qs, std::nullopt },
        { "a repeat that differs in case right after itself", u"so the next morning"_qs,
            u"Next morning next morning we left"_qs, std::nullopt },
        { "two lengths that match in any case", u"we go far Go far"_qs, u"Go far go far away"_qs,
            std::nullopt },
    };
    expectRevisions(cases);
}

TEST(LiveOverlapReviser, GlossarySnapshotIsTrimmedUniqueAndOrdered)
{
    // The spaces around 北京 go, which makes it a duplicate, and the two blank terms vanish. The
    // order is by code point: 𠀀 comes after U+FFFD, although its first UTF-16 unit is smaller.
    EXPECT_EQ(Reviser::GlossarySnapshot({ u" 北京 "_qs, u""_qs, u"\n"_qs, u"Beta"_qs, u"北京"_qs, u"Alpha"_qs,
                                            u"𠀀"_qs, u"\uFFFD"_qs })
                  .terms,
        QStringList({ u"Alpha"_qs, u"Beta"_qs, u"北京"_qs, u"\uFFFD"_qs, u"𠀀"_qs }));
}

TEST(LiveOverlapReviser, EditRoundTripsThroughJsonWithEveryKeyRequired)
{
    // A real result is used and not an edit filled in by hand, so the test covers what the reviser
    // in fact produces.
    const Reviser::Result result = Reviser::revise(
        u"我们说到，今天天气很好"_qs, u"今天天气很好，我们出去"_qs, Reviser::GlossarySnapshot());
    ASSERT_TRUE(result.edit);
    const QJsonObject json = result.edit->toJson();
    // The reason is stored as text, so this spelling is part of the saved format.
    EXPECT_EQ(json.value(u"reason"_qs).toString(), u"exactAdjacentAudioOverlap"_qs);
    // Six characters of the repeat and the comma after it.
    EXPECT_EQ(json.value(u"incomingUTF16Length"_qs).toInteger(), 7);
    EXPECT_EQ(Reviser::Edit::fromJson(json), result.edit);

    // The keys come from the object itself, so a key added to the JSON later is tested as required
    // without a change here.
    for (const QString& key : json.keys()) {
        // A new copy for each key, so that exactly one is missing at a time.
        QJsonObject missing = json;
        missing.remove(key);
        EXPECT_EQ(Reviser::Edit::fromJson(missing), std::nullopt) << key.toStdString();
    }
    QJsonObject unknownReason = json;
    // The key is present and a string, but its value names no known reason, which must refuse the
    // edit as a missing key does.
    unknownReason.insert(u"reason"_qs, u"guess"_qs);
    EXPECT_EQ(Reviser::Edit::fromJson(unknownReason), std::nullopt);
}

} // namespace
} // namespace velmora
