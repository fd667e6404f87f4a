/*
 * Pins the setup behind insight generation: which modes, prompt versions and evidence rule a
 * provider and purpose lead to, what each mode holds, and the exact text of each system prompt.
 * Apart from the settings test, the tests walk tables of literal expected values and compare them
 * with what the library functions return, so an edit in the library cannot quietly change its own
 * expectation. The mode IDs link the tables: an ID expected from a contract appears again in the
 * mode table, and both must change together. The tests share no mutable state and need no order.
 */
#include "VelmoraTrovik/sessions/insights/CloudPersonalContentInstructions.h"
#include "VelmoraTrovik/sessions/insights/InsightGenerationModes.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/text/Graphemes.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

using namespace LongSessionInsightService;
using Provider = StructureProviderKind;
using Purpose = LongSessionPromptPurpose;
using Policy = LongSessionInsightEvidencePolicy;

// One expected contract. The first two fields are the input and the rest is what
// insightGenerationContract must return for them. The rows are brace-initialised by position, and
// several neighbours are plain strings, so two swapped values would still compile.
struct ContractRow {
    Provider provider;
    Purpose purpose;
    // Kept apart from the requested provider because the two can differ: a request for
    // foundationModels comes back with localHTTP here.
    Provider recorded;
    QString rollingModeID;
    QString summaryModeID;
    // Empty where the contract offers no final notes. Only the cloud meeting row fills it,
    // together with its prompt version below.
    std::optional<QString> finalNotesModeID;
    QString rollingPromptVersion;
    QString summaryPromptVersion;
    std::optional<QString> finalNotesPromptVersion;
    Policy policy;
};

// Covers six pairs of provider and purpose: the four rows written out, plus the two local rows
// repeated for the on-device provider. The evidence rule follows the provider and not the purpose,
// so both local rows share one policy and both cloud rows share the other.
TEST(InsightGenerationContract, ProviderAndPurposePickTheModesVersionsAndEvidenceRule)
{
    const ContractRow localMeeting { Provider::localHTTP, Purpose::meeting, Provider::localHTTP,
        u"insight_rolling_local_meeting_json_v1"_qs, u"insight_summary_local_meeting_v1"_qs, std::nullopt,
        u"local-meeting-rolling-rewrite-v1"_qs, u"local-meeting-summary-rewrite-v1"_qs, std::nullopt,
        Policy::localDirectV10 };
    // The personal summary mode and its prompt version are the same here and in the cloud personal
    // row. Only the rolling half and the evidence policy differ, so a change to that summary has
    // to be made in both rows.
    const ContractRow localPersonal { Provider::localHTTP, Purpose::personal, Provider::localHTTP,
        u"personal_reflection_rolling_local_direct_json_v6"_qs,
        u"personal_reflection_summary_evidence_lines_v2"_qs, std::nullopt,
        u"personal-reflection-rolling-v7-local-direct-json"_qs,
        u"personal-reflection-summary-v2-evidence-lines"_qs, std::nullopt, Policy::localDirectV10 };
    const std::vector<ContractRow> rows {
        localMeeting,
        localPersonal,
        { Provider::cloud, Purpose::meeting, Provider::cloud,
            u"insight_rolling_cloud_authoring_jsonl_v4_fidelity"_qs,
            u"insight_summary_cloud_source_point_detail_v2"_qs,
            u"insight_final_meeting_notes_hierarchical_json_v3_fidelity"_qs,
            u"long-session-insight-rolling-v13-cloud-fidelity-jsonl"_qs,
            u"insight-summary-v4-cloud-evidence-lines"_qs,
            u"long-session-final-meeting-notes-hierarchical-v3"_qs, Policy::cloudSourcePointDetailV1 },
        { Provider::cloud, Purpose::personal, Provider::cloud,
            u"personal_reflection_rolling_cloud_jsonl_v5_fidelity_style"_qs,
            u"personal_reflection_summary_evidence_lines_v2"_qs, std::nullopt,
            u"personal-reflection-rolling-v5-cloud-fidelity-style"_qs,
            u"personal-reflection-summary-v2-evidence-lines"_qs, std::nullopt,
            Policy::cloudSourcePointDetailV1 },
    };
    // The on-device model is recorded as a local provider.
    std::vector<ContractRow> all = rows;
    // The loop variable is a copy, so the named rows stay as they are. Only the requested provider
    // is replaced; the recorded one stays localHTTP, which is the point being checked.
    for (ContractRow row : { localMeeting, localPersonal }) {
        row.provider = Provider::foundationModels;
        all.push_back(row);
    }
    for (const ContractRow& row : all) {
        // Names the pair in a failure message, since the expectations below are the same lines for
        // all six rows.
        SCOPED_TRACE(toString(row.provider).toStdString() + " " + toString(row.purpose).toStdString());
        const InsightGenerationContract contract = insightGenerationContract(row.provider, row.purpose);
        EXPECT_EQ(contract.provider, row.recorded);
        EXPECT_EQ(contract.rollingMode.id, row.rollingModeID);
        EXPECT_EQ(contract.summaryMode.id, row.summaryModeID);
        // The mode may be absent, so it is reduced to an optional ID first. Absent then equals an
        // empty expectation, and the ID is not read from a missing mode.
        EXPECT_EQ(contract.finalNotesMode ? std::optional(contract.finalNotesMode->id) : std::nullopt,
            row.finalNotesModeID);
        EXPECT_EQ(contract.rollingPromptVersion, row.rollingPromptVersion);
        EXPECT_EQ(contract.summaryPromptVersion, row.summaryPromptVersion);
        EXPECT_EQ(contract.finalNotesPromptVersion, row.finalNotesPromptVersion);
        EXPECT_EQ(contract.evidencePolicy, row.policy);
    }
}

