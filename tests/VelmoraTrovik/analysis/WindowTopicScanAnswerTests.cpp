// The reader of one window's scan answer: spans tied to the window's own
// core units, and topic-shaped answers read as spans.

#include "VelmoraTrovik/analysis/MeetingTopicTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/meeting/WindowTopicScanAnswer.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;

// `id@start "topic" "summary" ids` per span, then " | " and the flags.
QString describe(const PMA::WindowTopicScanParseResult& result)
{
    QStringList spans;
    for (const PMA::MeetingWindowTopicSpan& span : result.spans) {
        // The window id is checked here and not printed, so a span tied to another window fails in
        // whichever row it appears.
        EXPECT_EQ(span.windowID, u"W0001"_qs);
        spans.append(QStringLiteral("%1@%2 \"%3\" \"%4\" %5")
                         .arg(span.id)
                         .arg(span.firstSourceStartChar)
                         .arg(span.topic, span.summary, span.sourceIDs.join(u',')));
    }
    // noValidContent is kept apart from an empty span list: an answer can yield no spans without
    // saying that the window has no content.
    QString flags = result.noValidContent ? QStringLiteral("nvc ") : QString();
    flags += QStringLiteral("dropped=%1").arg(result.droppedCount);
    if (result.parseError)
        flags += QStringLiteral(" error=") + *result.parseError;
    // Without spans the line starts at the bar, as in "| nvc dropped=0".
    return (spans.isEmpty() ? QString() : spans.join(QStringLiteral(" ; ")) + u' ') + QStringLiteral("| ")
        + flags;
}

// Start and end are given in reverse order and the topic has blanks around it, so the rows that
// use this span also check that both are put right.
const char* const kSpan
    = R"({"topic":" 预算 ","summary":"先不动。","startSourceID":"S000005","endSourceID":"S000003"})";
// The range from S000005 back to S000003 reads as the three units in ascending order, S000004
// filled in. The span starts where its first unit does, at character 300.
const QString kSpanRead = QStringLiteral(R"(W0001-S01@300 "预算" "先不动。" S000003,S000004,S000005)");

// Entries are inserted as raw JSON, so a row can pass several, or one that is no object.
QString spansOf(const QString& entries)
{
    return QStringLiteral(R"({"spans":[)") + entries + QStringLiteral("]}");
}

// The texts are inserted without escaping and must hold no quotes or backslashes. Both go in with
// one arg() call, so the percent sign of "40%" stays text.
QString entryWith(const QString& topic, const QString& summary)
{
    return QStringLiteral(R"({"topic":"%1","summary":"%2","keySourceIDs":["S000002"]})").arg(topic, summary);
}

