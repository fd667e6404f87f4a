// The reader of topic answers, strict (cloud) and lenient (local), over one
// table: answer shapes, kinds, cited ids, numbers and identities.

#include "VelmoraTrovik/analysis/MeetingTopicTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicsAnswer.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;

// One line per result: each topic as
// `id(index)@start "title" "narrative" ids [kind "title" "detail" ids]…`,
// then " | " and the flags.
QString describe(const PMA::TopicSynthesisParseResult& result)
{
    QStringList topics;
    for (const PMA::SynthesizedMeetingTopic& topic : result.topics) {
        // The first three values go in one call at a time, the texts in a single call with several
        // arguments. A chained arg() scans what was already put in, so a title or narrative
        // holding "%" and a digit could be taken for a place marker. The single call replaces all
        // its markers in one pass.
        QString line = QStringLiteral("%1(%2)@%3 \"%4\" \"%5\" %6")
                           .arg(topic.topicID)
                           .arg(topic.topicIndex)
                           .arg(topic.firstSourceStartChar)
                           .arg(topic.topicTitle, topic.narrative, topic.narrativeSourceIDs.join(u','));
        // Outcomes keep the order of the result, so a row also pins the order in which they were
        // read.
        for (const PMA::SynthesizedMeetingOutcome& outcome : topic.outcomes)
            line += QStringLiteral(" [%1 \"%2\" \"%3\" %4]")
                        .arg(toString(outcome.type), outcome.title, outcome.detail,
                            outcome.sourceIDs.join(u','));
        topics.append(line);
    }
    QString flags = result.noValidContent ? QStringLiteral("nvc ") : QString();
    // The dropped count is printed even when it is 0. A lost element therefore shows up in a row
    // that expected none, and the returned line is never empty.
    flags += QStringLiteral("dropped=%1").arg(result.droppedCount);
    if (result.allDropped)
        flags += QStringLiteral(" all");
    if (result.parseError)
        flags += QStringLiteral(" error=") + *result.parseError;
    // Without topics the line begins directly with "| ", as in "| dropped=0". With topics a space
    // stands before the bar.
    return (topics.isEmpty() ? QString() : topics.join(QStringLiteral(" ; ")) + u' ') + QStringLiteral("| ")
        + flags;
}

// The narrative and the outcome cite different units, so a reader that mixed up the two id lists
// would be noticed.
const char* const kT1
    = R"({"topicTitle":"预算","narrative":"讨论预算。","narrativeSourceIDs":["S000001"],)"
      R"("outcomes":[{"type":"decision","title":"先不动","detail":"等财务","sourceIDs":["S000002"]}]})";
// The @100 comes from S000001, the narrative's unit, which starts at 1 * 100. The outcome's
// S000002 would give 200.
const QString kT1Read
    = QStringLiteral(R"(T-01(1)@100 "预算" "讨论预算。" S000001 [decision "先不动" "等财务" S000002])");

// Pastes the elements in unchecked, so a row can put something that is no topic, such as the bare
// number 5, into the array.
QString topicsOf(const QString& topics)
{
    return QStringLiteral(R"({"topics":[)") + topics + QStringLiteral("]}");
}

// The outcome is raw JSON placed between the array brackets and may hold several elements, as in
// "x",{...}. Both texts are filled in by one arg() call, which keeps the "40%" of a narrative from
// being read as a marker.
QString withOutcome(const char* outcome, const char* narrative = "讨论预算。")
{
    return topicsOf(QStringLiteral(
        R"({"topicTitle":"预算","narrative":"%1","narrativeSourceIDs":["S000001"],"outcomes":[%2]})")
                        .arg(QString::fromUtf8(narrative), QString::fromUtf8(outcome)));
}

