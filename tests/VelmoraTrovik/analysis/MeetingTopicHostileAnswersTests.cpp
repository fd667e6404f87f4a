// Hostile model answers through the scan, topic and stage-note readers, in
// both readings: nothing they take cites a unit the caller did not allow or
// states a number its units lack.

#include "VelmoraTrovik/analysis/HostileAnswers.h"
#include "VelmoraTrovik/analysis/MeetingTopicTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingNumericCheck.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingWindowInput.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicsAnswer.h"
#include "VelmoraTrovik/sessions/analysis/meeting/TopicSubstageNotes.h"
#include "VelmoraTrovik/sessions/analysis/meeting/WindowTopicScanAnswer.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;

bool within(const QStringList& ids, const QSet<QString>& allowed)
{
    return std::all_of(ids.cbegin(), ids.cend(), [&](const QString& id) { return allowed.contains(id); });
}

// The hostile rows, and a few of the meeting readers' own: a real span and
// topic citing the context, another window and an invented unit, and one
// stating a number the units lack.
QList<HostileAnswer> meetingHostileAnswers()
{
    QList<HostileAnswer> answers = hostileAnswers();
    answers.append({ "spans citing what they may not",
        QStringLiteral(
            R"({"spans":[{"topic":"预算","summary":"先不动。","startSourceID":"S000001","endSourceID":"S000003",)"
            R"("keySourceIDs":["S000003","W0002-S01","S999999"]},{"topic":"涨价","summary":"涨 4500 万",)"
            R"("keySourceIDs":["S000001"]}]})"),
        {}, std::nullopt, std::nullopt });
    answers.append({ "topics citing what they may not",
        QStringLiteral(
            R"({"topics":[{"topicTitle":"预算","narrative":"预算 4500 万","narrativeSourceIDs":["S000001","S000003"],)"
            R"("outcomes":[{"type":"decision","title":"先不动","detail":"等财务","sourceIDs":["S000002","S999999"]}]}]})"),
        {}, std::nullopt, std::nullopt });
    answers.append({ "a note citing what it may not",
        QStringLiteral(
            R"({"summary":"阶段","sourceIDs":["S000003"],"points":[{"type":"decision","text":"批准 4500 万",)"
            R"("sourceIDs":["S000001"]},{"type":"action","text":"核对","sourceIDs":["CONTEXT_S000003","S999999"]}]})"),
        {}, std::nullopt, std::nullopt });
    return answers;
}

TEST(MeetingTopicHostileAnswers, nothingInventedOrForeignSurvivesAnyReader)
{
    // The window's core is S000001 and S000002; S000003 is its context.
    const LongSessionAnalysisWindow window = coreWindow(u"W0001"_qs, 1, 2);
    const auto units = meetingUnits(1, 3);
    const QSet<QString> allowed = idSet(window.coreSourceIDs);
    const QSet<QString> brokenRows { u"broken JSON"_qs, u"an answer cut at the length limit"_qs,
        u"an empty answer"_qs, u"a blank answer"_qs };
    qsizetype spansKept = 0;
    qsizetype topicsKept = 0;
    for (const HostileAnswer& answer : meetingHostileAnswers()) {
        for (const bool strict : { true, false }) {
            SCOPED_TRACE(std::string(answer.name) + (strict ? " (strict)" : " (lenient)"));
            const bool broken = brokenRows.contains(QString::fromLatin1(answer.name));

            const PMA::WindowTopicScanParseResult scan
                = PMA::parseWindowTopicScan(answer.text, window, units, strict);
            for (const PMA::MeetingWindowTopicSpan& span : scan.spans) {
                EXPECT_FALSE(span.sourceIDs.isEmpty());
                EXPECT_TRUE(within(span.sourceIDs, allowed)) << span.sourceIDs.join(u',').toStdString();
                EXPECT_TRUE(PMA::literalNumericCheckAllows(
                    span.topic + u'\n' + span.summary, PMA::sourceText(span.sourceIDs, units)));
            }
            spansKept += scan.spans.size();

            const PMA::TopicSynthesisParseResult topics = PMA::parseMeetingTopicsResponse(
                answer.text, allowed, units, u"T"_qs, std::nullopt, 1, strict);
            for (const PMA::SynthesizedMeetingTopic& topic : topics.topics) {
                EXPECT_TRUE(within(topic.narrativeSourceIDs, allowed));
                if (!topic.narrative.isEmpty()) {
                    EXPECT_TRUE(PMA::literalNumericCheckAllows(topic.topicTitle + u'\n' + topic.narrative,
                        PMA::sourceText(topic.narrativeSourceIDs, units)));
                }
                for (const PMA::SynthesizedMeetingOutcome& outcome : topic.outcomes) {
                    EXPECT_TRUE(within(outcome.sourceIDs, allowed));
                    EXPECT_TRUE(PMA::literalNumericCheckAllows(
                        outcome.title + u'\n' + outcome.detail, PMA::sourceText(outcome.sourceIDs, units)));
                }
            }
            topicsKept += topics.topics.size();

            const std::optional<PMA::TopicSubstageNote> note
                = PMA::parseTopicSubstageNote(answer.text, 1, allowed, units, strict);
            if (note) {
                EXPECT_TRUE(within(note->sourceIDs, allowed));
                for (const PMA::SynthesizedMeetingOutcome& point : note->points) {
                    EXPECT_TRUE(within(point.sourceIDs, allowed));
                    EXPECT_TRUE(
                        PMA::literalNumericCheckAllows(point.title, PMA::sourceText(point.sourceIDs, units)));
                }
            }
            if (broken) {
                EXPECT_TRUE(scan.spans.isEmpty());
                EXPECT_TRUE(topics.topics.isEmpty());
                EXPECT_FALSE(note);
            }
            // The strict object reader takes no object out of prose, markup
            // or a fence it does not know.
            if (answer.name == std::string_view("JSON inside prose")
                || answer.name == std::string_view("markup")
                || answer.name == std::string_view("a fence tagged jsonc")) {
                EXPECT_FALSE(note);
            }
        }
    }
    // The readers' own rows keep their sound parts: the span's range within
    // the core, the topic's outcome, the note itself.
    EXPECT_GT(spansKept, 0);
    EXPECT_GT(topicsKept, 0);

    const PMA::TopicSynthesisParseResult strictTopics = PMA::parseMeetingTopicsResponse(
        meetingHostileAnswers().last().text, allowed, units, u"T"_qs, std::nullopt, 1, true);
    EXPECT_TRUE(strictTopics.topics.isEmpty());
}

} // namespace
} // namespace velmora::test
