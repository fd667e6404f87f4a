// The prompts of the meeting topic modes, byte for byte: a changed
// character changes what the models were tuned against.

#include "VelmoraTrovik/analysis/MeetingTopicPromptFixtures.h"

#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicScanModes.h"
#include "VelmoraTrovik/sessions/analysis/meeting/TopicSubstageNotes.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;
namespace fx = meeting_prompt_fixtures;

TEST(MeetingTopicPromptDigests, everyTopicModeSendsItsExactPrompt)
{
    const struct {
        const char* name;
        QString built;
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
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString sha = QString::fromLatin1(row.sha256);
        EXPECT_EQ(LongSessionStableSHA256::hexDigest(row.expected), sha) << "the fixture itself";
        EXPECT_EQ(LongSessionStableSHA256::hexDigest(row.built), sha);
        EXPECT_EQ(row.built, row.expected);
        EXPECT_FALSE(row.built.endsWith(u'\n'));
    }
}

TEST(MeetingTopicPromptDigests, theStageNoteModeFields)
{
    const StructureMode cloud = PMA::makeMeetingTopicSubstageMode(3328, true, u"zh"_qs);
    const StructureMode local = PMA::makeMeetingTopicSubstageMode(3328, false, std::nullopt);
    EXPECT_EQ(cloud.id, u"post_meeting_cloud_topic_substage_json_v1"_qs);
    EXPECT_EQ(local.id, u"post_meeting_local_topic_substage_json_v1"_qs);
    EXPECT_EQ(cloud.displayName.value(u"en"_qs), u"Long topic stage distillation"_qs);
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
    same.localMeetingResponseShape.reset();
    EXPECT_EQ(same, cloud);
}

} // namespace
} // namespace velmora::test