// Checks the overload that takes settings against the overload that takes a provider, so the
// contract's content is not repeated here. Only the choice of provider is under test, first with
// the separate long-session model off and then with it on.
TEST(InsightGenerationContract, FollowsTheProviderLongSessionsUseNow)
{
    AppSettings settings;
    settings.setStructureProviderStorage(u"cloud"_qs);
    settings.setUseSeparateLongSessionStructureAI(false);
    EXPECT_EQ(insightGenerationContract(settings, Purpose::meeting),
        insightGenerationContract(Provider::cloud, Purpose::meeting));
    // A separate long-session model wins over the dictation provider.
    settings.setUseSeparateLongSessionStructureAI(true);
    // The general provider is still cloud from the first half. A local contract can therefore only
    // come from this long-session value.
    settings.setLongSessionStructureProviderStorage(u"localHTTP"_qs);
    EXPECT_EQ(insightGenerationContract(settings, Purpose::personal),
        insightGenerationContract(Provider::localHTTP, Purpose::personal));
}

// One expected mode. The row holds a reference, so the mode it names has to outlive the table that
// modeRows returns; a mode function that handed back a temporary would leave the reference
// dangling.
struct ModeRow {
    const StructureMode& mode;
    QString id;
    QStringList names; // zhCN, zhTW, en
    double temperature;
    qint64 maxOutputTokens;
    // Budget for local use, separate from the general one. The cloud rolling modes have 3072 and
    // 768, while the two local rolling modes have 1536 in both.
    qint64 localMaxOutputTokens;
    std::optional<LocalMeetingResponseShape> shape;
    std::optional<qint64> maxTranscriptChars;
    // Independent of the response shape: the personal local rolling mode has a schema but no
    // shape, and the local meeting summary has a shape but no schema.
    bool hasResponseSchema;
};

// Builds the table of eight modes. The two name lists cover modes that show the same title, such
// as the local meeting and personal local rolling modes. Final meeting notes is the only row that
// overrides the transcript limit, with 1,000,000 characters.
std::vector<ModeRow> modeRows()
{
    const QStringList insights { u"观点"_qs, u"觀點"_qs, u"Insights"_qs };
    const QStringList summary { u"观点总览"_qs, u"觀點總覽"_qs, u"Insight summary"_qs };
    return {
        { localDirectRollingMode(), u"insight_rolling_local_meeting_json_v1"_qs, insights, 0.1, 1536, 1536,
            LocalMeetingResponseShape::rolling, std::nullopt, true },
        { cloudRollingMode(), u"insight_rolling_cloud_authoring_jsonl_v4_fidelity"_qs,
            { u"滚动观点"_qs, u"滾動觀點"_qs, u"Rolling insight"_qs }, 0.1, 3072, 768, std::nullopt,
            std::nullopt, false },
        { personalLocalDirectRollingMode(), u"personal_reflection_rolling_local_direct_json_v6"_qs, insights,
            0.1, 1536, 1536, std::nullopt, std::nullopt, true },
        { personalCloudRollingMode(), u"personal_reflection_rolling_cloud_jsonl_v5_fidelity_style"_qs,
            { u"个人想法"_qs, u"個人想法"_qs, u"Personal reflections"_qs }, 0.1, 3072, 768, std::nullopt,
            std::nullopt, false },
        { summaryMode(), u"insight_summary_local_meeting_v1"_qs, summary, 0.2, 768, 768,
            LocalMeetingResponseShape::citedSummary, std::nullopt, false },
        { cloudSummaryMode(), u"insight_summary_cloud_source_point_detail_v2"_qs, summary, 0.1, 1600, 768,
            std::nullopt, std::nullopt, false },
        { personalSummaryMode(), u"personal_reflection_summary_evidence_lines_v2"_qs,
            { u"个人回顾"_qs, u"個人回顧"_qs, u"Personal review"_qs }, 0.15, 768, 768, std::nullopt,
            std::nullopt, false },
        { finalMeetingNotesMode(), u"insight_final_meeting_notes_hierarchical_json_v3_fidelity"_qs,
            { u"会后笔记"_qs, u"會後筆記"_qs, u"Final meeting notes"_qs }, 0.2, 8192, 768, std::nullopt,
            1'000'000, false },
    };
}

