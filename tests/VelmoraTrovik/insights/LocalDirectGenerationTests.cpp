/*
 * Follows a model's insight answer from the prompt to the finished card. A window of speech is cut
 * into numbered units and sent with background and published cards; the JSON that comes back has
 * its unit ids replaced by window text, is parsed into points and revisions, and is then checked
 * against the window and the cards. The tests keep to that order, in a personal and a meeting form
 * that treat repeats, empty details and history differently. A bad entry may simply be dropped,
 * but an answer left with nothing usable fails as malformed, which is kept apart from a plain
 * report of nothing new.
 */
#include "InsightTestSupport.h"

#include "VelmoraTrovik/sessions/insights/InsightLocalDirectGeneration.h"

#include "VelmoraTrovik/sessions/insights/InsightRollingRevisions.h"
#include "VelmoraTrovik/sessions/store/InsightSourceEvidence.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "support/FakeClock.h"

#include <QJsonArray>

#include <vector>

namespace velmora {
namespace {

using namespace LongSessionInsightService;
using Kind = LongSessionInsightKind;
using Policy = LongSessionInsightEvidencePolicy;

// Three sentences, so three units: S000001 to S000003.
const QString kWindow
    = u"我们决定下周三发布 2.4 版本。小王负责压测报告，周五之前发到群里。后端 API 的 rate limit 要调到 1200 次。"_qs;

bool isMalformed(const std::expected<RollingGeneration, StructureError>& result)
{
    // True for this one error kind only: a success, or a failure for another reason, gives false.
    // The value test has to come first, since error() may be read only when the result holds no
    // value.
    return !result && result.error().kind == StructureError::Kind::malformedResponse;
}

// The default policy gives a card that a revision may touch. Tests that need a user's card use
// userAuthoredRecordV1 instead.
LongSessionInsightItem localItem(qint64 seq, const QString& point, const QString& detail,
    const QString& quote, qint64 start, Policy policy = Policy::localDirectV10)
{
    return test::quotedItem(seq, point, detail, quote, start, policy);
}

// Card 12 of an earlier window, backed by two passages.
LongSessionInsightItem cardTwelve()
{
    LongSessionInsightItem item
        = localItem(12, u"发布时间待定"_qs, u"等审核结果"_qs, u"发布时间还要看审核。"_qs, 0);
    // The order matters: the prompt numbers these passages from 1, so the first is H12_1 and the
    // second H12_2, and the revision tests look them up by that order.
    item.sourceAnchors = QList<LongSessionInsightSourceAnchor> { { 0, 10, u"发布时间还要看审核。"_qs },
        { 10, 17, u"审核预计周三出。"_qs } };
    item.sourceAnchors->last().endChar = 18;
    return item;
}

// Personal form, chosen by the last false. New cards number from 20 and window positions are
// shifted by 500, so a quote at the very start of the window is expected at 500 and not at 0.
// boundary tells whether the window opens at the start of a sentence.
std::expected<RollingGeneration, StructureError> personal(const QString& answer,
    const QList<LongSessionInsightItem>& revisable = {}, const QList<LongSessionInsightItem>& existing = {},
    bool boundary = true)
{
    return validatedLocalDirectRollingGeneration(
        answer, kWindow, revisable, 20, 500, existing, boundary, test::insightTestDate(), false);
}

// Meeting form, with the same 20 and 500 as personal(). It passes no existing cards, and card 12
// is open to revision unless a test gives another list.
std::expected<RollingGeneration, StructureError> meeting(
    const QString& answer, const QList<LongSessionInsightItem>& revisable = { cardTwelve() })
{
    return validatedLocalDirectRollingGeneration(
        answer, kWindow, revisable, 20, 500, {}, true, test::insightTestDate(), true);
}

// The entries must be finished JSON objects with commas between them. Nothing here escapes or
// checks them, so a quotation mark inside a value is the caller's to escape.
QString items(const QString& entries)
{
    return u"{\"items\":["_qs + entries + u"]}"_qs;
}

TEST(LocalDirectUnits, UnitsTileTheWindowWithinTheirLabelBudget)
{
    // 2,000 characters of two-character sentences: at most 74 units, each
    // but the last at least ceil(2000 / 74) = 28 characters long.
    const QString window = QString(u"好。"_qs).repeated(1000);
    const QList<LongSessionSourceUnit> units = localDirectSourceUnits(window);
    ASSERT_FALSE(units.isEmpty());
    EXPECT_LE(units.size(), 74);
    // Each unit has to start where the one before it ended. Together with the last check, that the
    // final end is 2000, this proves that there is no gap, no overlap and no lost text.
    qint64 expectedStart = 0;
    for (qsizetype i = 0; i < units.size(); ++i) {
        SCOPED_TRACE(i);
        // Ids count from 1 and are padded to six digits, so index 0 gives S000001.
        EXPECT_EQ(units[i].id, QStringLiteral("S%1").arg(i + 1, 6, 10, QLatin1Char('0')));
        // The hash is that of the whole window and not of the unit's own text, which ties each
        // unit to the exact window it was cut from.
        EXPECT_EQ(units[i].sourceRevisionSHA256, LongSessionStableSHA256::hexDigest(window));
        EXPECT_EQ(units[i].startChar, expectedStart);
        if (i + 1 < units.size()) {
            EXPECT_GE(units[i].endChar - units[i].startChar, 28);
        }
        expectedStart = units[i].endChar;
    }
    EXPECT_EQ(expectedStart, 2000);

    // A window this long stays one unit however many sentences it holds. 2730 is 910 sentences of
    // three characters with nothing over; 2731 adds one character with no full stop after it, and
    // the unit must still reach to that last character.
    for (qsizetype length : { 2730, 2731 }) {
        const QString whole = QString(u"一句。"_qs).repeated(length / 3) + QString(length % 3, QChar(u'尾'));
        const QList<LongSessionSourceUnit> one = localDirectSourceUnits(whole);
        ASSERT_EQ(one.size(), 1) << length;
        EXPECT_EQ(one[0].id, u"S000001"_qs);
        EXPECT_EQ(one[0].endChar, length);
        EXPECT_EQ(one[0].text, whole);
    }

    // A blank window gives no units, yet the prompt still carries its section header, with nothing
    // under it.
    EXPECT_TRUE(localDirectSourceUnits(u" \n "_qs).isEmpty());
    EXPECT_EQ(localDirectRollingPromptTranscript(u" \n "_qs, std::nullopt, {}, std::nullopt),
        u"[NEW_TRANSCRIPT]\n"_qs);
}

TEST(LocalDirectInput, PersonalFormMarksRevisableCardsAndDropsWhatDoesNotFit)
{
    // Each unit stands on its own line behind its id. An answer may cite these ids instead of
    // copying the words.
    const QString transcript = u"[NEW_TRANSCRIPT]\n[S000001]我们决定下周三发布 2.4 "
                               u"版本。\n[S000002]小王负责压测报告，周五之前发到群里。"
                               u"\n[S000003]后端 API 的 rate limit 要调到 1200 次。"_qs;
    // Card 2 has no detail and card 3 has one, so the expected text shows both shapes: a title
    // alone, and a title and detail joined by a dash. Only card 3 is put in the revisable list, so
    // only card 3 gets the REVISABLE mark.
    const QList<LongSessionInsightItem> published { localItem(
                                                        2, u"先做压测"_qs, QString(), u"先做压测。"_qs, 0),
        localItem(3, u"发布定在周三"_qs, u"审核通过后"_qs, u"发布定在周三。"_qs, 6) };
    const QList<LongSessionInsightItem> revisable { published[1] };
    EXPECT_EQ(localDirectRollingPromptTranscript(kWindow, u"早先的话。"_qs, revisable, published),
        u"[BACKGROUND_ONLY]\n早先的话。\n\n[PUBLISHED_CONTEXT_ONLY]\n#2 先做压测\n#3 REVISABLE 发布定在周三——审核通过后\n\n"_qs
            + transcript);
    // Without a published list the revisable cards are the context.
    EXPECT_EQ(localDirectRollingPromptTranscript(kWindow, std::nullopt, revisable, std::nullopt),
        u"[PUBLISHED_CONTEXT_ONLY]\n#3 REVISABLE 发布定在周三——审核通过后\n\n"_qs + transcript);
    // A background that leaves no room for the published context keeps its place.
    const QString background(3000 - Graphemes::count(transcript) - 2 - 18, QChar(u'旧'));
    // The background is sized to fill the input to exactly 3000 characters: its header line takes
    // 18 and the blank line after it 2, and both are taken off along with the transcript. Not one
    // character is left for the published cards, so they are the part that goes.
    EXPECT_EQ(localDirectRollingPromptTranscript(kWindow, background, revisable, published),
        u"[BACKGROUND_ONLY]\n"_qs + background + u"\n\n"_qs + transcript);
}

TEST(LocalDirectInput, MeetingFormOffersRelatedCardsWithTheirEvidenceBeforeTheBackground)
{
    const LongSessionInsightItem related
        = localItem(5, u"压测报告周五交"_qs, u"小王负责"_qs, u"压测报告周五交。"_qs, 0);
    const LongSessionInsightItem unrelated
        = localItem(9, u"团建改到月底"_qs, QString(), u"团建改到月底。"_qs, 20);
    // This title shares 压测报告 with the window, so relatedness alone would let the card in. It also
    // has no quote that could be shown as evidence.
    LongSessionInsightItem userAuthored
        = localItem(11, u"压测报告"_qs, QString(), QString(), 0, Policy::userAuthoredRecordV1);
    userAuthored.sourceQuote.reset();
    userAuthored.endChar = 0;

    // The cards go in as 9, 5, 11, 12 and are expected back as 5, 12, so the outcome has to come
    // from the ranking and not from the order of the input.
    const LocalMeetingRollingContext context = localMeetingRollingContext(
        kWindow, QString(2800, QChar(u'旧')), { unrelated, related, userAuthored, cardTwelve() });
    // Card 5 shares most with the window ("小王", "压测", "周五", …), card 12
    // only "发布"; card 9 shares nothing and is passed over once another was
    // taken; the user's card is never offered.
    ASSERT_EQ(context.relatedItems.size(), 2);
    EXPECT_EQ(context.relatedItems[0].seq, 5);
    EXPECT_EQ(context.relatedItems[1].seq, 12);
    // A passage label is H, the card number, an underscore and the place in the card: H12_2 is the
    // second passage of card 12. A meeting revision has to cite these labels in historySourceIDs.
    EXPECT_TRUE(
        context.transcript.startsWith(u"[RELATED_ITEMS]\n#5 REVISABLE type=discussion\nTITLE: "
                                      u"压测报告周五交\nDETAIL: 小王负责\n[H5_1]压测报告周五交。\n\n"
                                      u"#12 REVISABLE type=discussion\nTITLE: 发布时间待定\nDETAIL: "
                                      u"等审核结果\n[H12_1]发布时间还要看审核。\n[H12_2]审核预计周三出。"
                                      u"\n\n[NEW_TRANSCRIPT]\n"_qs));
    // The background no longer fits beside the related cards; alone it would.
    EXPECT_FALSE(context.transcript.contains(u"[BACKGROUND_ONLY]"_qs));
    // The labelled transcript is 112 characters long, so 2800 of background with 20 for its header
    // and blank line make 2932, which is within the 3000 of the personal test. The 68 left over
    // are too few for the two related cards.
    EXPECT_TRUE(localMeetingRollingContext(kWindow, QString(2800, QChar(u'旧')), {})
                    .transcript.startsWith(u"[BACKGROUND_ONLY]\n"_qs));

    // Nothing shares a term: only the newest card that fits is offered.
    const LongSessionInsightItem lunch
        = localItem(7, u"午饭订在食堂"_qs, QString(), u"午饭订在食堂。"_qs, 40);
    // Card 10 is newer, but its three long passages do not fit the input.
    const QString longQuote = QString(1199, QChar(u'原')) + u"。"_qs;
    LongSessionInsightItem tooLong = localItem(10, u"很长的卡"_qs, QString(), longQuote, 60);
    tooLong.sourceAnchors = QList<LongSessionInsightSourceAnchor> { { 60, 1260, longQuote },
        { 1300, 2500, longQuote }, { 2600, 3800, longQuote } };
    const LocalMeetingRollingContext newest
        = localMeetingRollingContext(kWindow, std::nullopt, { lunch, tooLong, unrelated });
    // Newest goes by seq and not by place: card 9 is taken before card 7, although card 7 starts
    // later, at 40 against 20. Card 10 would need 3600 characters for its quotes alone.
    ASSERT_EQ(newest.relatedItems.size(), 1);
    EXPECT_EQ(newest.relatedItems[0].seq, 9);

    // At most eight cards, even when more are related.
    QList<LongSessionInsightItem> many;
    for (qint64 seq = 1; seq <= 10; ++seq)
        many.append(
            localItem(seq, QStringLiteral("压测报告%1").arg(seq), QString(), u"压测报告周五交。"_qs, 0));
    // All ten cards share 压测报告 with the window and are short, so it is the cap that stops at eight
    // and not a lack of room.
    EXPECT_EQ(localMeetingRollingContext(kWindow, std::nullopt, many).relatedItems.size(), 8);
}

TEST(LocalDirectAnswer, UnitReferencesBecomeTheWindowsTextOrRefuseTheAnswer)
{
    // Two units are named, so the source becomes the window's text from the start of S000001 to
    // the end of S000002. The exchange is made in the JSON text itself, before it is parsed into
    // points.
    const auto resolved = localDirectOutputWithSourceReferences(
        items(
            u"{\"op\":\"add\",\"title\":\"周三发布（S000001）\",\"sourceStartID\":\"S000001\",\"sourceEndID\":\"S000002\"}"_qs),
        GraphemeIndex(kWindow));
    ASSERT_TRUE(resolved.has_value());
    const QList<QJsonObject> objects = localDirectJSONObjects(*resolved);
    ASSERT_EQ(objects.size(), 1);
    const QJsonObject entry = objects[0].value(u"items").toArray().at(0).toObject();
    EXPECT_EQ(entry.value(u"source").toString(),
        u"我们决定下周三发布 2.4 版本。小王负责压测报告，周五之前发到群里。"_qs);
    // A copied source id that the window does not hold is cleaned away.
    EXPECT_EQ(entry.value(u"title").toString(), u"周三发布"_qs);

    // The unit is 2801 characters long and its id is known, so the third case below can fail only
    // on the length of the passage, which may not go over 1200.
    const QString longWindow = QString(2800, QChar(u'长')) + u"。"_qs; // one unit
    struct Case {
        const char* name;
        QString start;
        QString end;
        QString window;
    };
    const std::vector<Case> refused {
        { "end before start", u"S000002"_qs, u"S000001"_qs, kWindow },
        { "an unknown unit", u"S000001"_qs, u"S000009"_qs, kWindow },
        { "over 1200 characters", u"S000001"_qs, u"S000001"_qs, longWindow },
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const QString answer
            = items(QStringLiteral("{\"title\":\"t\",\"sourceStartID\":\"%1\",\"sourceEndID\":\"%2\"}")
                        .arg(c.start, c.end));
        // One bad reference refuses the whole answer. The full validation has to report the same
        // answer as malformed and not as one with nothing new.
        EXPECT_FALSE(localDirectOutputWithSourceReferences(answer, GraphemeIndex(c.window)).has_value());
        EXPECT_TRUE(isMalformed(validatedLocalDirectRollingGeneration(
            answer, c.window, {}, 1, 0, {}, true, test::insightTestDate(), false)));
    }
    // A fenced answer is no JSON document: its references stay unresolved.
    const QString fenced
        = u"```json\n"_qs + items(u"{\"title\":\"t\",\"sourceStartID\":\"S000009\"}"_qs) + u"\n```"_qs;
    // S000009 is unknown and would refuse a plain JSON answer, as above. Inside a code fence the
    // text comes back unchanged instead.
    EXPECT_EQ(localDirectOutputWithSourceReferences(fenced, GraphemeIndex(kWindow)), fenced);
}

TEST(LocalDirectAnswer, TheJsonReaderFindsObjectsInWholeTextsLinesAndBraces)
{
    // The whole text parses, so the objects are taken from the top of its array, and the number
    // and the string beside them are skipped.
    EXPECT_EQ(localDirectJSONObjects(u" [1, {\"a\":1}, \"x\", {\"b\":2}] "_qs).size(), 2);
    // The whole does not parse here, so each line is tried by itself, and a broken line costs only
    // that line.
    EXPECT_EQ(localDirectJSONObjects(u"说明文字\n {\"a\":1} \n{broken}\n{\"b\":2}"_qs).size(), 2);
    // With prose on the same line only matching braces are left to go by. Braces inside a string
    // do not count, even after an escaped quote; the inner object stays part of its parent; the
    // stray closing brace is passed over and the object that never closes is dropped. That leaves
    // two.
    const QList<QJsonObject> braces = localDirectJSONObjects(
        u"好的：{\"t\":\"a}b\\\"{\",\"n\":{\"m\":1}} } 然后 {\"u\":2} 还有 {\"open\":"_qs);
    ASSERT_EQ(braces.size(), 2);
    EXPECT_EQ(braces[0].value(u"t").toString(), u"a}b\"{"_qs);
    EXPECT_EQ(braces[1].value(u"u").toInt(), 2);
    EXPECT_TRUE(localDirectJSONObjects(u"没有对象"_qs).isEmpty());

    // Fractions are cut towards zero, so 7.9 gives 7 and -2.5 gives -2. Text counts if, once
    // trimmed, it is a whole number with an optional sign. 1e300 has to give nothing, since C++
    // does not define the conversion of a double that is out of range for qint64.
    const std::vector<std::pair<QJsonValue, std::optional<qint64>>> ints {
        { QJsonValue(7), 7 },
        { QJsonValue(7.9), 7 },
        { QJsonValue(-2.5), -2 },
        { QJsonValue(u"7"_qs), 7 },
        { QJsonValue(u" 7 "_qs), 7 },
        { QJsonValue(u"+7"_qs), 7 },
        { QJsonValue(u"-3"_qs), -3 },
        { QJsonValue(u"7a"_qs), std::nullopt },
        { QJsonValue(u"seven"_qs), std::nullopt },
        { QJsonValue(true), std::nullopt },
        { QJsonValue(), std::nullopt },
        { QJsonValue(1e300), std::nullopt },
    };
    for (const auto& [value, expected] : ints)
        EXPECT_EQ(localDirectJSONInt(value), expected);

    const QJsonObject object { { u"title"_qs, u"  "_qs }, { u"point"_qs, u" 要点 "_qs }, { u"n"_qs, 3 } };
    // Keys are tried in order and a blank value counts as absent, so title gives way to point,
    // whose text comes back trimmed. A number is not turned into text.
    EXPECT_EQ(localDirectJSONString(object, { u"title"_qs, u"point"_qs }), u"要点"_qs);
    EXPECT_EQ(localDirectJSONString(object, { u"n"_qs }), std::nullopt);
}

TEST(LocalDirectAnswer, ParsingTellsNothingNewFromMalformed)
{
    // In the table malformed and noNewPoint are never true together, and both are false once a
    // point or a revision was read.
    struct Case {
        const char* name;
        QString answer;
        bool malformed;
        bool noNewPoint;
        qsizetype points;
        qsizetype revisions;
    };
    // A point needs a title and a source; a revision needs a source, a target above zero, and a
    // title or a detail. Entries that fall short yield nothing, and an answer made only of them is
    // malformed unless a NO_NEW_POINT line stands beside them. The empty array counts as nothing
    // new only when it is the sole key.
    const std::vector<Case> cases {
        { "the explicit empty form", u" {\"items\":[]} "_qs, false, true, 0, 0 },
        { "no new point", u"**NO_NEW_POINT**"_qs, false, true, 0, 0 },
        { "an empty array beside another key", u"{\"items\":[],\"note\":\"无\"}"_qs, true, false, 0, 0 },
        { "an empty answer", u"  \n"_qs, true, false, 0, 0 },
        { "entries without what they need, and a no-new-point line",
            u"{\"op\":\"add\",\"title\":\"没有原文\"}\nNO_NEW_POINT"_qs, false, true, 0, 0 },
        { "entries without what they need", u"{\"op\":\"add\",\"title\":\"没有原文\"}"_qs, true, false, 0,
            0 },
        { "an unknown operation", items(u"{\"op\":\"delete\",\"title\":\"t\",\"source\":\"q\"}"_qs), true,
            false, 0, 0 },
        { "add in capitals, points under their other keys",
            items(u"{\"op\":\"ADD\",\"point\":\"t\",\"content\":\"d\",\"quote\":\"q\"}"_qs), false, false, 1,
            0 },
        { "revise targets as text",
            items(u"{\"op\":\"revise\",\"target\":\"7\",\"title\":\"t\",\"source\":\"q\"},"
                  u"{\"op\":\"revise\",\"target\":\" 8 \",\"detail\":\"d\",\"source\":\"q\"}"_qs),
            false, false, 0, 2 },
        { "bad revise targets",
            items(u"{\"op\":\"revise\",\"target\":0,\"title\":\"t\",\"source\":\"q\"},"
                  u"{\"op\":\"revise\",\"target\":-1,\"title\":\"t\",\"source\":\"q\"},"
                  u"{\"op\":\"revise\",\"target\":\"x\",\"title\":\"t\",\"source\":\"q\"},"
                  u"{\"op\":\"revise\",\"target\":3,\"source\":\"q\"}"_qs),
            true, false, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RollingParseResult parsed = parseLocalDirectRollingOutput(c.answer, false);
        EXPECT_EQ(parsed.isMalformed, c.malformed);
        EXPECT_EQ(parsed.isNoNewPoint, c.noNewPoint);
        EXPECT_EQ(parsed.points.size(), c.points);
        EXPECT_EQ(parsed.revisions.size(), c.revisions);
    }

    // The flag true reads the meeting form. A point without a type becomes a discussion, while a
    // revision without one leaves kind unset, which tells a silent answer from one that names a
    // type.
    const RollingParseResult read = parseLocalDirectRollingOutput(
        items(u"{\"title\":\" 标题 \",\"source\":\"原文。\"},"
              u"{\"op\":\"revise\",\"target\":7,\"title\":\"新标题\",\"detail\":\"\",\"source\":\"原文。\","
              u"\"historySourceIDs\":[\"H7_1\"]}"_qs),
        true);
    ASSERT_EQ(read.points.size(), 1);
    EXPECT_EQ(read.points[0], (RollingPointDraft { u"标题"_qs, QString(), u"原文。"_qs, Kind::discussion }));
    ASSERT_EQ(read.revisions.size(), 1);
    EXPECT_EQ(read.revisions[0].seq, 7);
    EXPECT_EQ(read.revisions[0].detail, QString()); // explicitly empty, kept
    EXPECT_EQ(read.revisions[0].kind, std::nullopt);
    EXPECT_EQ(read.revisions[0].historySourceIDs, QStringList { u"H7_1"_qs });
    // In the personal form an empty detail is no detail.
    EXPECT_EQ(
        parseLocalDirectRollingOutput(
            items(u"{\"op\":\"revise\",\"target\":7,\"title\":\"t\",\"detail\":\"\",\"source\":\"q\"}"_qs),
            false)
            .revisions[0]
            .detail,
        std::nullopt);
}

TEST(LocalDirectAnswer, HistoryCitationsGoOnlyWhenTheyWereSupplied)
{
    const std::set<QString> supplied { u"H12_1"_qs, u"H12_2"_qs };
    const QString source = u"窗口原文。\n发布时间还要看审核。"_qs;
    struct Case {
        QString field;
        QString source;
        std::optional<QString> cleaned;
    };
    // A citation is removed if it stands in brackets and each id in the group was supplied. A bare
    // id, or a group that also holds an unknown one, refuses the field, shown here as nullopt.
    // Chinese characters do not lengthen a code: H99_1 right after 见 is a whole id, while after x
    // or a slash it is not.
    const std::vector<Case> cases {
        { u"发布时间待定（H12_1）"_qs, source, u"发布时间待定"_qs },
        { u"发布时间待定 [H12_1，H12_2] "_qs, source, u"发布时间待定"_qs },
        // The transcript itself names H12_1: the text stays.
        { u"记录在 (H12_1) 里"_qs, u"记录在 (H12_1) 里。"_qs, u"记录在 (H12_1) 里"_qs },
        { u"发布时间待定 H12_1"_qs, source, std::nullopt },
        { u"发布时间待定（H99_1）"_qs, source, std::nullopt },
        { u"发布时间待定（H12_1, H99_1）"_qs, source, std::nullopt },
        // Only a whole bare id counts: inside a longer code, or cut short,
        // it is no id and the text stays.
        { u"版本 xH99_1、H99_1a、H99-1、/H99_1、H99_1/、H99_、H_1、H99H_1"_qs, source,
            u"版本 xH99_1、H99_1a、H99-1、/H99_1、H99_1/、H99_、H_1、H99H_1"_qs },
        { u"代号 AH12H99_1"_qs, source, u"代号 AH12H99_1"_qs },
        { u"代号 H12_1H99_1"_qs, source, u"代号 H12_1H99_1"_qs },
        { u"H99_1"_qs, source, std::nullopt },
        { u"见H99_1。"_qs, source, std::nullopt },
        { u"见 H12 H99_1"_qs, source, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        const auto cleaned = removingProvidedHistoryCitations(c.field, c.source, supplied);
        EXPECT_EQ(cleaned ? std::optional(*cleaned) : std::nullopt, c.cleaned);
    }
}

TEST(LocalDirectValidation, PersonalPointsAreFoundInTheWindowAndRepeatsDropped)
{
    // Card 3 agrees with the second entry below in title and detail but rests on another quote.
    // The entry is dropped all the same, so a repeat is judged by its words and not by its
    // evidence, and the full stop that ends the entry's title makes no difference.
    const QList<LongSessionInsightItem> existing { localItem(
        3, u"小王负责压测报告"_qs, u"周五前"_qs, u"先做压测。"_qs, 0) };
    const auto result = personal(
        items(
            // Found through the relaxed search: spacing differs.
            u"{\"title\":\"下周三发布\",\"detail\":\"2.4 "
            u"版本\",\"type\":\"decision\",\"source\":\"我们决定下周三发布2.4版本。\"},"
            u"{\"title\":\"小王负责压测报告。\",\"detail\":\"周五前\",\"sourceStartID\":\"S000002\","
            u"\"sourceEndID\":\"S000002\"},"
            u"{\"title\":\"限流调到 1200\",\"sourceStartID\":\"S000003\",\"sourceEndID\":\"S000003\"},"
            u"{\"title\":\"限流调到 1200\",\"sourceStartID\":\"S000003\",\"sourceEndID\":\"S000003\"},"
            u"{\"title\":\"没有说过\",\"source\":\"我们取消了发布。\"}"_qs),
        {}, existing);
    ASSERT_TRUE(result.has_value());
    // Five entries leave two cards: the second repeats card 3, the fourth repeats the third, and
    // the fifth quotes words that the window does not hold. The two left are numbered 20 and 21,
    // so a dropped entry uses up no number.
    ASSERT_EQ(result->items.size(), 2);
    const LongSessionInsightItem& first = result->items[0];
    EXPECT_EQ(first.seq, 20);
    // The quote is the window's own text with its spaces, not the answer's spelling, which left
    // them out. It is 17 characters long, so the card runs from 500 to 517 after the shift.
    EXPECT_EQ(first.sourceQuote, u"我们决定下周三发布 2.4 版本。"_qs);
    EXPECT_EQ(first.startChar, 500);
    EXPECT_EQ(first.endChar, 500 + 17);
    EXPECT_EQ(first.kind, Kind::decision);
    EXPECT_EQ(first.modelTypeHint, Kind::decision);
    EXPECT_EQ(first.evidencePolicy, Policy::localDirectV10);
    EXPECT_EQ(first.modelCandidateID, std::nullopt);
    EXPECT_EQ(result->items[1].seq, 21);
    EXPECT_EQ(result->items[1].sourceQuote, u"后端 API 的 rate limit 要调到 1200 次。"_qs);
    EXPECT_EQ(result->rejectedSourceCount, 0);

    // A window that starts mid-sentence: its first sentence may be a fragment.
    const QString first_
        = u"{\"title\":\"下周三发布\",\"sourceStartID\":\"S000001\",\"sourceEndID\":\"S000001\"}"_qs;
    // Only the boundary flag differs between these two calls. When it is false the sole point is
    // lost, and an answer with no point left is malformed rather than empty.
    EXPECT_TRUE(isMalformed(personal(items(first_), {}, {}, false)));
    EXPECT_TRUE(personal(items(first_), {}, {}, true).has_value());
    // A point in the other language refuses the whole answer.
    EXPECT_TRUE(isMalformed(personal(items(first_
        + u",{\"title\":\"Release next Wednesday\",\"source\":\"我们决定下周三发布 2.4 版本。\"}"_qs))));
    // A reply of nothing new is a success with an empty generation, so a caller can tell it from a
    // failure.
    EXPECT_EQ(personal(u"NO_NEW_POINT"_qs), RollingGeneration {});

    // Points that only repeat shown cards say nothing new, which is no
    // failure; a repeat beside a point not in the window still refuses.
    const QString repeat = u"{\"title\":\"小王负责压测报告。\",\"detail\":\"周五前\",\"sourceStartID\":"
                           u"\"S000002\",\"sourceEndID\":\"S000002\"}"_qs;
    EXPECT_EQ(personal(items(repeat), {}, existing), RollingGeneration {});
    EXPECT_EQ(personal(items(repeat + u","_qs + repeat), {}, existing), RollingGeneration {});
    EXPECT_TRUE(isMalformed(personal(
        items(repeat + u",{\"title\":\"没有说过\",\"source\":\"我们取消了发布。\"}"_qs), {}, existing)));
}

TEST(LocalDirectValidation, PersonalRevisionsNeedARevisableTarget)
{
    const LongSessionInsightItem target = localItem(4, u"发布时间"_qs, u"待定"_qs, u"发布时间待定。"_qs, 0);
    const QString revise
        = u"{\"op\":\"revise\",\"target\":4,\"title\":\"周三发布 2.4\",\"detail\":\"\",\"sourceStartID\":\"S000001\",\"sourceEndID\":\"S000001\"}"_qs;
    const auto result = personal(items(revise), { target });
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->revisions.size(), 1);
    // The personal form ties a revision to its card by number alone: the draft carries neither the
    // earlier card nor any of its passages, and the empty detail comes out as no detail.
    const RollingRevisionDraft& draft = result->revisions[0];
    EXPECT_EQ(draft.seq, 4);
    EXPECT_EQ(draft.point, u"周三发布 2.4"_qs);
    EXPECT_EQ(draft.detail, std::nullopt);
    EXPECT_EQ(draft.startChar, 500);
    EXPECT_EQ(draft.endChar, 517);
    EXPECT_EQ(draft.sourceQuote, u"我们决定下周三发布 2.4 版本。"_qs);
    EXPECT_EQ(draft.expectedPreviousItem, std::nullopt);
    EXPECT_TRUE(draft.retainedHistoryAnchors.isEmpty());
    // Not revisable: dropped, and with nothing else the answer fails.
    EXPECT_TRUE(isMalformed(personal(items(revise), {})));
}

TEST(LocalDirectValidation, MeetingRevisionsAreTiedToTheExactCardAndItsCitedEvidence)
{
    // history is a ready JSON array of ids. The default title ends in a citation, which has to be
    // gone from the accepted draft.
    const auto revise = [](const QString& history, const QString& title = u"周三发布 2.4 版本（H12_1）"_qs) {
        return items(
            QStringLiteral("{\"op\":\"revise\",\"target\":12,\"type\":\"decision\",\"title\":\"%1\","
                           "\"detail\":\"\",\"sourceStartID\":\"S000001\",\"sourceEndID\":\"S000001\","
                           "\"historySourceIDs\":%2}")
                .arg(title, history));
    };
    const auto result = meeting(revise(u"[\"H12_2\",\"H12_1\"]"_qs));
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->revisions.size(), 1);
    const RollingRevisionDraft& draft = result->revisions[0];
    EXPECT_EQ(draft.point, u"周三发布 2.4 版本"_qs);
    EXPECT_EQ(draft.detail, QString());
    EXPECT_EQ(draft.kind, Kind::decision);
    // The draft carries the whole earlier card and not just its number, which ties the revision to
    // that exact state of the card.
    EXPECT_EQ(draft.expectedPreviousItem, cardTwelve());
    // Passages come back in the order in which they were cited, not in the card's own order: H12_2
    // is index 1 and H12_1 is index 0.
    EXPECT_EQ(draft.retainedHistoryAnchors,
        (QList<LongSessionInsightSourceAnchor> {
            cardTwelve().sourceAnchors->at(1), cardTwelve().sourceAnchors->at(0) }));

    struct Case {
        const char* name;
        QString answer;
        QList<LongSessionInsightItem> revisable;
    };
    // The passages are the same and only the policy differs, so this card is refused for being the
    // user's own.
    LongSessionInsightItem userCard = cardTwelve();
    userCard.evidencePolicy = Policy::userAuthoredRecordV1;
    // Each answer holds a single revision, so dropping it leaves nothing and shows as malformed.
    // H12_1 in the title does not make up for an empty historySourceIDs. H5_1 is a real passage of
    // a card on offer, but the target is card 12. In the last case no title is left once its
    // citation is removed.
    const std::vector<Case> dropped {
        { "no cited history", revise(u"[]"_qs), { cardTwelve() } },
        { "a third passage of a card with two", revise(u"[\"H12_3\"]"_qs), { cardTwelve() } },
        { "another card's passage", revise(u"[\"H5_1\"]"_qs),
            { cardTwelve(), localItem(5, u"另一张"_qs, QString(), u"另一张卡。"_qs, 30) } },
        { "a user's card", revise(u"[\"H12_1\"]"_qs), { userCard } },
        { "a title that is only a citation", revise(u"[\"H12_1\"]"_qs, u"（H12_1）"_qs), { cardTwelve() } },
    };
    for (const Case& c : dropped) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(isMalformed(meeting(c.answer, c.revisable)));
    }
    // A history id left in the text that nothing supplied refuses the answer,
    // even beside a sound point.
    const QString point
        = u"{\"title\":\"限流调到 1200\",\"sourceStartID\":\"S000003\",\"sourceEndID\":\"S000003\"}"_qs;
    EXPECT_TRUE(isMalformed(meeting(
        items(point + u",{\"title\":\"见 H12_1\",\"source\":\"我们决定下周三发布 2.4 版本。\"}"_qs))));
    // The meeting form keeps a point that repeats another.
    const auto twice = meeting(items(point + u","_qs + point));
    ASSERT_TRUE(twice.has_value());
    EXPECT_EQ(twice->items.size(), 2);
}

// A meeting says the same short sentence again and again. A card that names
// its units stands at those units, wherever else their words recur; one that
// only quotes them still needs its quote to occur once. Each accepted card
// then holds up against the transcript, as the panel checks it, and so does a
// card revised onto a repeated sentence.
TEST(LocalDirectValidation, ACardNamingItsUnitsStandsThereWhateverTheWindowRepeats)
{
    const QString agreed = u"We agreed on the plan."_qs;
    // This makes five units. The agreed sentence is S000001, S000003 and S000005, at 0 to 22, 56
    // to 78 and 101 to 123; Alice's sentence is S000002 and Bob's is S000004.
    const QString window
        = agreed + u" Alice ships the build on Monday. "_qs + agreed + u" Bob writes the notes. "_qs + agreed;
    // The nth occurrence (from 1) of a sentence in the window.
    const auto at = [&](const QString& sentence, int nth) {
        // Starting from -1 makes the first search begin at 0. The sentence must occur at least nth
        // times, because a miss leaves -1 as the start of the range. The window is plain ASCII, so
        // QString positions match the character positions of the cards.
        qsizetype from = -1;
        for (int i = 0; i < nth; ++i)
            from = window.indexOf(sentence, from + 1);
        return SourceRange { from, from + sentence.size() };
    };
    const auto cites = [](const char* first, const char* last) {
        return QStringLiteral(R"("sourceStartID":"%1","sourceEndID":"%2")")
            .arg(QLatin1String(first), QLatin1String(last));
    };
    const QString bySecondAgreed = cites("S000003", "S000003");
    const std::optional<SourceRange> refused;

    // An unset range means that the answer must be refused. anchored tells whether the card should
    // carry sourceAnchors, which come with cited units and not with a bare quote.
    struct Case {
        const char* name;
        bool isMeeting;
        QString evidence;
        std::optional<SourceRange> range;
        bool anchored;
    };
    // The run from S000001 to S000002 ends at 55, right after Monday's full stop and before the
    // space that follows. The bare quote of the agreed sentence fits three places, so nothing
    // tells which one is meant.
    const std::vector<Case> cases {
        { "the second of three equal sentences", false, bySecondAgreed, at(agreed, 2), true },
        { "the last of them, at the window's end", false, cites("S000005", "S000005"), at(agreed, 3), true },
        { "a run from the first of them", false, cites("S000001", "S000002"),
            SourceRange { 0, at(u"Monday."_qs, 1).end }, true },
        { "the meeting form", true, bySecondAgreed, at(agreed, 2), true },
        { "a quote of the repeated sentence", false, u"\"source\":\""_qs + agreed + u"\""_qs, refused,
            false },
        { "a quote said once", false, u"\"source\":\"Bob writes the notes.\""_qs,
            at(u"Bob writes the notes."_qs, 1), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The shift is 0 here, so a card's range can be compared with window positions directly.
        const auto result = validatedLocalDirectRollingGeneration(
            items(u"{\"title\":\"The team agreed on the plan\",\"detail\":\"\","_qs + c.evidence + u"}"_qs),
            window, {}, 1, 0, {}, true, test::insightTestDate(), c.isMeeting);
        if (!c.range) {
            EXPECT_TRUE(isMalformed(result));
            continue;
        }
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(result->items.size(), 1);
        const LongSessionInsightItem& item = result->items[0];
        EXPECT_EQ((SourceRange { item.startChar, item.endChar }), *c.range);
        EXPECT_EQ(item.sourceQuote, window.mid(c.range->start, c.range->end - c.range->start));
        EXPECT_EQ(item.sourceAnchors.has_value(), c.anchored);
        // The quote alone would fit three places for the agreed sentence, yet the card has to come
        // back unchanged, place included.
        EXPECT_EQ(reanchoredInsightItem(item, window), std::optional(item));
    }

    // A revision onto the repeated sentence: the revised card is anchored
    // there and still stands in the transcript.
    const LongSessionInsightItem target = localItem(4, u"Bob writes the notes"_qs, QString(),
        u"Bob writes the notes."_qs, at(u"Bob writes the notes."_qs, 1).start);
    // Card 4 starts on Bob's sentence, 79 to 100. The revision cites S000003, so the card has to
    // move to 56 to 78.
    const auto revision = validatedLocalDirectRollingGeneration(
        items(
            u"{\"op\":\"revise\",\"target\":4,\"title\":\"The plan stands\","_qs + bySecondAgreed + u"}"_qs),
        window, { target }, 5, 0, {}, true, test::insightTestDate(), false);
    ASSERT_TRUE(revision.has_value());
    ASSERT_EQ(revision->revisions.size(), 1);
    // The draft records that its place came from unit ids and not from a search for words that
    // occur three times.
    EXPECT_TRUE(revision->revisions[0].citesUnits);
    QList<LongSessionInsightItem> published { target };
    test::FakeClock clock;
    // This changes published in place, so the checks below read the same list.
    applyRevisions(revision->revisions, published, { 4 }, clock);
    EXPECT_EQ(published[0].point, u"The plan stands"_qs);
    EXPECT_EQ((SourceRange { published[0].startChar, published[0].endChar }), at(agreed, 2));
    EXPECT_EQ(reanchoredInsightItem(published[0], window), std::optional(published[0]));
}

} // namespace
} // namespace velmora
