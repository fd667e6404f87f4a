// The prompts of the meeting topic modes, byte for byte: a changed
// character changes what the models were tuned against.

#include "VelmoraTrovik/analysis/MeetingTopicPromptFixtures.h"

#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicAlignment.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicScanModes.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicSynthesis.h"
#include "VelmoraTrovik/sessions/analysis/meeting/TopicSubstageNotes.h"
#include "VelmoraTrovik/sessions/analysis/meeting/TopicSubstageReduction.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;
namespace fx = meeting_prompt_fixtures;

// Both values of the second argument point at the same fixture, and the local rows vary the third
// argument between zh, en and nothing. So a builder that lets the prompt text depend on either of
// these fails here, even if its cloud text is still right.
TEST(MeetingTopicPromptDigests, everyTopicModeSendsItsExactPrompt)
{
    // Six builders, two rows each. A new topic mode needs a cloud row and a local row, plus a text
    // and a digest in the fixtures header.
    const struct {
        const char* name;
        // The prompt itself, taken out of a mode that is a temporary in the row's initialiser; the
        // other fields of that mode are not looked at in this test.
        QString built;
        // A reference is enough, as the fixtures are namespace-scope constants that outlive the
        // table.
        const QString& expected;
        const char* sha256;
    } rows[] = {
        { "topic scan, cloud", PMA::makeMeetingTopicScanMode(3000, true, std::nullopt).systemPrompt,
            fx::topicScan, fx::topicScanSHA256 },
        { "topic scan, local", PMA::makeMeetingTopicScanMode(3000, false, u"zh"_qs).systemPrompt,
            fx::topicScan, fx::topicScanSHA256 },
        { "single window, cloud",
            PMA::makeSingleWindowMeetingTopicsMode(3000, true, std::nullopt).systemPrompt,
            fx::singleWindowTopics, fx::singleWindowTopicsSHA256 },
        { "single window, local", PMA::makeSingleWindowMeetingTopicsMode(3000, false, u"en"_qs).systemPrompt,
            fx::singleWindowTopics, fx::singleWindowTopicsSHA256 },
        { "stage note, cloud", PMA::makeMeetingTopicSubstageMode(3200, true, std::nullopt).systemPrompt,
            fx::topicSubstage, fx::topicSubstageSHA256 },
        { "stage note, local", PMA::makeMeetingTopicSubstageMode(3200, false, std::nullopt).systemPrompt,
            fx::topicSubstage, fx::topicSubstageSHA256 },
        { "alignment, cloud", PMA::makeMeetingTopicAlignmentMode(3000, true, std::nullopt).systemPrompt,
            fx::topicAlignment, fx::topicAlignmentSHA256 },
        { "alignment, local", PMA::makeMeetingTopicAlignmentMode(3000, false, u"zh"_qs).systemPrompt,
            fx::topicAlignment, fx::topicAlignmentSHA256 },
        { "synthesis, cloud", PMA::makeMeetingTopicSynthesisMode(3500, true, std::nullopt).systemPrompt,
            fx::topicSynthesis, fx::topicSynthesisSHA256 },
        { "synthesis, local", PMA::makeMeetingTopicSynthesisMode(3500, false, std::nullopt).systemPrompt,
            fx::topicSynthesis, fx::topicSynthesisSHA256 },
        { "stage merge, cloud",
            PMA::makeMeetingTopicSubstageReduceMode(3200, true, std::nullopt).systemPrompt,
            fx::topicSubstageReduce, fx::topicSubstageReduceSHA256 },
        { "stage merge, local", PMA::makeMeetingTopicSubstageReduceMode(3200, false, u"en"_qs).systemPrompt,
            fx::topicSubstageReduce, fx::topicSubstageReduceSHA256 },
    };
    for (const auto& row : rows) {
        // The assertions below read alike for all twelve rows, so the trace is what tells a
        // failing cloud row from its local twin.
        SCOPED_TRACE(row.name);
        const QString sha = QString::fromLatin1(row.sha256);
        // The fixture is checked against its digest first. If fixture and builder were edited in
        // the same way, the comparison of the two texts would still pass, and the digests are what
        // would fail.
        EXPECT_EQ(LongSessionStableSHA256::hexDigest(row.expected), sha) << "the fixture itself";
        EXPECT_EQ(LongSessionStableSHA256::hexDigest(row.built), sha);
        // Implied by the two digest checks when they pass, but on a failure this one prints both
        // texts, where a digest shows no more than that something differs.
        EXPECT_EQ(row.built, row.expected);
        // The raw literals close right after their last character, so a builder that reads its
        // text from a source with a final line break would differ by that one character. This
        // check names that case.
        EXPECT_FALSE(row.built.endsWith(u'\n'));
    }
}