// A faulty entry in a spans answer is dropped and counted in both readings. The two readings part
// on a topics answer whose outcome cites an id outside the core.
TEST(WindowTopicScanAnswer, readsSpansAgainstTheWindowsCore)
{
    // Core S000001…S000010 of W0001; S000011 and S000012 are context.
    const LongSessionAnalysisWindow window = coreWindow(u"W0001"_qs, 1, 10);
    const auto units = meetingUnits(1, 12);
    // The template for entries that cite S000002, whose text starts at character 200. The row
    // fills in topic and summary.
    const QString spanRead = QStringLiteral(R"(W0001-S01@200 "%1" "%2" S000002)");
    struct Row {
        const char* name;
        QString answer;
        QString strict;
        // Empty: as strict.
        QString lenient = {};
    };
    // A true noValidContent wins over a valid span beside it, while a false or non-boolean one is
    // ignored. An empty array counts as no content, an empty answer does not. A numeric topic is
    // not replaced by a valid title; the title serves only when the topic is absent. Limits are
    // inclusive: 500 characters for a topic, 4000 for a summary. Span numbers are given after the
    // drops, so the third entry of an answer can be S01.
    const Row rows[] = {
        { "an empty answer", u"  \n"_qs, u"| dropped=0"_qs },
        { "no spans", QStringLiteral(R"({"spans": []})"), u"| nvc dropped=0"_qs },
        { "one empty entry", QStringLiteral(R"({"spans": [{}]})"), u"| dropped=1"_qs },
        { "noValidContent before the spans",
            QStringLiteral(R"({"noValidContent":true,"spans":[)") + kSpan + u"]}"_qs, u"| nvc dropped=0"_qs },
        { "a false marker", QStringLiteral(R"({"noValidContent":false,"spans":[)") + kSpan + u"]}"_qs,
            kSpanRead + u" | dropped=0"_qs },
        { "a marker that is not a boolean",
            QStringLiteral(R"({"noValidContent":"true","spans":[)") + kSpan + u"]}"_qs,
            kSpanRead + u" | dropped=0"_qs },
        { "no_valid_content alone", QStringLiteral(R"({"no_valid_content": true})"), u"| nvc dropped=0"_qs },
        { "a fenced answer", u"```json\n"_qs + spansOf(QString::fromUtf8(kSpan)) + u"\n```"_qs,
            kSpanRead + u" | dropped=0"_qs },
        { "a numeric topic hides a valid title",
            spansOf(QStringLiteral(
                R"({"topic":7,"title":"预算","summary":"先不动。","keySourceIDs":["S000002"]})")),
            u"| dropped=1"_qs },
        { "only a title",
            spansOf(QStringLiteral(R"({"title":"预算","detail":"先不动。","sourceIDs":["S000002"]})")),
            spanRead.arg(u"预算"_qs, u"先不动。"_qs) + u" | dropped=0"_qs },
        { "a topic of 500 characters", spansOf(entryWith(QString(500, QChar(0x8BAE)), u"先不动。"_qs)),
            spanRead.arg(QString(500, QChar(0x8BAE)), u"先不动。"_qs) + u" | dropped=0"_qs },
        { "a topic of 501 characters", spansOf(entryWith(QString(501, QChar(0x8BAE)), u"先不动。"_qs)),
            u"| dropped=1"_qs },
        { "a summary of 4000 characters", spansOf(entryWith(u"预算"_qs, QString(4000, QChar(0x8BAE)))),
            spanRead.arg(u"预算"_qs, QString(4000, QChar(0x8BAE))) + u" | dropped=0"_qs },
        { "a summary of 4001 characters", spansOf(entryWith(u"预算"_qs, QString(4001, QChar(0x8BAE)))),
            u"| dropped=1"_qs },
        { "a number its source lacks", spansOf(entryWith(u"预算"_qs, u"预算涨了 40%"_qs)),
            u"| dropped=1"_qs },
        { "a number its source has", spansOf(entryWith(u"预算"_qs, u"维持 300"_qs)),
            spanRead.arg(u"预算"_qs, u"维持 300"_qs) + u" | dropped=0"_qs },
        { "ids only in the context or unknown",
            spansOf(QStringLiteral(
                R"({"topic":"预算","summary":"先不动。","keySourceIDs":["S000011","S999999"]})")),
            u"| dropped=1"_qs },
        { "the first entry dropped, the second numbered S01",
            spansOf(QStringLiteral(R"("x",{"topic":"预算"},)") + kSpan), kSpanRead + u" | dropped=2"_qs },
        { "spans that are not an array", QStringLiteral(R"({"spans":"none","title":"预算"})"),
            u"| dropped=1"_qs },
        { "a topics-shaped answer",
            QStringLiteral(
                R"({"topics":[{"topicTitle":"预算","narrative":"讨论预算。","narrativeSourceIDs":["S000002"],)"
                R"("outcomes":[{"type":"decision","title":"先不动","detail":"等财务","sourceIDs":["S000003"]},)"
                R"({"type":"action","title":"核对","detail":"周三前","sourceIDs":["S000002"]}]},)"
                R"({"topicTitle":"排期","narrative":"周三发布。","narrativeSourceIDs":["S000006"]}]})"),
            QStringLiteral(
                R"(W0001-S01@200 "预算" "讨论预算。 先不动：等财务 核对：周三前" S000002,S000003 ; )"
                R"(W0001-S02@600 "排期" "周三发布。" S000006 | dropped=0)") },
        { "a topics answer citing the context",
            QStringLiteral(
                R"({"topics":[{"topicTitle":"预算","narrative":"讨论预算。","narrativeSourceIDs":["S000002"],)"
                R"("outcomes":[{"type":"decision","title":"先不动","detail":"等财务","sourceIDs":["S000011"]}]}]})"),
            u"| dropped=0 error=unknown-outcome-source-id"_qs,
            QStringLiteral(R"(W0001-S01@200 "预算" "讨论预算。" S000002 | dropped=1)") },
        { "a topics answer whose topics all drop", QStringLiteral(R"({"topics":[{"topicTitle":"预算"}]})"),
            u"| dropped=1"_qs },
        { "empty topics", QStringLiteral(R"({"topics":[]})"), u"| nvc dropped=0"_qs },
    };
    // In the topics rows each outcome joins the summary as title：detail, and its ids join those of
    // the narrative without repeats. When one outcome cites S000011 from the context, strict
    // reading returns an error and no spans; lenient reading leaves out that outcome, counts one
    // drop and keeps the topic.
    for (const Row& row : rows) {
        for (const bool strict : { true, false }) {
            SCOPED_TRACE(std::string(row.name) + (strict ? " (strict)" : " (lenient)"));
            // One row sets a lenient text of its own. describe() returns at least the flags, so an
            // empty field is free to mean the same as strict.
            const QString expected = strict || row.lenient.isEmpty() ? row.strict : row.lenient;
            EXPECT_EQ(describe(PMA::parseWindowTopicScan(row.answer, window, units, strict)), expected);
        }
    }
}

} // namespace
} // namespace velmora::test
