// Reading {"title","summary"} answers, and what the answer readers take from
// hostile answers.

#include "VelmoraTrovik/analysis/HostileAnswers.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingAnswerReaders.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingPresentation.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;
using Presentation = LongSessionPostMeetingAnalysis::ParsedPresentation;

// Title and summary are read independently: one that is missing, blank, too long or not a string
// is left empty without losing the other.
TEST(PostMeetingPresentation, readsTheFirstObjectTrimmedAndHoldsTheSummaryToItsLimit)
{
    // Exactly as long as the limit used below. With spaces around it the summary still fits,
    // because it is measured after trimming; with one more character, 1201, it is dropped whole
    // and not shortened.
    const QString summary1200 = QString(1200, QChar(0x4F1A));
    const struct {
        const char* name;
        QString text;
        // Without a value the length is not checked, and the 1201-character summary is kept.
        std::optional<qint64> limit;
        Presentation read;
    } rows[] = {
        { "no object", QStringLiteral("no JSON here"), 1200, {} },
        { "trimmed", QStringLiteral("{\"title\":\"  周会\\n \",\"summary\":\"\\n 排期 \"}"), std::nullopt,
            { u"周会"_qs, u"排期"_qs } },
        { "a summary of the limit after trimming",
            QStringLiteral("{\"title\":\"T\",\"summary\":\"  ") + summary1200 + QStringLiteral(" \"}"), 1200,
            { u"T"_qs, summary1200 } },
        { "one character over the limit",
            QStringLiteral("{\"title\":\"T\",\"summary\":\"") + summary1200 + QStringLiteral("x\"}"), 1200,
            { u"T"_qs, std::nullopt } },
        { "no limit", QStringLiteral("{\"summary\":\"") + summary1200 + QStringLiteral("x\"}"), std::nullopt,
            { std::nullopt, summary1200 + u'x' } },
        { "only the first of two objects",
            QStringLiteral(R"(x {"title":"First"} y {"title":"Second","summary":"Lacking in the first"})"),
            1200, { u"First"_qs, std::nullopt } },
        { "a numeric title", QStringLiteral(R"({"title":7,"summary":"S"})"), 1200,
            { std::nullopt, u"S"_qs } },
        { "an array of objects", QStringLiteral(R"([{"title":"A","summary":"a"},{"title":"B"}])"), 1200,
            { u"A"_qs, u"a"_qs } },
        { "blank values", QStringLiteral(R"({"title":" ","summary":"\n"})"), 1200, {} },
    };
    // Goes on after a failed row and names it, so one run shows every row that reads wrongly.
    for (const auto& row : rows)
        EXPECT_EQ(PMA::parsePresentation(row.text, row.limit), row.read) << row.name;
}

// Checks two readers on the same answers: the one that finds all the objects in a text, and the
// one that takes a title and summary from it.
TEST(PostMeetingPresentation, hostileAnswersReadAsACarefulReaderWould)
{
    for (const HostileAnswer& answer : hostileAnswers()) {
        SCOPED_TRACE(answer.name);
        // The objects are compared as compact JSON text, in the order found, so a missing, extra
        // or reordered object fails.
        QStringList objects;
        for (const QJsonObject& object : PMA::jsonObjects(answer.text))
            objects.append(compactObject(object));
        EXPECT_EQ(objects, answer.objects);
        // Uses the whole answer again rather than the objects found above, so the presentation
        // reader is tested on its own search.
        const Presentation read = PMA::parsePresentation(answer.text, 1200);
        EXPECT_EQ(read.title, answer.title);
        EXPECT_EQ(read.summary, answer.summary);
    }
}

} // namespace
} // namespace velmora::test
