/*
 * Checks how short recordings are judged, summarised and filtered. The policy gives a text a
 * decision together with a reason, and the table pins which rule wins when several could apply.
 * The preview test covers which sentence stands for the recording and where long text is cut. The
 * filter test ties the four source filters to folder names.
 */
#include "VelmoraTrovik/museum/text/MuseumShortRecordingPolicy.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Decision = MuseumShortRecordingPolicy::Assessment::Decision;
using Key = MuseumL10n::Key;

TEST(MuseumShortRecordingPolicyTest, AssessesInAFixedOrder)
{
    struct Case {
        const char* text;
        Decision decision;
        Key reason;
    };
    // A confirmation must be the whole text, so 好看 is not one, while whitespace alone counts as
    // one. Signs of a thought beat an instruction: 帮我记一下 would be excluded, but 因为 makes it
    // included. Instruction words count only at the start, once fillers are stripped, so 今天请你打开文件
    // stays uncertain. Several fillers in a row are stripped, as in 嗯，然后，.
    const Case cases[] = {
        { "嗯，", Decision::exclude, Key::shortConfirmation },
        { "好的！", Decision::exclude, Key::shortConfirmation },
        { " \n\t ", Decision::exclude, Key::shortConfirmation },
        { "OK", Decision::exclude, Key::shortConfirmation },
        { "嗯", Decision::exclude, Key::shortConfirmation },
        { "好看", Decision::uncertain, Key::uncertainReason },
        { "嗯，我觉得这个方案太慢", Decision::include, Key::thoughtReason },
        { "帮我改一下这段", Decision::exclude, Key::instructionReason },
        { "请你打开文件", Decision::exclude, Key::instructionReason },
        { "Please fix it", Decision::exclude, Key::instructionReason },
        { "Could you check it", Decision::exclude, Key::instructionReason },
        { "帮我记一下，因为明天要用", Decision::include, Key::thoughtReason },
        { "今天请你打开文件", Decision::uncertain, Key::uncertainReason },
        { "这个问题会导致延迟", Decision::include, Key::statementReason },
        { "嗯，然后，这个问题是关键", Decision::include, Key::statementReason },
        { "If it fails then we retry", Decision::include, Key::thoughtReason },
        { "I think so", Decision::include, Key::thoughtReason },
        { "记下：这个接口会超时", Decision::include, Key::thoughtReason },
        { "remember the cache is cold", Decision::include, Key::thoughtReason },
        // Fillers are case-sensitive Chinese words and need a mark after them.
        { "就是帮我打开", Decision::uncertain, Key::uncertainReason },
        { "就是 帮我打开", Decision::exclude, Key::instructionReason },
    };
    for (const Case& c : cases) {
        const auto assessment = MuseumShortRecordingPolicy::assess(QString::fromUtf8(c.text));
        EXPECT_EQ(assessment.decision, c.decision) << c.text;
        EXPECT_EQ(assessment.reason, c.reason) << c.text;
    }
}

TEST(MuseumShortRecordingPolicyTest, PreviewPicksTheTellingSentence)
{
    struct Case {
        QString text;
        QString expected;
    };
    const QString sentence80 = QString(80, u'字');
    // A sentence with an opinion is preferred over an earlier instruction; without one, the first
    // sentence is taken, minus its filler. Text made only of marks is returned trimmed rather than
    // empty. Exactly 80 characters stay whole; the last row has 81 once its full stop is gone, so
    // it becomes 78 characters and an ellipsis.
    const Case cases[] = {
        { "嗯，帮我打开。我觉得这个设计有问题！", "我觉得这个设计有问题" },
        { "嗯，帮我打开。再帮我关掉！", "帮我打开" },
        { "  ？！\n ", "？！" },
        { " 好的 ", "好的" },
        { sentence80, sentence80 },
        { sentence80 + u'多' + u'。', QString(78, u'字') + QChar(0x2026) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MuseumShortRecordingPolicy::preview(c.text), c.expected) << c.text.toStdString();
}

TEST(MuseumSourceFilterTest, RawValuesAndAdmittedRecords)
{
    for (MuseumSourceFilter filter : kAllMuseumSourceFilters)
        EXPECT_EQ(museumSourceFilterFromString(toString(filter)), filter);
    EXPECT_EQ(toString(MuseumSourceFilter::shortRecordings), "shortRecordings");
    // Neither case nor surrounding spaces are forgiven here, unlike in the folder selections, and
    // an empty string is not taken as "all".
    for (const char* raw : { "Documents", "ALL", " all", "", "short", "shortrecordings" })
        EXPECT_EQ(museumSourceFilterFromString(QString::fromUtf8(raw)), std::nullopt) << raw;

    struct Case {
        MuseumSourceFilter filter;
        bool document;
        bool shortRecording;
    };
    const Case cases[] = {
        { MuseumSourceFilter::all, true, true },
        { MuseumSourceFilter::documents, true, false },
        { MuseumSourceFilter::shortRecordings, false, true },
        { MuseumSourceFilter::none, false, false },
    };
    for (const Case& c : cases) {
        // Any folder other than 短录音 counts as documents, so with a trailing space the name follows
        // the document column.
        EXPECT_EQ(admits(c.filter, u"工作"), c.document);
        EXPECT_EQ(admits(c.filter, u"短录音"), c.shortRecording);
        // Only the exact folder name makes a short recording.
        EXPECT_EQ(admits(c.filter, u"短录音 "), c.document);
    }
}

} // namespace
} // namespace velmora
