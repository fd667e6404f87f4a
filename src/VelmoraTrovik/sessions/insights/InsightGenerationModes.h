#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionInsightEvidencePolicy.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"
#include "VelmoraTrovik/values/StructureMode.h"
#include "VelmoraTrovik/values/StructureProviderKind.h"

#include <QString>

#include <optional>

namespace velmora {
class AppSettings;
}

// The model calls of the rolling insights and the contract that picks them.
// Every call runs through the structure pipeline under one of nine fixed
// modes: the rolling call, which turns the newest stretch of transcript into
// cards; the summary call, which turns verified cards into a short overview;
// and, for a cloud meeting, the final-notes call at the end. The input
// builders and answer readers rely on the section tags and answer formats
// these prompts fix. Each mode is built once, on first use (safe from
// several threads), and never changes.
namespace velmora::LongSessionInsightService {

// "insight_rolling_local_meeting_json_v1": local meeting rolling, answered
// as one JSON object held to the rolling schema.
const StructureMode& localDirectRollingMode();
// The same mode in every field.
const StructureMode& rollingMode();
// "insight_rolling_cloud_authoring_jsonl_v4_fidelity": cloud meeting
// rolling over numbered candidates, answered in JSON Lines.
const StructureMode& cloudRollingMode();
// "personal_reflection_rolling_local_direct_json_v6".
const StructureMode& personalLocalDirectRollingMode();
// "personal_reflection_rolling_cloud_jsonl_v5_fidelity_style".
const StructureMode& personalCloudRollingMode();
// "insight_summary_local_meeting_v1": summary lines of a local meeting.
const StructureMode& summaryMode();
// "insight_summary_cloud_source_point_detail_v2".
const StructureMode& cloudSummaryMode();
// "personal_reflection_summary_evidence_lines_v2".
const StructureMode& personalSummaryMode();
// "insight_final_meeting_notes_hierarchical_json_v3_fidelity": the final
// notes of a cloud meeting over up to 1,000,000 characters of input.
const StructureMode& finalMeetingNotesMode();

// Which modes a session's insight calls use, their prompt versions and the
// evidence rule given to the cards they produce.
struct InsightGenerationContract {
    // cloud or localHTTP, never foundationModels.
    StructureProviderKind provider = StructureProviderKind::localHTTP;
    StructureMode rollingMode;
    StructureMode summaryMode;
    // Only for a cloud meeting.
    std::optional<StructureMode> finalNotesMode;
    QString rollingPromptVersion;
    QString summaryPromptVersion;
    // Present exactly when `finalNotesMode` is.
    std::optional<QString> finalNotesPromptVersion;
    LongSessionInsightEvidencePolicy evidencePolicy = LongSessionInsightEvidencePolicy::localDirectV10;

    bool operator==(const InsightGenerationContract&) const = default;
};

// The contract of a provider kind and purpose: cloud gets the cloud row,
// every other kind the local one (recorded as localHTTP). Never fails.
InsightGenerationContract insightGenerationContract(
    StructureProviderKind provider, LongSessionPromptPurpose purpose);
// The same for the provider that long-session calls use now
// (`AppSettings::effectiveLongSessionStructureProvider`). Computed afresh
// for each step.
InsightGenerationContract insightGenerationContract(
    const AppSettings& settings, LongSessionPromptPurpose purpose);

} // namespace velmora::LongSessionInsightService
