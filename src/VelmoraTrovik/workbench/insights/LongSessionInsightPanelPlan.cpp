/*
 * Turns the current state of a long session into a description of the insight panel, without
 * building a widget. read() copies what the panel depends on into one value struct, and plan()
 * works from that struct alone, so equal inputs give an equal description. plan() fills banners,
 * overview and summary first, then either returns with at most an empty state or goes on to the
 * list, its filter and its progress line. The small predicates are shared between these steps, so
 * changing one of them, retryAllowed above all, shifts several parts of the panel together.
 */
#include "VelmoraTrovik/workbench/insights/LongSessionInsightPanelPlan.h"

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionCloudRollingProgress.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionOverviewState.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/workbench/insights/LongSessionInsightPanelTexts.h"

namespace velmora {

namespace Texts = LongSessionInsightPanelTexts;
namespace Presentation = LongSessionPersonalInsightPresentation;

// A field added to the struct has to be filled here as well; otherwise it keeps its default and
// the plan silently decides on that.
LongSessionInsightPanelInputs LongSessionInsightPanelInputs::read(const LongSessionViewModel& screen,
    const AppSettings& settings, const LongSessionWorkbenchState::Fields& state,
    const LongSessionWorkbenchInputs& workbench, AppLanguage language)
{
    LongSessionInsightPanelInputs in;
    in.language = language;
    in.items = screen.insights().displayedInsightItems();
    in.summary = screen.insights().insightSummaryDisplayText();
    in.phase = screen.insightPhase();
    in.activity = screen.insights().insightActivityPresentation();
    in.generationInFlight = screen.insightGenerationInFlight();
    in.sourceStale = screen.insightSourceStale();
    in.showsCurrentRunOnly = screen.insights().insightShowsCurrentRunOnly();
    in.usingPreviousResult = screen.insights().insightUsingPreviousResult();
    in.purpose = screen.insightPromptPurpose();
    in.liveInsightsEnabled = screen.liveInsightsEnabled();
    in.isManualNote = screen.isManualNote();
    in.isLiveActive = screen.isLiveActive();
    in.cloudRollingProgress = screen.cloudRollingProgress();
    in.overview = screen.insightOverview();
    in.finalNotesGenerated = screen.insights().insightFinalNotesGenerated();
    // Asked of the final items, not of the displayed ones in `items`, because overviewSection
    // offers its generate action only when final notes exist.
    in.hasFinalItems = !screen.insights().insightFinalItems().isEmpty();
    in.progressCurrent = screen.insights().insightProgressCurrent();
    in.progressTotal = screen.insights().insightProgressTotal();
    in.stageText = screen.insights().insightStageStatusText();
    in.failureText = LongSessionWorkbenchPredicates::insightFailureDisplayText(workbench);
    in.provider = settings.effectiveLongSessionStructureProvider();
    // A transcript of nothing but white space counts as absent, which makes retryAllowed false and
    // so removes the recovery buttons, the extract state and the overview's generate action.
    in.transcriptPresent
        = !TextTrimming::isBlank(LongSessionWorkbenchPredicates::currentRawForActions(state, workbench));
    in.needsPurposeSelection = LongSessionWorkbenchPredicates::needsInsightPurposeSelection(state, workbench);
    in.filter = state.meetingInsightFilter;
    in.collapsedTopics = state.collapsedInsightTopics;
    return in;
}

namespace LongSessionInsightPanelPlan {

namespace {

using Activity = Inputs::Activity;

// Failure is read from the phase while generating() reads the activity. Nothing here makes the two
// exclusive, so emptyState fixes the precedence by testing failure first.
bool failed(const Inputs& in)
{
    return in.phase == LongSessionInsightPhase::failed;
}

bool generating(const Inputs& in)
{
    return in.activity == Activity::generating;
}

// Depends on the in-flight flag, not on generating(), so a progress line can appear without a
// cancel action. A live session never offers one.
bool showsCancel(const Inputs& in)
{
    return !in.isLiveActive && in.generationInFlight;
}

Progress progress(const Inputs& in)
{
    return Progress { loadingProgressText(in), in.progressCurrent, in.progressTotal, showsCancel(in) };
}

bool anyMeetingPlacement(const QList<LongSessionInsightItem>& items)
{
    return std::any_of(items.begin(), items.end(), [](const auto& item) { return item.meetingPlacement.has_value(); });
}

// The setup hint stands in for a missing error text, and only when a retry is possible; with an
// error text present the hint stays empty. Without a possible retry the card has no buttons.
Failure failureCard(const Inputs& in)
{
    Failure card;
    card.heading = Texts::generationFailed(in.language);
    card.text = in.failureText;
    if (!card.text && retryAllowed(in))
        card.hint = Texts::checkSetupHint(in.language);
    if (retryAllowed(in))
        card.recovery = recoveryButtons(in);
    return card;
}

Failure failureBanner(const Inputs& in)
{
    Failure banner;
    banner.heading = partialResultText(in, in.items.size());
    banner.text = in.failureText;
    if (retryAllowed(in))
        banner.recovery = recoveryButtons(in);
    return banner;
}

// The order of the tests is the priority: failure, then a running generation, then the offer to
// extract. The plain messages are reached only when retryAllowed is false, that is while work is
// in flight, during a live session or without a transcript.
EmptyState emptyState(const Inputs& in)
{
    EmptyState state;
    if (failed(in)) {
        state.kind = EmptyState::Kind::failure;
        state.failure = failureCard(in);
        return state;
    }
    if (generating(in)) {
        state.kind = EmptyState::Kind::generating;
        state.progress = progress(in);
        return state;
    }
    if (retryAllowed(in)) {
        state.kind = EmptyState::Kind::extract;
        state.message = Texts::appearsAfterGeneration(in.language);
        return state;
    }
    const AppLanguage l = in.language;
    // The last argument says whether the run failed. It is a fixed false because a failure has
    // already returned above, whereas plan() passes failed(in).
    if (in.isLiveActive && in.liveInsightsEnabled && in.purpose && in.provider == StructureProviderKind::cloud)
        state.message = LongSessionL10n::cloudLiveProgress(in.cloudRollingProgress, l, false);
    else if (in.isLiveActive)
        state.message = in.liveInsightsEnabled ? Texts::appearsAutomatically(l) : Texts::extractAfterRecording(l);
    else if (in.isManualNote)
        state.message = Texts::manualNoteHint(l);
    else
        state.message = Texts::startRecordingHint(l);
    return state;
}

std::optional<OverviewSection> overviewSection(const Inputs& in)
{
    if (!in.purpose || in.provider == StructureProviderKind::cloud || in.showsCurrentRunOnly || in.items.isEmpty()
        || !in.overview || in.overview->status == LongSessionOverviewState::Status::completed)
        return std::nullopt;
    const LongSessionOverviewState& overview = *in.overview;
    OverviewSection section;
    section.stateText = LongSessionL10n::overviewState(overview.status, in.language);
    section.generating = overview.status == LongSessionOverviewState::Status::generating;
    section.completed = overview.completedBatchCount;
    section.total = overview.totalBatchCount;
    // Percent and generate action exclude each other: the first is set only while the overview is
    // being written, the second only when it is not. With a total of 0 batches the percent stays
    // empty.
    if (section.generating)
        section.percent = completionPercent(overview.completedBatchCount, overview.totalBatchCount);
    else
        // The overview is made again from the final notes: cards of the
        // live run alone give it nothing to start from.
        section.showsGenerate = !in.generationInFlight && !in.isLiveActive && in.transcriptPresent
            && !in.sourceStale && in.hasFinalItems;
    if (overview.error && !overview.error->isEmpty())
        section.error = overview.error;
    return section;
}

QList<Section> sections(const Inputs& in)
{
    const QList<TopicGroup> groups = Presentation::groups(in.items);
    const std::optional<qsizetype> active = activePlaceholderGroup(groups);
    QList<Section> out;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        Section section;
        section.group = groups[i];
        // Meeting placement wins when a group carries both placements.
        section.kind = groups[i].meetingPlacement ? SectionKind::meeting
            : groups[i].placement                 ? SectionKind::personal
                                                  : SectionKind::plain;
        // Plain sections are never collapsed, even if their id is in the stored set.
        section.collapsed
            = section.kind != SectionKind::plain && in.collapsedTopics.contains(int(groups[i].id()));
        section.isFirst = i == 0;
        // An empty optional equals no index, so without a placeholder no section is marked.
        section.isActivePlaceholder = active == i;
        out.append(section);
    }
    return out;
}

} // namespace

bool retryAllowed(const Inputs& in)
{
    return !in.generationInFlight && !in.isLiveActive && in.transcriptPresent;
}

std::optional<qint64> completionPercent(qint64 current, qint64 total)
{
    if (total <= 0)
        return std::nullopt;
    return LongSessionL10n::completionPercent(current, total);
}

// With a meeting purpose, a stage text "S", cards from more than the current run and 40 percent,
// the result is the finalizing text followed by " · S · 40%". A live session, another purpose or
// an empty stage text gives the extracting text followed by " 40%". An unknown total drops the
// percent in both forms.
QString loadingProgressText(const Inputs& in)
{
    const std::optional<qint64> percent = completionPercent(in.progressCurrent, in.progressTotal);
    if (!in.isLiveActive && in.purpose == LongSessionPromptPurpose::meeting && in.stageText
        && !in.stageText->isEmpty()) {
        QString text;
        if (!in.showsCurrentRunOnly && !in.items.isEmpty())
            text = Texts::finalizingMinutes(in.language) + QStringLiteral(" · ");
        text += *in.stageText;
        if (percent)
            text += QStringLiteral(" · %1%").arg(*percent);
        return text;
    }
    QString text = Texts::extracting(in.language);
    if (percent)
        text += QStringLiteral(" %1%").arg(*percent);
    return text;
}

// A previous result takes precedence over the retry wording, even when a retry is allowed.
QString partialResultText(const Inputs& in, qint64 count)
{
    if (in.usingPreviousResult)
        return Texts::previousResultCount(in.language, count);
    if (retryAllowed(in))
        return Texts::partialRetryCount(in.language, count);
    return Texts::preservedCount(in.language, count);
}

bool canContinuePersonalInsights(const Inputs& in)
{
    return failed(in) && in.purpose == LongSessionPromptPurpose::personal
        && in.provider == StructureProviderKind::cloud;
}

QList<Recovery> recoveryButtons(const Inputs& in)
{
    if (canContinuePersonalInsights(in))
        return { Recovery::extractFromBeginning, Recovery::continueOrganizing };
    return { Recovery::extractAgain };
}

// A missing overview counts as not generating. Once the overview is being written, this header
// gives way.
bool showsMeetingProgressiveHeader(const Inputs& in)
{
    return !in.isLiveActive && in.purpose == LongSessionPromptPurpose::meeting && generating(in)
        && !in.items.isEmpty()
        && (!in.overview || in.overview->status != LongSessionOverviewState::Status::generating);
}

bool showsMeetingFilterBar(const Inputs& in)
{
    return !in.isLiveActive && !in.items.isEmpty()
        && (in.purpose == LongSessionPromptPurpose::meeting || anyMeetingPlacement(in.items));
}

// The order matters: meeting placement is tested before showsCurrentRunOnly, so organised meeting
// cards read from the top even in a current-run view, while final notes, a summary or personal
// placement do not count there.
bool readsFromStart(const Inputs& in)
{
    if (in.isLiveActive)
        return false;
    // A failed run's banner and its way out head the cards.
    if (failed(in) && !in.items.isEmpty())
        return true;
    if (anyMeetingPlacement(in.items))
        return true;
    if (in.showsCurrentRunOnly)
        return false;
    if (in.finalNotesGenerated)
        return true;
    if (in.summary && !in.summary->isEmpty())
        return true;
    return std::any_of(
        in.items.begin(), in.items.end(), [](const auto& item) { return item.personalPlacement.has_value(); });
}

// Returns the first match only, so at most one section is marked active even if several narratives
// are placeholders.
std::optional<qsizetype> activePlaceholderGroup(const QList<TopicGroup>& groups)
{
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (!groups[i].meetingPlacement)
            continue;
        const std::optional<LongSessionInsightItem> narrative = groups[i].meetingNarrativeItem();
        if (narrative && narrative->isMeetingTopicPlaceholder)
            return i;
    }
    return std::nullopt;
}

