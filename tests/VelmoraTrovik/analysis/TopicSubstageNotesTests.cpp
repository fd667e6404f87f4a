// The stage notes of an over-long topic: the reader of one note answer,
// strict and lenient, and the renderings fed to the next call.

#include "VelmoraTrovik/analysis/MeetingTopicTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/meeting/TopicSubstageNotes.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;

// `#part "summary" ids [kind "text" ids]…`, or "none".
QString describe(const std::optional<PMA::TopicSubstageNote>& note)
{
    if (!note)
        return QStringLiteral("none");
    // The summary goes in with the last arg() call, which replaces its texts in one pass, so a
    // percent sign inside an answer is not taken for another placeholder.
    QString line
        = QStringLiteral("#%1 \"%2\" %3").arg(note->partIndex).arg(note->summary, note->sourceIDs.join(u','));
    for (const PMA::SynthesizedMeetingOutcome& point : note->points) {
        // A point of a stage note has one text, which the reader stores as both title and detail.
        // Checking that here lets the line below print the title alone.
        EXPECT_EQ(point.title, point.detail);
        line += QStringLiteral(" [%1 \"%2\" %3]")
                    .arg(toString(point.type), point.title, point.sourceIDs.join(u','));
    }
    return line;
}

// The text lands between the array brackets unchanged, so a caller can pass several points joined
// by a comma, or something that is no object.
QString withPoint(const QString& point)
{
    return QStringLiteral(R"({"summary":"阶段","points":[)") + point + QStringLiteral("]}");
}

// `type` and `ids` go in as raw JSON, `text` between quotes. A type word therefore brings its own
// quotes, while a bare 3 makes the type a number.
QString pointOf(const QString& type, const QString& text, const char* ids = R"(["S000010"])")
{
    return QStringLiteral(R"({"type":%1,"text":"%2","sourceIDs":%3})")
        .arg(type, text, QString::fromUtf8(ids));
}