// Strict reading answers an unknown kind or a disallowed outcome id with an error and no topics,
// while lenient reading saves what it can. For the risk outcome it appends "超支：可能超" to the
// narrative and S000003 to its ids. For S000002 beside S000009 it keeps the outcome with the
// allowed id and counts no drop; an outcome left with no allowed id is dropped and counted.
TEST(MeetingTopicsAnswer, readsEveryShapeStrictlyAndLeniently)
{
    // Units S000001…S000010; S000009 and S000010 are known but not allowed.
    const auto units = meetingUnits(1, 10);
    // Narrower than the units on purpose: S000009 has a text and a position but must still be
    // refused, so looking an id up in the units is not enough to accept it.
    const QSet<QString> allowed = idSet(unitIDs(1, 8));
    const QString sameAsStrict;
    // A title of 501 characters is refused in both modes: the topic is dropped, unless the caller
    // gave a default title, which then takes its place.
    const QString longTitle = QString(501, QChar(0x8BAE));
    struct Row {
        const char* name;
        QString answer;
        // The expected line of describe() for strict reading, and for both modes when lenient
        // stays empty. The empty string is free to serve as that mark because describe() always
        // prints the dropped count.
        QString strict;
        // Empty: as strict.
        QString lenient = {};
        // The rows are filled by position, so a row that sets the prefix or index must also spell
        // out the lenient text and this title, even when both keep their defaults.
        std::optional<QString> defaultTitle = std::nullopt;
        QString prefix = QStringLiteral("T");
        // Sets the topic's index but not the number in its id. With prefix W0002 and index 3 the
        // first topic reads W0002-01(3).
        qint64 index = 1;
    };
    // Numbers are checked against the cited unit, whose text holds only its own number and 300. "涨
    // 40%" therefore costs an outcome. A narrative with 40% is emptied while an outcome still
    // carries the topic, and without outcomes the whole topic is dropped. Ids are given after
    // dropping: 5 and a topic with only a title are lost, yet the next two are T-01 and T-02. In
    // the row on detail elements, S000002 is listed first but the start stays 100, the earlier
    // position of S000001.
    const Row rows[] = {
        { "an empty answer", u" \n "_qs, u"| dropped=0"_qs },
        { "operations beside topics", QStringLiteral(R"({"operations":[],"topics":[)") + kT1 + u"]}"_qs,
            u"| dropped=0 error=conflicting-meeting-envelope"_qs, kT1Read + u" | dropped=0"_qs },
        { "a candidates envelope", QStringLiteral(R"({"candidates":[]})"),
            u"| dropped=0 error=conflicting-meeting-envelope"_qs, u"| nvc dropped=0"_qs },
        { "noValidContent before topics",
            QStringLiteral(R"({"noValidContent":true,"topics":[)") + kT1 + u"]}"_qs, u"| nvc dropped=0"_qs },
        { "no_valid_content", QStringLiteral(R"({"no_valid_content":true})"), u"| nvc dropped=0"_qs },
        { "a marker that is not a boolean",
            QStringLiteral(R"({"noValidContent":"yes","topics":[)") + kT1 + u"]}"_qs,
            kT1Read + u" | dropped=0"_qs },
        { "an empty items array", QStringLiteral(R"({"items":[]})"), u"| nvc dropped=0"_qs },
        { "an empty topics array", QStringLiteral(R"({"topics":[]})"), u"| nvc dropped=0"_qs },
        { "an empty items array beside a topic title", QStringLiteral(R"({"items":[],"topicTitle":"x"})"),
            u"| dropped=1 all"_qs },
        { "a fenced topics object", u"```json\n"_qs + topicsOf(QString::fromUtf8(kT1)) + u"\n```"_qs,
            kT1Read + u" | dropped=0"_qs },
        { "one topic object", QString::fromUtf8(kT1), kT1Read + u" | dropped=0"_qs },
        { "a kind written \"Decision \" and narrative ids taken from the outcomes",
            topicsOf(QStringLiteral(
                R"({"topicTitle":"预算","narrative":"讨论预算。","outcomes":[{"type":" Decision ",)"
                R"("title":"先不动","detail":"等财务","sourceIDs":["S000002"]}]})")),
            QStringLiteral(
                R"(T-01(1)@200 "预算" "讨论预算。" S000002 [decision "先不动" "等财务" S000002] | dropped=0)") },
        { "an outcome of kind risk",
            withOutcome(R"({"type":"risk","title":"超支","detail":"可能超","sourceIDs":["S000003"]})"),
            u"| dropped=0 error=invalid-meeting-outcome-kind:risk"_qs,
            QStringLiteral(R"(T-01(1)@100 "预算" "讨论预算。 超支：可能超" S000001,S000003 | dropped=0)") },
        { "a discussion outcome joins the narrative",
            withOutcome(R"({"type":"discussion","title":"超支","detail":"可能超","sourceIDs":["S000003"]})"),
            QStringLiteral(R"(T-01(1)@100 "预算" "讨论预算。 超支：可能超" S000001,S000003 | dropped=0)") },
        { "an outcome citing only context",
            withOutcome(
                R"({"type":"action","title":"核对","detail":"周三前","sourceIDs":["CONTEXT_BEFORE"]})"),
            u"| dropped=0 error=unknown-outcome-source-id"_qs,
            QStringLiteral(R"(T-01(1)@100 "预算" "讨论预算。" S000001 | dropped=1)") },
        { "an outcome citing a foreign id beside an allowed one",
            withOutcome(
                R"({"type":"decision","title":"先不动","detail":"等财务","sourceIDs":["S000002","S000009"]})"),
            u"| dropped=0 error=unknown-outcome-source-id"_qs, kT1Read + u" | dropped=0"_qs },
        { "an outcome citing an invented id",
            withOutcome(R"({"type":"decision","title":"先不动","detail":"等财务","source_ids":["S999999"]})"),
            u"| dropped=0 error=unknown-outcome-source-id"_qs,
            QStringLiteral(R"(T-01(1)@100 "预算" "讨论预算。" S000001 | dropped=1)") },
        { "an outcome's details as a list",
            withOutcome(
                R"({"type":"action","title":"核对","details":["周三前",{"text":" 找财务 "},7],"sourceIDs":["S000002"]})"),
            QStringLiteral("T-01(1)@100 \"预算\" \"讨论预算。\" S000001 [action \"核对\" \"周三前\n找财务\" "
                           "S000002] | dropped=0") },
        { "an outcome with a number its source lacks, and one that is no object",
            withOutcome(
                R"("x",{"type":"decision","title":"涨价","detail":"涨 40%","sourceIDs":["S000002"]})"),
            QStringLiteral(R"(T-01(1)@100 "预算" "讨论预算。" S000001 | dropped=2)") },
        { "a topic without any ids",
            topicsOf(QStringLiteral(R"({"topicTitle":"预算","narrative":"讨论预算。"})")),
            u"| dropped=1 all"_qs },
        { "a narrative number its source lacks keeps the outcomes",
            withOutcome(R"({"type":"decision","title":"先不动","detail":"等财务","sourceIDs":["S000002"]})",
                "预算涨了 40%"),
            QStringLiteral(
                R"(T-01(1)@100 "预算" "" S000001 [decision "先不动" "等财务" S000002] | dropped=0)") },
        { "a narrative number its source lacks without outcomes",
            topicsOf(QStringLiteral(
                R"({"topicTitle":"预算","narrative":"预算涨了 40%","narrativeSourceIDs":["S000001"]})")),
            u"| dropped=1 all"_qs },
        { "T-01 after a dropped topic",
            topicsOf(QStringLiteral(R"(5,{"topicTitle":"空"},)") + kT1
                + QStringLiteral(R"(,{"topicTitle":"排期","summary":"周三发布。","sourceIDs":["S000004"]})")),
            kT1Read + QStringLiteral(R"( ; T-02(2)@400 "排期" "周三发布。" S000004 | dropped=2)") },
        { "the prefix and first index of the caller", QString::fromUtf8(kT1),
            QStringLiteral(
                R"(W0002-01(3)@100 "预算" "讨论预算。" S000001 [decision "先不动" "等财务" S000002] | dropped=0)"),
            {}, std::nullopt, u"W0002"_qs, 3 },
        { "a 501-character title without a default",
            topicsOf(QStringLiteral(
                R"({"topicTitle":"%1","narrative":"讨论预算。","narrativeSourceIDs":["S000001"]})")
                         .arg(longTitle)),
            u"| dropped=1 all"_qs },
        { "a 501-character title with a default",
            topicsOf(QStringLiteral(
                R"({"topicTitle":"%1","narrative":"讨论预算。","narrativeSourceIDs":["S000001"]})")
                         .arg(longTitle)),
            QStringLiteral(R"(T-01(1)@100 "默认议题" "讨论预算。" S000001 | dropped=0)"), {},
            u"默认议题"_qs },
        { "a numeric topicTitle hides the title",
            topicsOf(QStringLiteral(
                R"({"topicTitle":7,"title":"预算","narrative":"讨论预算。","narrativeSourceIDs":["S000001"]})")),
            u"| dropped=1 all"_qs },
        { "JSON lines",
            QStringLiteral(
                R"({"type":"discussion","title":"预算","sourceIDs":["S000001"],"detail":"讨论预算。"})"
                "\n"
                R"({"type":"action","title":"核对报价","sourceIDs":["S000002"],"detail":"周三前"})"
                "\n"
                R"({"type":"decision","title":"无依据","detail":"没有来源"})"),
            QStringLiteral(
                R"(T-01(1)@100 "预算" "讨论预算。" S000001 ; )"
                R"(T-02(2)@200 "核对报价" "" S000002 [action "核对报价" "周三前" S000002] | dropped=1)") },
        { "an item of kind risk",
            QStringLiteral(
                R"({"items":[{"type":"risk","title":"超支","sourceIDs":["S000003"],"detail":"可能超"}]})"),
            u"| dropped=0 error=invalid-meeting-item-kind:risk"_qs,
            QStringLiteral(R"(T-01(1)@300 "超支" "可能超" S000003 | dropped=0)") },
        { "an item's detail elements",
            QStringLiteral(
                R"({"items":[{"type":"pending","title":"报价","sourceIDs":["S000001"],"details":[)"
                R"({"text":"等供应商","sourceIDs":["S000002"]},{"text":"外部","sourceIDs":["S000009"]},)"
                R"({"text":"沿用条目"},"字符串细节",{"sourceIDs":["S000003"]}]}]})"),
            QStringLiteral("T-01(1)@100 \"报价\" \"\" S000002,S000001 [pending \"报价\" "
                           "\"等供应商\n沿用条目\n字符串细节\" "
                           "S000002,S000001] | dropped=1") },
        { "only no-content markers", QStringLiteral("{\"noValidContent\":true}\n{\"no_valid_content\":true}"),
            u"| nvc dropped=0"_qs },
        { "plain prose", u"今天先到这里。"_qs, u"| dropped=0"_qs },
    };
    for (const Row& row : rows) {
        for (const bool strict : { true, false }) {
            // Names the row and the mode in a failure message, since all rows share the one
            // expectation below.
            SCOPED_TRACE(std::string(row.name) + (strict ? " (strict)" : " (lenient)"));
            const QString expected = strict || row.lenient.isEmpty() ? row.strict : row.lenient;
            // Compares the whole result as text, so an unexpected topic, id, drop or flag fails
            // the row as well as a missing one.
            EXPECT_EQ(describe(PMA::parseMeetingTopicsResponse(
                          row.answer, allowed, units, row.prefix, row.defaultTitle, row.index, strict)),
                expected);
        }
    }
}

