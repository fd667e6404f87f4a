/*
 * Holds the fixed table of prompts, temperatures and token limits for the insight calls, and the
 * choice of a row from it. Each accessor keeps its mode in a function-local static and returns a
 * reference to that one object, built through `insightMode` so the fields shared by all modes are
 * filled the same way. `insightGenerationContract` copies the fitting modes into a contract by
 * value and adds the prompt versions and the evidence policy. The overload that takes settings
 * only looks up the provider and passes it on.
 */
#include "VelmoraTrovik/sessions/insights/InsightGenerationModes.h"

#include "VelmoraTrovik/llm/StructureModePrompts.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/insights/CloudPersonalContentInstructions.h"
#include "VelmoraTrovik/sessions/insights/InsightModePrompts.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QStringList>

#include <span>

namespace velmora::LongSessionInsightService {

namespace {

namespace prompts = insight_mode_prompts;
using structure_mode_prompts::joinedLines;

// Prompt parts joined by one blank line.
QString joinParts(std::initializer_list<QString> parts)
{
    return QStringList(parts).join(QStringLiteral("\n\n"));
}

// Fills the fields that all modes share; anything special to one mode, such as a response shape or
// an input limit, is set by the caller on the returned copy. `name` is called here three times,
// once per language, so the display names are fixed when the mode is built and need no later
// lookup.
StructureMode insightMode(const char16_t* id, QString (*name)(AppLanguage), QString systemPrompt,
    double temperature, qint64 maxOutputTokens, qint64 localMaxOutputTokens)
{
    StructureMode mode;
    mode.id = QString::fromUtf16(id);
    mode.displayName = {
        { QStringLiteral("zhCN"), name(AppLanguage::zhCN) },
        { QStringLiteral("zhTW"), name(AppLanguage::zhTW) },
        { QStringLiteral("en"), name(AppLanguage::en) },
    };
    mode.systemPrompt = std::move(systemPrompt);
    // The whole user message is the input the calling step lays out.
    mode.userPromptTemplate = QStringLiteral("{{transcript}}");
    // Two output limits are kept side by side because one mode can carry different ones: the cloud
    // rolling mode has 3072 here and 768 as its local limit, while the local rolling modes have
    // 1536 in both.
    mode.temperature = temperature;
    mode.maxOutputTokens = maxOutputTokens;
    mode.localMaxOutputTokens = localMaxOutputTokens;
    return mode;
}

} // namespace

const StructureMode& localDirectRollingMode()
{
    // The lambda lets the mode be changed after `insightMode` returns and still be stored as
    // const. The response shape has to be set in here, since nothing can alter the static
    // afterwards.
    static const StructureMode mode = [] {
        StructureMode built
            = insightMode(u"insight_rolling_local_meeting_json_v1", &LongSessionL10n::insightsModeName,
                joinParts({ joinedLines(prompts::kMeetingPreambleLines),
                    joinedLines(prompts::kLocalMeetingRollingLines) }),
                0.1, 1536, 1536);
        built.localMeetingResponseShape = LocalMeetingResponseShape::rolling;
        return built;
    }();
    return mode;
}

const StructureMode& rollingMode()
{
    // Returns the very same object as `localDirectRollingMode`, so the two cannot drift apart and
    // even their addresses are equal.
    return localDirectRollingMode();
}

const StructureMode& cloudRollingMode()
{
    static const StructureMode mode = insightMode(u"insight_rolling_cloud_authoring_jsonl_v4_fidelity",
        &LongSessionL10n::rollingInsightModeName, joinedLines(prompts::kCloudMeetingRollingLines), 0.1, 3072,
        768);
    return mode;
}

const StructureMode& personalLocalDirectRollingMode()
{
    static const StructureMode mode
        = insightMode(u"personal_reflection_rolling_local_direct_json_v6", &LongSessionL10n::insightsModeName,
            joinedLines(prompts::kLocalPersonalRollingLines), 0.1, 1536, 1536);
    return mode;
}

const StructureMode& personalCloudRollingMode()
{
    // The shared content instructions stand between the introduction and the closing lines, each
    // part set off by a blank line. A change in `cloudPersonalContentInstructions` therefore
    // changes this prompt too, while the mode id stays as written here.
    static const StructureMode mode = insightMode(
        u"personal_reflection_rolling_cloud_jsonl_v5_fidelity_style",
        &LongSessionL10n::personalReflectionsModeName,
        joinParts({ joinedLines(prompts::kCloudPersonalRollingIntroductionLines),
            cloudPersonalContentInstructions(), joinedLines(prompts::kCloudPersonalRollingClosingLines) }),
        0.1, 3072, 768);
    return mode;
}

const StructureMode& summaryMode()
{
    static const StructureMode mode = [] {
        StructureMode built
            = insightMode(u"insight_summary_local_meeting_v1", &LongSessionL10n::insightSummaryModeName,
                joinParts({ joinedLines(prompts::kMeetingPreambleLines),
                    joinedLines(prompts::kLocalMeetingSummaryLines) }),
                0.2, 768, 768);
        built.localMeetingResponseShape = LocalMeetingResponseShape::citedSummary;
        return built;
    }();
    return mode;
}

const StructureMode& cloudSummaryMode()
{
    static const StructureMode mode = insightMode(u"insight_summary_cloud_source_point_detail_v2",
        &LongSessionL10n::insightSummaryModeName, joinedLines(prompts::kCloudMeetingSummaryLines), 0.1, 1600,
        768);
    return mode;
}

const StructureMode& personalSummaryMode()
{
    // Both the cloud and the local personal contract use this mode, so an edit here reaches both
    // providers.
    static const StructureMode mode = insightMode(u"personal_reflection_summary_evidence_lines_v2",
        &LongSessionL10n::personalReviewModeName, joinedLines(prompts::kPersonalSummaryLines), 0.15, 768,
        768);
    return mode;
}

const StructureMode& finalMeetingNotesMode()
{
    static const StructureMode mode = [] {
        StructureMode built = insightMode(u"insight_final_meeting_notes_hierarchical_json_v3_fidelity",
            &LongSessionL10n::finalMeetingNotesModeName, joinedLines(prompts::kFinalMeetingNotesLines), 0.2,
            8192, 768);
        // Set on this mode alone; the other modes built here leave the override at its default.
        built.maxTranscriptCharsOverride = 1'000'000;
        return built;
    }();
    return mode;
}

InsightGenerationContract insightGenerationContract(
    StructureProviderKind provider, LongSessionPromptPurpose purpose)
{
    InsightGenerationContract contract;
    // Everything that is not a meeting takes the personal branch below, so a new purpose value
    // would get the personal modes without any error.
    const bool meeting = purpose == LongSessionPromptPurpose::meeting;
    if (provider == StructureProviderKind::cloud) {
        contract.provider = StructureProviderKind::cloud;
        contract.evidencePolicy = LongSessionInsightEvidencePolicy::cloudSourcePointDetailV1;
        if (meeting) {
            contract.rollingMode = cloudRollingMode();
            contract.summaryMode = cloudSummaryMode();
            contract.finalNotesMode = finalMeetingNotesMode();
            contract.rollingPromptVersion
                = QStringLiteral("long-session-insight-rolling-v13-cloud-fidelity-jsonl");
            contract.summaryPromptVersion = QStringLiteral("insight-summary-v4-cloud-evidence-lines");
            contract.finalNotesPromptVersion
                = QStringLiteral("long-session-final-meeting-notes-hierarchical-v3");
        } else {
            // The final-notes mode and its prompt version both stay unset here. In the meeting
            // branch they are set together, and that pairing must hold for a reader that tests
            // only one of them.
            contract.rollingMode = personalCloudRollingMode();
            contract.summaryMode = personalSummaryMode();
            contract.rollingPromptVersion
                = QStringLiteral("personal-reflection-rolling-v5-cloud-fidelity-style");
            contract.summaryPromptVersion = QStringLiteral("personal-reflection-summary-v2-evidence-lines");
        }
        return contract;
    }
    // The on-device model has no contract of its own: it counts as local.
    contract.provider = StructureProviderKind::localHTTP;
    // This policy matches the one that the local direct parser puts on its cards and revisions, so
    // the two must change together.
    contract.evidencePolicy = LongSessionInsightEvidencePolicy::localDirectV10;
    if (meeting) {
        contract.rollingMode = localDirectRollingMode();
        contract.summaryMode = summaryMode();
        contract.rollingPromptVersion = QStringLiteral("local-meeting-rolling-rewrite-v1");
        contract.summaryPromptVersion = QStringLiteral("local-meeting-summary-rewrite-v1");
    } else {
        contract.rollingMode = personalLocalDirectRollingMode();
        // Same mode and same version string as in the cloud branch; a new version of the personal
        // summary prompt has to be entered in both places.
        contract.summaryMode = personalSummaryMode();
        contract.rollingPromptVersion = QStringLiteral("personal-reflection-rolling-v7-local-direct-json");
        contract.summaryPromptVersion = QStringLiteral("personal-reflection-summary-v2-evidence-lines");
    }
    return contract;
}

InsightGenerationContract insightGenerationContract(
    const AppSettings& settings, LongSessionPromptPurpose purpose)
{
    // The provider is read at the time of the call, so a contract obtained earlier does not follow
    // a later change of settings.
    return insightGenerationContract(settings.effectiveLongSessionStructureProvider(), purpose);
}

} // namespace velmora::LongSessionInsightService