// Strict reading gives up the whole note for a malformed or wrongly cited point; lenient reading
// drops or repairs the point and keeps the note. A summary that is missing or too long gives no
// note in either reading.
TEST(TopicSubstageNotes, readsANoteStrictlyAndLeniently)
{
    // Allowed S000009…S000011 and S000099, which has no unit; units
    // S000001…S000012.
    const QSet<QString> allowed = idSet({ unitID(10), unitID(9), unitID(11), unitID(99) });
    // S000099 is allowed but has no unit here, so an id must pass both checks. Note ids S000011,
    // S000003, S000099, S000011 come out as S000011 alone: one is not allowed, one has no unit and
    // one is a repeat.
    const auto units = meetingUnits(1, 12);
    // What is left when neither the note nor a kept point supplies ids: the note then cites the
    // earliest allowed id, S000009.
    const QString fallback = QStringLiteral(R"(#3 "阶段" S000009)");
    // A kept point that cites S000010 supplies the note's ids, so the S000009 of the fallback does
    // not appear.
    const QString kept = QStringLiteral(R"(#3 "阶段" S000010 [decision "定了" S000010])");
    struct Row {
        const char* name;
        QString answer;
        QString strict;
        // Empty means the lenient reading gives the strict result. describe() returns at least
        // "none", so an empty text cannot be a real expectation.
        QString lenient = {};
    };
    // The length limits are inclusive: 4000 characters of summary and 2000 of point text pass, one
    // more does not. Too long a point text ends the note in the strict reading and costs the
    // lenient one just the point. Two faults drop a point without failing the strict reading: a
    // cited id that has no unit, and a number its source lacks, 40%. A type that is not text
    // becomes discussion in both readings, an unknown word in the lenient one alone.
    const Row rows[] = {
        { "prose", u"阶段：定了"_qs, u"none"_qs },
        { "prose around the object", QStringLiteral(R"(Here: {"summary":"阶段"} ok)"), u"none"_qs },
        { "summary before narrative", QStringLiteral(R"({"summary":"阶段","narrative":"别的"})"), fallback },
        { "a numeric summary hides a good narrative", QStringLiteral(R"({"summary":5,"narrative":"别的"})"),
            u"none"_qs },
        { "narrative alone", QStringLiteral(R"({"narrative":" 别的 "})"),
            QStringLiteral(R"(#3 "别的" S000009)") },
        { "a fenced note", QStringLiteral("```json\n{\"summary\":\"阶段\"}\n```"), fallback },
        { "a summary of 4000 characters",
            QStringLiteral(R"({"summary":"%1"})").arg(QString(4000, QChar(0x8BAE))),
            QStringLiteral(R"(#3 "%1" S000009)").arg(QString(4000, QChar(0x8BAE))) },
        { "a summary of 4001 characters",
            QStringLiteral(R"({"summary":"%1"})").arg(QString(4001, QChar(0x8BAE))), u"none"_qs },
        { "a point of 2000 characters", withPoint(pointOf(u"\"decision\""_qs, QString(2000, QChar(0x8BAE)))),
            QStringLiteral(R"(#3 "阶段" S000010 [decision "%1" S000010])")
                .arg(QString(2000, QChar(0x8BAE))) },
        { "a point of 2001 characters", withPoint(pointOf(u"\"decision\""_qs, QString(2001, QChar(0x8BAE)))),
            u"none"_qs, fallback },
        { "a type written \" Decision \"", withPoint(pointOf(u"\" Decision \""_qs, u"定了"_qs)), kept },
        { "an unknown type word", withPoint(pointOf(u"\"idea\""_qs, u"定了"_qs)), u"none"_qs,
            QStringLiteral(R"(#3 "阶段" S000010 [discussion "定了" S000010])") },
        { "discussion passes", withPoint(pointOf(u"\"discussion\""_qs, u"定了"_qs)),
            QStringLiteral(R"(#3 "阶段" S000010 [discussion "定了" S000010])") },
        { "a type that is not text", withPoint(pointOf(u"3"_qs, u"定了"_qs)),
            QStringLiteral(R"(#3 "阶段" S000010 [discussion "定了" S000010])") },
        { "text from detail, then title",
            withPoint(QStringLiteral(R"({"type":"action","title":"核对","sourceIDs":["S000011"]})")),
            QStringLiteral(R"(#3 "阶段" S000011 [action "核对" S000011])") },
        { "a point citing only the context",
            withPoint(pointOf(u"\"decision\""_qs, u"定了"_qs, R"(["CONTEXT_BEFORE"])")), u"none"_qs,
            fallback },
        { "a point citing an id outside the allowed set",
            withPoint(pointOf(u"\"decision\""_qs, u"定了"_qs, R"(["S000010","S000003"])")), u"none"_qs,
            kept },
        { "a point citing an allowed id without a unit",
            withPoint(pointOf(u"\"decision\""_qs, u"定了"_qs, R"(["S000099"])")), fallback },
        { "a point with a number its source lacks", withPoint(pointOf(u"\"decision\""_qs, u"涨 40%"_qs)),
            fallback },
        { "a point that is no object", withPoint(u"\"定了\""_qs), u"none"_qs, fallback },
        { "items beside a summary", QStringLiteral(R"({"summary":"阶段","items":[]})"), u"none"_qs,
            fallback },
        { "note ids of its own, the unknown left out",
            QStringLiteral(R"({"summary":"阶段","sourceIDs":["S000011","S000003","S000099","S000011"]})"),
            QStringLiteral(R"(#3 "阶段" S000011)") },
        { "note ids taken from the points",
            withPoint(pointOf(u"\"decision\""_qs, u"定了"_qs, R"(["S000011"])") + u','
                + pointOf(u"\"pending\""_qs, u"再议"_qs, R"(["S000010","S000011"])")),
            QStringLiteral(
                R"(#3 "阶段" S000011,S000010 [decision "定了" S000011] [pending "再议" S000010,S000011])") },
    };
    for (const Row& row : rows) {
        for (const bool strict : { true, false }) {
            SCOPED_TRACE(std::string(row.name) + (strict ? " (strict)" : " (lenient)"));
            const QString expected = strict || row.lenient.isEmpty() ? row.strict : row.lenient;
            EXPECT_EQ(describe(PMA::parseTopicSubstageNote(row.answer, 3, allowed, units, strict)), expected);
        }
    }
    // With nothing allowed a note keeps no ids.
    EXPECT_EQ(describe(PMA::parseTopicSubstageNote(u"{\"summary\":\"阶段\"}"_qs, 1, {}, units, true)),
        QStringLiteral(R"(#1 "阶段" )"));
}

