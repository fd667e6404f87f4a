// Every prompt and shared block the analysis modes send, byte for byte: a
// changed character changes what the models were tuned against.

#include "VelmoraTrovik/analysis/PromptFixtures.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingDuplicates.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingPromptBlocks.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingTitles.h"
#include "VelmoraTrovik/sessions/insights/CloudPersonalContentInstructions.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;
namespace fx = prompt_fixtures;
using Purpose = LongSessionPromptPurpose;

TEST(PostMeetingPromptDigests, everyPromptAndBlockHasItsExactBytes)
{
    const QString singlePass = PMA::makeMergeMode(1, false, Purpose::personal).systemPrompt;
    const QString& shared = cloudPersonalContentInstructions();
    const QString lead = singlePass.left(fx::personalSinglePassLead.size());
    const QString rules = singlePass.mid(fx::personalSinglePassLead.size() + shared.size());
    const struct {
        const char* name;
        QString built;
        const QString& expected;
        const char* sha256;
    } rows[] = {
        { "meeting preamble", PMA::meetingPreamble(), fx::meetingPreamble, fx::meetingPreambleSHA256 },
        { "four-kinds rules", PMA::fourKindsRuleBlock(), fx::fourKindsRules, fx::fourKindsRulesSHA256 },
        { "Chinese directive", PMA::titleLengthPromptDirective(u"zh"_qs), fx::directiveChinese,
            fx::directiveChineseSHA256 },
        { "English directive", PMA::titleLengthPromptDirective(u"en"_qs), fx::directiveEnglish,
            fx::directiveEnglishSHA256 },
        { "undetermined directive", PMA::titleLengthPromptDirective(std::nullopt), fx::directiveUndetermined,
            fx::directiveUndeterminedSHA256 },
        { "source title, Chinese", PMA::makeSourceTitleMode(1, u"zh"_qs).systemPrompt, fx::sourceTitleChinese,
            fx::sourceTitleChineseSHA256 },
        { "source title, English", PMA::makeSourceTitleMode(1, u"en"_qs).systemPrompt, fx::sourceTitleEnglish,
            fx::sourceTitleEnglishSHA256 },
        { "source title, undetermined", PMA::makeSourceTitleMode(1, std::nullopt).systemPrompt,
            fx::sourceTitleUndetermined, fx::sourceTitleUndeterminedSHA256 },
        { "title shortening", PMA::makeTitleShorteningMode(1, Purpose::personal, std::nullopt).systemPrompt,
            fx::titleShorteningUndetermined, fx::titleShorteningUndeterminedSHA256 },
        { "title shortening, Chinese",
            PMA::makeTitleShorteningMode(1, Purpose::meeting, u"zh"_qs).systemPrompt,
            fx::titleShorteningChinese, fx::titleShorteningChineseSHA256 },
        { "personal id merge", PMA::makeMergeMode(1, true, Purpose::personal).systemPrompt,
            fx::personalIdMerge, fx::personalIdMergeSHA256 },
        { "personal single pass, lead", lead, fx::personalSinglePassLead, fx::personalSinglePassLeadSHA256 },
        { "personal single pass, rules", rules, fx::personalSinglePassRules,
            fx::personalSinglePassRulesSHA256 },
        { "meeting id merge", PMA::makeMergeMode(1, true, Purpose::meeting).systemPrompt, fx::meetingIdMerge,
            fx::meetingIdMergeSHA256 },
        { "meeting cloud merge", PMA::makeMergeMode(1, false, Purpose::meeting).systemPrompt,
            fx::meetingCloudMerge, fx::meetingCloudMergeSHA256 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString sha = QString::fromLatin1(row.sha256);
        EXPECT_EQ(LongSessionStableSHA256::hexDigest(row.expected), sha) << "the fixture itself";
        EXPECT_EQ(LongSessionStableSHA256::hexDigest(row.built), sha);
        EXPECT_EQ(row.built, row.expected);
    }
    // The shared instructions stand between lead and rules unchanged.
    EXPECT_EQ(singlePass.mid(fx::personalSinglePassLead.size(), shared.size()), shared);
}

} // namespace
} // namespace velmora::test