// The cloud mode is checked field by field, and the local mode is then tied to it by a whole
// comparison. That way the numbers are stated once and still hold for both.
TEST(MeetingTopicPromptDigests, theAlignmentSynthesisAndMergeModeFields)
{
    const struct {
        StructureMode cloud;
        StructureMode local;
        const char* cloudID;
        const char* localID;
        // Expected on the local mode alone; the cloud mode must leave the shape unset.
        LocalMeetingResponseShape shape;
        double temperature;
        qint64 maxOutputTokens;
        // Both token limits sit on the cloud mode as well as on the local one. Alignment, for
        // example, carries 4096 and 2048 in each of its two modes.
        qint64 localMaxOutputTokens;
        const char* english;
    } rows[] = {
        { PMA::makeMeetingTopicAlignmentMode(3100, true, std::nullopt),
            PMA::makeMeetingTopicAlignmentMode(3100, false, std::nullopt),
            "post_meeting_cloud_topic_align_json_v1", "post_meeting_local_topic_align_json_v1",
            LocalMeetingResponseShape::topicAlignment, 0.1, 4096, 2048, "Global meeting topic alignment" },
        { PMA::makeMeetingTopicSynthesisMode(3100, true, std::nullopt),
            PMA::makeMeetingTopicSynthesisMode(3100, false, std::nullopt),
            "post_meeting_cloud_topic_synthesis_json_v1", "post_meeting_local_topic_synthesis_json_v1",
            LocalMeetingResponseShape::topicSynthesis, 0.15, 6144, 2560, "Meeting topic synthesis" },
        { PMA::makeMeetingTopicSubstageReduceMode(3100, true, std::nullopt),
            PMA::makeMeetingTopicSubstageReduceMode(3100, false, std::nullopt),
            "post_meeting_cloud_topic_substage_reduce_json_v2",
            "post_meeting_local_topic_substage_reduce_json_v2", LocalMeetingResponseShape::topicSubstageNotes,
            0.1, 4096, 2048, "Long topic stage merge" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cloudID);
        EXPECT_EQ(row.cloud.id, QString::fromLatin1(row.cloudID));
        EXPECT_EQ(row.local.id, QString::fromLatin1(row.localID));
        EXPECT_EQ(row.cloud.displayName.value(u"en"_qs), QString::fromLatin1(row.english));
        // Exact comparison of doubles works because both sides are meant to be the same literal,
        // such as 0.15, with no arithmetic in between.
        EXPECT_EQ(row.cloud.temperature, row.temperature);
        EXPECT_EQ(row.cloud.maxOutputTokens, row.maxOutputTokens);
        EXPECT_EQ(row.cloud.localMaxOutputTokens, row.localMaxOutputTokens);
        EXPECT_TRUE(row.cloud.allowsFoundationModels);
        // The first argument of the builders has to come back unchanged, 3100 in and 3100 out.
        EXPECT_EQ(row.cloud.maxTranscriptCharsOverride, 3100);
        EXPECT_FALSE(row.cloud.localMeetingResponseShape);
        EXPECT_EQ(row.local.localMeetingResponseShape, row.shape);
        // Level the two fields that may differ, the id and the response shape, and the rest must
        // be equal. A field that is set differently for local and cloud, and that the equality
        // operator compares, fails here without having a check of its own.
        StructureMode same = row.local;
        same.id = row.cloud.id;
        same.localMeetingResponseShape.reset();
        EXPECT_EQ(same, row.cloud);
    }
}

// The two calls differ in the language argument too, zh against none, so the closing comparison
// also shows that the language leaves the compared fields alone.
TEST(MeetingTopicPromptDigests, theStageNoteModeFields)
{
    const StructureMode cloud = PMA::makeMeetingTopicSubstageMode(3328, true, u"zh"_qs);
    const StructureMode local = PMA::makeMeetingTopicSubstageMode(3328, false, std::nullopt);
    EXPECT_EQ(cloud.id, u"post_meeting_cloud_topic_substage_json_v1"_qs);
    EXPECT_EQ(local.id, u"post_meeting_local_topic_substage_json_v1"_qs);
    EXPECT_EQ(cloud.displayName.value(u"en"_qs), u"Long topic stage distillation"_qs);
    // The display names are keyed by zhCN, not by the zh that the builders take as their language
    // argument.
    EXPECT_EQ(cloud.displayName.value(u"zhCN"_qs), u"长议题阶段提炼"_qs);
    EXPECT_EQ(cloud.temperature, 0.1);
    EXPECT_EQ(cloud.maxOutputTokens, 4096);
    EXPECT_EQ(cloud.localMaxOutputTokens, 2048);
    EXPECT_TRUE(cloud.allowsFoundationModels);
    EXPECT_EQ(cloud.maxTranscriptCharsOverride, 3328);
    EXPECT_FALSE(cloud.localMeetingResponseShape);
    EXPECT_EQ(local.localMeetingResponseShape, LocalMeetingResponseShape::topicSubstageNotes);
    StructureMode same = local;
    same.id = cloud.id;
    // Without this reset the comparison would fail on the shape, which the line before the copy
    // has just shown to be set on the local mode.
    same.localMeetingResponseShape.reset();
    EXPECT_EQ(same, cloud);
}

} // namespace
} // namespace velmora::test
