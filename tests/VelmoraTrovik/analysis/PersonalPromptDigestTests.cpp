// The personal extraction, source-frame and review prompts byte for byte: a
// changed character changes what the models were tuned against.

#include "VelmoraTrovik/analysis/PersonalOrganizationPromptFixtures.h"
#include "VelmoraTrovik/analysis/PersonalPromptFixtures.h"

#include "VelmoraTrovik/sessions/analysis/personal/PersonalConsolidation.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalExtraction.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalFidelityReview.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalOrganization.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalSourceFrameStage.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalTopicPriorities.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;
namespace fx = personal_prompt_fixtures;
using Purpose = LongSessionPromptPurpose;
using Frame = PersonalSourceFrame;

// Each prompt is checked whole, and the cloud and review prompts also in slices, which narrow a
// mismatch down to one block. Changing a prompt on purpose means updating its fixture text and its
// digest together.
TEST(PersonalPromptDigests, everyPromptAndBlockHasItsExactBytes)
{
    const Frame owner { Frame::Kind::owner, { u"S000001"_qs } };
    const Frame external { Frame::Kind::external, { u"S000001"_qs } };
    // Without a frame this prompt carries the unknown paragraph. It differs from the local
    // personal row in the fourth argument alone.
    const QString cloud
        = PMA::makeExtractionMode(1, Purpose::personal, false, false, std::nullopt, std::nullopt)
              .systemPrompt;
    const QString review = PMA::makeFidelityReviewMode(1, std::nullopt).systemPrompt;
    // The cloud prompt is lead-in, preservation, frame paragraph, narrative and output rules, in
    // that order, and the slice offsets add up from the fixture sizes. With sizes of 10, 20, 5 and
    // 30, the narrative would start at 35 and the output rules at 65. A built block that changes
    // length therefore also shifts the slices after it.
    const qsizetype leadIn = fx::cloudExtractionLeadIn.size();
    const qsizetype preservation = fx::cloudExtractionPreservation.size();
    // The unknown paragraph sits in the review prompt as well, so the same size is skipped there
    // to reach the checklist.
    const qsizetype frame = fx::unknownFrame.size();
    const qsizetype narrative = fx::cloudExtractionNarrative.size();
    // The built text is held by value because the builders and slices yield temporaries, while the
    // expected text refers to a fixture at namespace scope.
    const struct {
        const char* name;
        QString built;
        const QString& expected;
        const char* sha256;
    } rows[] = {
        { "owner paragraph", PMA::sourceFrameParagraph(owner), fx::ownerFrame, fx::ownerFrameSHA256 },
        { "external paragraph", PMA::sourceFrameParagraph(external), fx::externalFrame,
            fx::externalFrameSHA256 },
        { "unknown paragraph", PMA::sourceFrameParagraph(std::nullopt), fx::unknownFrame,
            fx::unknownFrameSHA256 },
        { "meeting extraction",
            PMA::makeExtractionMode(1, Purpose::meeting, false, true, std::nullopt, std::nullopt)
                .systemPrompt,
            fx::meetingExtraction, fx::meetingExtractionSHA256 },
        { "local personal extraction",
            PMA::makeExtractionMode(1, Purpose::personal, false, true, std::nullopt, std::nullopt)
                .systemPrompt,
            fx::localPersonalExtraction, fx::localPersonalExtractionSHA256 },
        { "cloud personal extraction", cloud, fx::cloudExtractionUnknown, fx::cloudExtractionUnknownSHA256 },
        { "cloud extraction lead-in", cloud.left(leadIn), fx::cloudExtractionLeadIn,
            fx::cloudExtractionLeadInSHA256 },
        { "cloud extraction preservation", cloud.mid(leadIn, preservation), fx::cloudExtractionPreservation,
            fx::cloudExtractionPreservationSHA256 },
        { "cloud extraction narrative rules", cloud.mid(leadIn + preservation + frame, narrative),
            fx::cloudExtractionNarrative, fx::cloudExtractionNarrativeSHA256 },
        { "cloud extraction output rules", cloud.mid(leadIn + preservation + frame + narrative),
            fx::cloudExtractionOutputRules, fx::cloudExtractionOutputRulesSHA256 },
        { "source frame", PMA::makeSourceFrameMode(1).systemPrompt, fx::sourceFrame, fx::sourceFrameSHA256 },
        { "fidelity review", review, fx::reviewUnknown, fx::reviewUnknownSHA256 },
        { "review lead-in", review.left(fx::reviewLeadIn.size()), fx::reviewLeadIn, fx::reviewLeadInSHA256 },
        { "review checklist", review.mid(fx::reviewLeadIn.size() + frame), fx::reviewChecklist,
            fx::reviewChecklistSHA256 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString sha = QString::fromLatin1(row.sha256);
        // The three checks tell the causes apart. If this one fails, fixture and digest disagree;
        // if it passes and the next two fail, the builder's text has changed. They are EXPECTs, so
        // the remaining rows still run.
        EXPECT_EQ(LongSessionStableSHA256::hexDigest(row.expected), sha) << "the fixture itself";
        EXPECT_EQ(LongSessionStableSHA256::hexDigest(row.built), sha);
        EXPECT_EQ(row.built, row.expected);
    }
    // The frame-aware prompts take the owner and external paragraphs in the
    // same place.
    EXPECT_EQ(PMA::makeExtractionMode(1, Purpose::personal, false, false, std::nullopt, owner).systemPrompt,
        fx::cloudExtractionLeadIn + fx::cloudExtractionPreservation + fx::ownerFrame
            + fx::cloudExtractionNarrative + fx::cloudExtractionOutputRules);
    EXPECT_EQ(PMA::makeFidelityReviewMode(1, external).systemPrompt,
        fx::reviewLeadIn + fx::externalFrame + fx::reviewChecklist);
}

TEST(PersonalPromptDigests, theFrameAndReviewModesAreCalledWithTheirLimits)
{
    const StructureMode frame = PMA::makeSourceFrameMode(900);
    const StructureMode review = PMA::makeFidelityReviewMode(900, std::nullopt);
    // The ids are compared in full, version suffix included, so a new version of either mode has
    // to be entered here too.
    EXPECT_EQ(frame.id, u"post_personal_source_frame_json_v2"_qs);
    EXPECT_EQ(review.id, u"post_personal_fidelity_review_json_v6_role_correction_style"_qs);
    for (const StructureMode& mode : { frame, review }) {
        SCOPED_TRACE(mode.id.toStdString());
        // The limit of 900 comes back as 1028, which is 128 more than was passed in. The modes in
        // the last test return their limit unchanged.
        EXPECT_EQ(mode.maxTranscriptCharsOverride, std::optional<qint64>(1028));
        EXPECT_EQ(mode.maxOutputTokens, 4096);
        EXPECT_EQ(mode.localMaxOutputTokens, 4096);
        // This temperature holds for the frame and review modes; the consolidation, organisation
        // and priority modes use 0.1.
        EXPECT_DOUBLE_EQ(mode.temperature, 0.15);
        EXPECT_FALSE(mode.allowsFoundationModels);
        EXPECT_FALSE(mode.usesCommonPrefix);
        EXPECT_FALSE(mode.usesSourceUnitDetailJSON);
        EXPECT_EQ(mode.userPromptTemplate, u"{{transcript}}"_qs);
        EXPECT_EQ(mode.displayName.size(), 3);
    }
    EXPECT_EQ(frame.displayName.value(u"en"_qs), u"Recording source context"_qs);
    EXPECT_EQ(review.displayName.value(u"zhCN"_qs), u"观点来源保真复核"_qs);
}

TEST(PersonalPromptDigests, theConsolidationOrganisationAndPriorityPromptsHaveTheirExactBytes)
{
    namespace ox = personal_organization_prompt_fixtures;
    // No frame is passed, so this text is compared with the fixture for the unknown frame. The
    // rules row takes its slice from the right-hand end, which proves that the rules close the
    // prompt and nothing follows them.
    const QString rewrite = PMA::makePersonalConsolidationRewriteMode(1, std::nullopt).systemPrompt;
    const struct {
        const char* name;
        QString built;
        const QString& expected;
        const char* sha256;
    } rows[] = {
        { "consolidation grouping", PMA::makePersonalConsolidationGroupingMode(1).systemPrompt,
            ox::consolidationGrouping, ox::consolidationGroupingSHA256 },
        { "consolidation rewrite", rewrite, ox::consolidationRewriteUnknown,
            ox::consolidationRewriteUnknownSHA256 },
        { "consolidation rules", rewrite.right(ox::consolidationRewriteRules.size()),
            ox::consolidationRewriteRules, ox::consolidationRewriteRulesSHA256 },
        { "organisation", PMA::makePersonalOrganizationMode(1).systemPrompt, ox::organization,
            ox::organizationSHA256 },
        { "topic priority", PMA::makePersonalTopicPriorityMode(1).systemPrompt, ox::topicPriority,
            ox::topicPrioritySHA256 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString sha = QString::fromLatin1(row.sha256);
        EXPECT_EQ(LongSessionStableSHA256::hexDigest(row.expected), sha) << "the fixture itself";
        EXPECT_EQ(LongSessionStableSHA256::hexDigest(row.built), sha);
        EXPECT_EQ(row.built, row.expected);
    }
    // The rewrite takes the frame paragraph between the extraction's blocks.
    const Frame owner { Frame::Kind::owner, { u"S000001"_qs } };
    // The owner variant is searched for the joined blocks instead of being compared whole. The
    // match still requires the three blocks to be adjacent and in this order, so text slipped in
    // beside the frame paragraph would fail it.
    const QString ownerRewrite = PMA::makePersonalConsolidationRewriteMode(1, owner).systemPrompt;
    EXPECT_TRUE(ownerRewrite.contains(
        fx::cloudExtractionPreservation + fx::ownerFrame + fx::cloudExtractionNarrative));
    // The four modes share one set of limits, so they are built with the same value and checked in
    // one loop; the trace names the mode by its id.
    for (const StructureMode& mode : { PMA::makePersonalConsolidationGroupingMode(77),
             PMA::makePersonalConsolidationRewriteMode(77, owner), PMA::makePersonalOrganizationMode(77),
             PMA::makePersonalTopicPriorityMode(77) }) {
        SCOPED_TRACE(mode.id.toStdString());
        // Here 77 must come back as 77, without the extra 128 that the frame and review modes add.
        EXPECT_EQ(mode.maxTranscriptCharsOverride, std::optional<qint64>(77));
        EXPECT_DOUBLE_EQ(mode.temperature, 0.1);
        EXPECT_EQ(mode.maxOutputTokens, 4096);
        EXPECT_EQ(mode.localMaxOutputTokens, 4096);
        EXPECT_FALSE(mode.allowsFoundationModels);
        EXPECT_EQ(mode.displayName.size(), 3);
    }
}

} // namespace
} // namespace velmora::test