TEST(TopicSubstageNotes, idPreviewsKeepTheEnds)
{
    // The repeated S1 is dropped before the limit applies, leaving S1, S2, S3, S4. An odd limit
    // gives the extra place to the head: 3 keeps S1, S2 and S4. Limit 0 still keeps one id.
    const QStringList ids { u"S1"_qs, u"S2"_qs, u"S1"_qs, u"S3"_qs, u"S4"_qs };
    const struct {
        qint64 limit;
        QStringList expected;
    } rows[] = {
        { 0, { u"S1"_qs } },
        { 1, { u"S1"_qs } },
        { 2, { u"S1"_qs, u"S4"_qs } },
        { 3, { u"S1"_qs, u"S2"_qs, u"S4"_qs } },
        { 4, { u"S1"_qs, u"S2"_qs, u"S3"_qs, u"S4"_qs } },
        { 6, { u"S1"_qs, u"S2"_qs, u"S3"_qs, u"S4"_qs } },
    };
    for (const auto& row : rows)
        EXPECT_EQ(PMA::compactSourceIDPreview(ids, row.limit), row.expected) << row.limit;
    EXPECT_TRUE(PMA::compactSourceIDPreview({}, 2).isEmpty());
    // Nine ids under a limit of 5 keep three from the head and two from the tail; the four in the
    // middle go without a mark.
    EXPECT_EQ(PMA::compactSourceIDPreview(unitIDs(1, 9), 5),
        QStringList({ unitID(1), unitID(2), unitID(3), unitID(8), unitID(9) }));
}

TEST(TopicSubstageNotes, notesRenderAsPartLinesWithTheirPoints)
{
    EXPECT_EQ(PMA::formatSubstageNotes({}), QString());
    // The id lists are longer than the previews, with a lower limit for points than for notes: the
    // note's eight ids shrink to six, the first point's seven to five. The line feed in the first
    // summary has to survive.
    const QList<PMA::TopicSubstageNote> notes {
        { 1, u"先谈预算\n再谈排期"_qs,
            { { LongSessionInsightKind::decision, u"先不动"_qs, u"先不动"_qs, unitIDs(1, 7) },
                { LongSessionInsightKind::discussion, u"背景"_qs, u"背景"_qs, {} } },
            unitIDs(1, 8) },
        { 2, u"收尾"_qs, {}, {} },
    };
    // Empty id lists still print their label, and the text ends without a line feed. sized() in
    // the reduction tests adds one for that reason.
    EXPECT_EQ(PMA::formatSubstageNotes(notes),
        QStringLiteral("[PART_1] summary=先谈预算\n再谈排期 | "
                       "sourceIDs=S000001,S000002,S000003,S000006,S000007,S000008\n"
                       "  - type=decision | 先不动 | sourceIDs=S000001,S000002,S000003,S000006,S000007\n"
                       "  - type=discussion | 背景 | sourceIDs=\n"
                       "[PART_2] summary=收尾 | sourceIDs="));
}

} // namespace
} // namespace velmora::test