TEST(InsightGenerationModes, EachModeCarriesItsFieldsAndOnlyTheLocalRollingModesASchema)
{
    // The schema is requested for a given transcript, so the sample holds one new line and one
    // related item, each with an ID. The same text goes to the modes that must return no schema.
    const QString transcript
        = u"[NEW_TRANSCRIPT]\n[S000001]我们下周发布。\n\n[RELATED_ITEMS]\n[H3_1]上次定了周三。"_qs;
    for (const ModeRow& row : modeRows()) {
        SCOPED_TRACE(row.id.toStdString());
        const StructureMode& mode = row.mode;
        EXPECT_EQ(mode.id, row.id);
        EXPECT_EQ(mode.name(AppLanguage::zhCN), row.names[0]);
        EXPECT_EQ(mode.name(AppLanguage::zhTW), row.names[1]);
        EXPECT_EQ(mode.name(AppLanguage::en), row.names[2]);
        EXPECT_EQ(mode.temperature, row.temperature);
        EXPECT_EQ(mode.maxOutputTokens, row.maxOutputTokens);
        EXPECT_EQ(mode.localMaxOutputTokens, row.localMaxOutputTokens);
        EXPECT_EQ(mode.localMeetingResponseShape, row.shape);
        EXPECT_EQ(mode.maxTranscriptCharsOverride, row.maxTranscriptChars);
        EXPECT_EQ(mode.userPromptTemplate, u"{{transcript}}"_qs);
        // One true flag is enough to fail this line, and the message will not say which of the
        // three it was.
        EXPECT_FALSE(mode.allowsFoundationModels || mode.usesCommonPrefix || mode.usesSourceUnitDetailJSON);
        EXPECT_FALSE(mode.localAllowedInsightKinds || mode.localRevisableInsightTargets
            || mode.localProseLeadOverride);
        EXPECT_EQ(mode.localResponseJSONSchema(transcript).has_value(), row.hasResponseSchema);
    }
    // The general rolling accessor has to equal the local meeting mode, so it needs no row of its
    // own.
    EXPECT_EQ(rollingMode(), localDirectRollingMode());
}