// The limit cuts silently: details past the 500th are neither read nor counted as dropped.
TEST(MeetingTopicsAnswer, anItemReadsOnlyItsFirstFiveHundredDetails)
{
    QStringList details;
    // Each detail is quoted here, so the joined list is a valid JSON array of strings.
    for (int n = 1; n <= 600; ++n)
        details.append(QStringLiteral("\"d%1\"").arg(n));
    const QString answer
        = QStringLiteral(
              R"({"items":[{"type":"discussion","title":"清单","sourceIDs":["S000001"],"details":[)")
        + details.join(u',') + QStringLiteral("]}]}");
    // Only S000001 is known and allowed, and the item cites just that. Strict mode shows that the
    // surplus is no error there either.
    const PMA::TopicSynthesisParseResult result = PMA::parseMeetingTopicsResponse(
        answer, idSet({ unitID(1) }), meetingUnits(1, 1), u"T"_qs, std::nullopt, 1, true);
    // Must stop the test on failure, because the next line reads the first topic.
    ASSERT_EQ(result.topics.size(), 1);
    // A discussion item becomes the topic's narrative with one line for each detail, so counting
    // lines counts the details that were read.
    const QStringList lines = result.topics[0].narrative.split(u'\n');
    EXPECT_EQ(lines.size(), 500);
    // The size alone would not show which details were kept; d500 as the last line shows that the
    // first ones stay, in order.
    EXPECT_EQ(lines.last(), u"d500"_qs);
    // The other 100 details leave no trace in the count.
    EXPECT_EQ(result.droppedCount, 0);
}

} // namespace
} // namespace velmora::test