Plan plan(const Inputs& in)
{
    Plan p;
    const AppLanguage l = in.language;
    const bool hasItems = !in.items.isEmpty();
    p.chooser = in.needsPurposeSelection;
    if (in.sourceStale && !in.showsCurrentRunOnly)
        p.banners.append({ Banner::transcriptChanged, Texts::transcriptChanged(l) });
    if (in.phase == LongSessionInsightPhase::paused)
        p.banners.append({ Banner::paused, Texts::paused(l) });
    if (failed(in) && hasItems)
        p.failureBanner = failureBanner(in);
    // With no cards and neither a run nor a failure this banner is left out; emptyState can then
    // carry the cloud progress as its message.
    if (in.isLiveActive && in.cloudRollingProgress && (hasItems || generating(in) || failed(in)))
        p.banners.append({ Banner::cloudLiveProgress,
            LongSessionL10n::cloudLiveProgress(in.cloudRollingProgress, l, failed(in)) });
    p.overview = overviewSection(in);
    // Set before the early return below, so a summary shows even when there are no cards.
    if (in.summary && !in.summary->isEmpty())
        p.summaryCard = in.summary;

    if (!hasItems) {
        // The purpose chooser replaces the empty state only while nothing runs and nothing has
        // failed; otherwise both appear.
        if (!(p.chooser && !failed(in) && !generating(in)))
            p.emptyState = emptyState(in);
        return p;
    }
    p.showsList = true;
    const bool progressive = showsMeetingProgressiveHeader(in);
    if (progressive)
        p.progressHeader = progress(in);
    if (showsMeetingFilterBar(in))
        p.filterBar = FilterBar { Presentation::decisionCount(in.items), Presentation::actionAndPendingCount(in.items) };
    // The stored filter applies only while its bar is shown. In a live session a leftover filter
    // is therefore ignored and the sections are listed in full.
    if (p.filterBar && in.filter != LongSessionMeetingInsightFilter::allByTopic) {
        const QList<LongSessionInsightItem> filtered = Presentation::filteredMeetingItems(in.items, in.filter);
        if (filtered.isEmpty())
            p.filterEmptyMessage = emptyMessage(in.filter, l);
        else
            p.filteredItems = filtered;
    } else {
        p.sections = sections(in);
    }
    // Header and footer never show together: a meeting run that is not live uses the header, other
    // runs use the footer, and while the overview is generating neither appears.
    if (generating(in)
        && (!in.overview || in.overview->status != LongSessionOverviewState::Status::generating) && !progressive)
        p.footer = progress(in);
    return p;
}

} // namespace LongSessionInsightPanelPlan

} // namespace velmora