// The prompts are pinned by digest: any edit to a prompt must come with a new
// prompt-version identifier, and the tags and tokens the input builders and
// answer readers rely on must be in it.
TEST(InsightGenerationModes, PromptsAreTheGoldenTextsWithTheirTagsAndAnswerTokens)
{
    struct Golden {
        const StructureMode& mode;
        // Compared with Graphemes::count and not with QString::size(), so a count of UTF-16 units
        // is the wrong number to paste here.
        qsizetype characters;
        QString sha256;
        // Pieces that must appear literally, with the same case and spacing. The digest alone
        // would accept a prompt without them once it had been updated; this list would still fail.
        QStringList required;
    };
    // Shared by both cloud rolling prompts. The personal one must also contain the whole text of
    // cloudPersonalContentInstructions(), so an edit to that text changes the personal digest too.
    const QStringList cloudRolling { u"[SELECTABLE_CANDIDATES]"_qs, u"[BACKGROUND_ONLY]"_qs,
        u"[PUBLISHED_CONTEXT_ONLY]"_qs, u"\"source\""_qs, u"\"type\""_qs, u"\"title\""_qs, u"\"detail\""_qs,
        u"JSON Lines"_qs, u"NO_NEW_POINT"_qs };
    const std::vector<Golden> goldens {
        { localDirectRollingMode(), 3111,
            u"9f603f635acb34150f9bf332fc5bc28f49aeaed17ead7c1eca6e9c901ae6207b"_qs,
            { u"[NEW_TRANSCRIPT]"_qs, u"[RELATED_ITEMS]"_qs, u"[BACKGROUND_ONLY]"_qs, u"{\"items\":[]}"_qs,
                u"\"op\""_qs, u"\"revise\""_qs, u"\"sourceStartID\""_qs, u"\"sourceEndID\""_qs,
                u"\"target\""_qs, u"\"historySourceIDs\""_qs } },
        { cloudRollingMode(), 945, u"481e8d41ef113c2462f4d75ace1e3e0f6ecf1470bdf0fddc2c4ee35a85c29fce"_qs,
            cloudRolling },
        { personalLocalDirectRollingMode(), 2547,
            u"8ae821f026cddc0b7c08e2684a7ba513665795c9d2a0af3032a33117db6b5fd4"_qs,
            { u"[NEW_TRANSCRIPT]"_qs, u"[PUBLISHED_CONTEXT_ONLY]"_qs, u"REVISABLE"_qs,
                u"\"sourceStartID\""_qs, u"\"sourceEndID\""_qs, u"\"op\":\"add\""_qs, u"\"op\":\"revise\""_qs,
                u"\"target\""_qs, u"{\"items\":[]}"_qs } },
        { personalCloudRollingMode(), 5775,
            u"7133dd4d268bfbe1cd6fe6a97043ab9593e1f38a061eb6d72ef0bed9924ad9df"_qs,
            cloudRolling + QStringList { cloudPersonalContentInstructions() } },
        { summaryMode(), 2322, u"c52ba65ff772a0daf878e24f74d1c6c0577a0699a6cc167d397bd57d1b219255"_qs,
            { u"SOURCES: S1,S2 | TEXT: "_qs } },
        { cloudSummaryMode(), 484, u"9408520c6a2e19d53634293992c2adb14e4c8bc8c23fc67dbcd73d5fc8e35cc3"_qs,
            { u"SOURCE_ID"_qs, u"POINT"_qs, u"DETAIL"_qs, u"SOURCE"_qs,
                u"所有 TEXT 正文合计不得超过 300 字"_qs, u"SOURCES: S1,S2 | TEXT: "_qs } },
        { personalSummaryMode(), 425, u"a8cd5b1fba5c02386f95a033d2476511274e0f0b020fec3203bfe2537a1fc9be"_qs,
            { u"SOURCE_ID"_qs, u"300"_qs,
                u"SOURCES: S1,S2 | TEXT: <一句有引用依据、主体与条件准确的完整陈述>"_qs } },
        { finalMeetingNotesMode(), 3628,
            u"90c32e98e98329e7bcbc0db672f6cdefd3e801b7caf0e5281daad379ec05a10f"_qs,
            { u"[FULL_TRANSCRIPT]"_qs, u"[PROCESS_LEDGER]"_qs, u"\"notes\""_qs, u"\"details\""_qs,
                u"\"sources\""_qs, u"\"dispositions\""_qs, u"\"duplicate\""_qs, u"\"ignore\""_qs,
                u"\"summary\""_qs } },
    };
    for (const Golden& golden : goldens) {
        SCOPED_TRACE(golden.mode.id.toStdString());
        const QString& prompt = golden.mode.systemPrompt;
        // Count and digest are both checked without stopping, so one run shows both new values
        // after an edit.
        EXPECT_EQ(Graphemes::count(prompt), golden.characters);
        EXPECT_EQ(LongSessionStableSHA256::hexDigest(prompt), golden.sha256);
        EXPECT_FALSE(prompt.endsWith(u'\n'));
        // The message prints only the first 40 units, because one required piece is a full block
        // of instructions.
        for (const QString& token : golden.required)
            EXPECT_TRUE(prompt.contains(token)) << token.left(40).toStdString();
    }
    // The two local meeting prompts open with the same preamble.
    const QString preambleEnd = u"never in titles, details, or the overview."_qs;
    // The preamble ends after this 42-character sentence. Found at position 500, it gives a cut of
    // 542. If it is missing, indexOf returns -1 and the cut is 41.
    const qsizetype cut = localDirectRollingMode().systemPrompt.indexOf(preambleEnd) + preambleEnd.size();
    // Stops the test when the sentence is missing, as 41 is not greater than 42. Otherwise the
    // comparison below would cover just a few opening characters and prove little.
    ASSERT_GT(cut, preambleEnd.size());
    EXPECT_TRUE(summaryMode().systemPrompt.startsWith(localDirectRollingMode().systemPrompt.left(cut)));
}

} // namespace
} // namespace velmora
