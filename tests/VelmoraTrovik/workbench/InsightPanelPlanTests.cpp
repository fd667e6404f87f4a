// The insight panel's decisions over plain inputs: which parts show, in
// which order, with which words; the card facts and the follow rule.

#include "VelmoraTrovik/workbench/insights/LongSessionInsightCardFacts.h"
#include "VelmoraTrovik/workbench/insights/LongSessionInsightPanelPlan.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace Plan = LongSessionInsightPanelPlan;
namespace Facts = LongSessionInsightCardFacts;
using Inputs = LongSessionInsightPanelInputs;
using Activity = Inputs::Activity;
using Kind = Plan::EmptyState::Kind;
using Phase = LongSessionInsightPhase;

// Feeds hand-made inputs to the plan and card-fact functions and compares what they return, with
// no panel or session behind them. The plan tests start from finished(), a meeting record that has
// ended, and change a few fields; where one Inputs object goes through several steps, later checks
// build on the values set earlier. The card-fact tests pass cards directly. Cards come from three
// builders: this one makes a card without a placement, and the meeting and personal ones add the
// placement that puts it under a topic or a theme.
LongSessionInsightItem item(qint64 seq, LongSessionInsightKind kind = LongSessionInsightKind::discussion)
{
    LongSessionInsightItem card;
    card.seq = seq;
    card.point = QStringLiteral("Point %1").arg(seq);
    card.kind = kind;
    card.evidencePolicy = LongSessionInsightEvidencePolicy::userAuthoredRecordV1;
    return card;
}

// The topic string is both the identity and part of the title, so "a" gives "Topic a", and cards
// with the same string share a topic. The kind is a decision unless given, which matters where the
// filter counts cards.
LongSessionInsightItem meeting(qint64 seq, const QString& topic, MeetingTopicPlacement::Role role,
    LongSessionInsightKind kind = LongSessionInsightKind::decision)
{
    LongSessionInsightItem card = item(seq, kind);
    card.meetingPlacement = MeetingTopicPlacement(topic, 1, QStringLiteral("Topic ") + topic, role);
    return card;
}

// Cards made here share the theme "t1", so they fall into one group; their own ids differ by
// sequence number.
LongSessionInsightItem personal(qint64 seq, PersonalInsightPlacement::Role role)
{
    LongSessionInsightItem card = item(seq);
    card.personalPlacement = PersonalInsightPlacement(
        QStringLiteral("c%1").arg(seq), QStringLiteral("t1"), QStringLiteral("Theme"), true, role);
    return card;
}

// A finished local record with a transcript and no result yet.
Inputs finished()
{
    Inputs in;
    in.language = AppLanguage::en;
    // Without a transcript the panel would explain how to get one instead of offering to extract.
    in.transcriptPresent = true;
    // The provider is left at its default, which the overview and recovery tests rely on to behave
    // as a local one.
    in.purpose = LongSessionPromptPurpose::meeting;
    return in;
}

// Changes one starting record in five ways and checks the four large parts together, since what
// matters is which of them show at the same time.
TEST(InsightPanelPlan, theStatesOfThePanelFollowTheRun)
{
    struct Case {
        const char* name;
        std::function<void(Inputs&)> set;
        bool chooser;
        // The expected kind of empty state, or nullopt when the panel should have none.
        std::optional<Kind> empty;
        bool failureBanner;
        bool list;
    };
    const std::vector<Case> cases {
        { "no items and no purpose: the chooser alone",
            [](Inputs& in) {
                in.purpose.reset();
                in.needsPurposeSelection = true;
            },
            true, std::nullopt, false, false },
        { "no purpose and a failed phase: the chooser and the failure card",
            [](Inputs& in) {
                in.purpose.reset();
                in.needsPurposeSelection = true;
                in.phase = Phase::failed;
                in.activity = Activity::failed;
            },
            true, Kind::failure, false, false },
        { "no purpose while generating: the chooser and the progress",
            [](Inputs& in) {
                // The purpose stays set here, so it is this flag and not a missing purpose that
                // brings up the chooser.
                in.needsPurposeSelection = true;
                in.activity = Activity::generating;
                in.generationInFlight = true;
            },
            true, Kind::generating, false, false },
        { "items and a failed phase: the banner above the list",
            [](Inputs& in) {
                // With a card to show, the failure moves from the empty state into the banner, and
                // the list stays readable below it.
                in.items = { item(1) };
                in.phase = Phase::failed;
                in.activity = Activity::failed;
            },
            false, std::nullopt, true, true },
        { "a finished record without result: extract", [](Inputs&) {}, false, Kind::extract, false, false },
    };
    for (const Case& c : cases) {
        Inputs in = finished();
        c.set(in);
        const Plan::Plan p = Plan::plan(in);
        EXPECT_EQ(p.chooser, c.chooser) << c.name;
        // Reduces the optional empty state to its optional kind, so that "none" and "some kind"
        // can be compared in one step.
        EXPECT_EQ(p.emptyState ? std::optional(p.emptyState->kind) : std::nullopt, c.empty) << c.name;
        EXPECT_EQ(p.failureBanner.has_value(), c.failureBanner) << c.name;
        EXPECT_EQ(p.showsList, c.list) << c.name;
    }
}

// A changed transcript comes before a pause when both hold. The list is compared whole, so an
// extra banner or another order would fail.
TEST(InsightPanelPlan, theBannersComeInTheirOrderWithTheirConditions)
{
    Inputs in = finished();
    in.items = { item(1) };
    in.sourceStale = true;
    in.phase = Phase::paused;
    EXPECT_EQ(Plan::plan(in).banners,
        (QList<Plan::BannerLine> { { Plan::Banner::transcriptChanged,
                                       u"The transcript has changed. This result has not been updated yet."_qs },
            { Plan::Banner::paused, u"System busy — insights paused, will resume automatically"_qs } }));
    // The current run alone: its result is not the stale one.
    in.showsCurrentRunOnly = true;
    in.phase = Phase::idle;
    // sourceStale is still true, so it is the current-run view that silences the first line, while
    // the idle phase removes the second.
    EXPECT_TRUE(Plan::plan(in).banners.isEmpty());
    // The cloud line only while live with something to tell.
    Inputs live = finished();
    live.isLiveActive = true;
    // Present but with its default values. By itself it gives no line; once there is a card, it
    // does.
    live.cloudRollingProgress = LongSessionCloudRollingProgress {};
    EXPECT_TRUE(Plan::plan(live).banners.isEmpty());
    live.items = { item(1) };
    // Asserted before the element is read, because indexing an empty list would be invalid.
    ASSERT_EQ(Plan::plan(live).banners.size(), 1);
    EXPECT_EQ(Plan::plan(live).banners[0].banner, Plan::Banner::cloudLiveProgress);
}

// One input is changed step by step: first whether the status shows at all, then whether it offers
// to generate the overview again.
TEST(InsightPanelPlan, theOverviewStatusShowsOnlyForALocalProviderWithAnUnfinishedOverview)
{
    Inputs in = finished();
    in.items = { item(1) };
    in.overview = LongSessionOverviewState { LongSessionOverviewState::Status::generating, 1, 3, std::nullopt };
    ASSERT_TRUE(Plan::plan(in).overview);
    EXPECT_TRUE(Plan::plan(in).overview->generating);
    // 1 of 3 is 33.3 percent, shown as 33.
    EXPECT_EQ(Plan::plan(in).overview->percent, std::optional<qint64>(33));
    in.provider = StructureProviderKind::cloud;
    EXPECT_FALSE(Plan::plan(in).overview);
    in.provider = StructureProviderKind::localHTTP;
    // Back on the local provider, a completed overview leaves nothing to report, so the status
    // goes away.
    in.overview->status = LongSessionOverviewState::Status::completed;
    EXPECT_FALSE(Plan::plan(in).overview);
    in.overview = LongSessionOverviewState { LongSessionOverviewState::Status::failed, 0, 0, u"model gone"_qs };
    // Final items are what the overview can be made from, so the failed state together with these
    // offers the button and passes on the error text.
    in.hasFinalItems = true;
    ASSERT_TRUE(Plan::plan(in).overview);
    EXPECT_TRUE(Plan::plan(in).overview->showsGenerate);
    EXPECT_EQ(Plan::plan(in).overview->error, std::optional(u"model gone"_qs));
    // Live cards alone: the overview is not made again from them.
    in.hasFinalItems = false;
    EXPECT_FALSE(Plan::plan(in).overview->showsGenerate);
    in.hasFinalItems = true;
    in.sourceStale = true;
    // Final items are back, but the transcript has changed since, so the button stays hidden
    // although the status itself still shows.
    EXPECT_FALSE(Plan::plan(in).overview->showsGenerate);
}

// These cases have no cards and nothing to extract yet, so the plan must give a plain message. The
// wording depends on live or not, on the provider, and on whether the record is a manual note.
TEST(InsightPanelPlan, theEmptyStateTellsWhatHappensNext)
{
    struct Case {
        const char* name;
        std::function<void(Inputs&)> set;
        QString message;
    };
    const std::vector<Case> cases {
        { "live with live insights", [](Inputs& in) {
             in.isLiveActive = true;
             // This flag separates the first two cases: with it the text promises insights during
             // recording, without it after the end.
             in.liveInsightsEnabled = true;
         }, u"Insights appear automatically"_qs },
        { "live without live insights", [](Inputs& in) { in.isLiveActive = true; },
            u"Extract insights after recording ends"_qs },
        { "cloud live without progress", [](Inputs& in) {
             in.isLiveActive = true;
             in.liveInsightsEnabled = true;
             // The same live state as the first case but on the cloud. With no rolling progress to
             // tell of, the text says that content is still being gathered.
             in.provider = StructureProviderKind::cloud;
         }, u"Gathering content. Insights will be extracted automatically."_qs },
        { "a blank manual note", [](Inputs& in) {
             // A manual note is not recorded, so its blank state speaks of writing where the next
             // case speaks of recording.
             in.isManualNote = true;
             in.transcriptPresent = false;
         }, u"Once you have written something, extract key points and a summary here."_qs },
        { "a blank record", [](Inputs& in) { in.transcriptPresent = false; },
            u"Insights appear here after you start recording and get transcript text"_qs },
    };
    for (const Case& c : cases) {
        Inputs in = finished();
        c.set(in);
        const Plan::Plan p = Plan::plan(in);
        ASSERT_TRUE(p.emptyState) << c.name;
        // The kind is checked as well as the words, so that an extract offer or a failure cannot
        // pass for a message.
        EXPECT_EQ(p.emptyState->kind, Kind::message) << c.name;
        EXPECT_EQ(p.emptyState->message, c.message) << c.name;
    }
}

// The text is put together from an optional stage and an optional percentage; the cases add and
// remove these parts. The function is called directly, so no activity needs to be set.
TEST(InsightPanelPlan, theProgressTextNamesTheStageAndThePercent)
{
    struct Case {
        const char* name;
        std::function<void(Inputs&)> set;
        QString text;
    };
    const std::vector<Case> cases {
        { "a total of 0", [](Inputs&) {}, u"Extracting"_qs },
        { "a percent", [](Inputs& in) {
             // 1 of 8 is 12.5 percent and is shown as 13: halves go up.
             in.progressCurrent = 1;
             in.progressTotal = 8;
         }, u"Extracting 13%"_qs },
        { "a stage while items show", [](Inputs& in) {
             // A stage beside a visible card gets the "Finalizing minutes" lead, because there is
             // already something to read while the run goes on.
             in.stageText = u"Writing topic 2"_qs;
             in.items = { item(1) };
         }, u"Finalizing minutes · Writing topic 2"_qs },
        { "a stage of the current run alone", [](Inputs& in) {
             in.stageText = u"Writing topic 2"_qs;
             in.items = { item(1) };
             // Drops that lead although a card is present. The percentage, 1 of 2, then follows
             // the stage after a dot.
             in.showsCurrentRunOnly = true;
             in.progressCurrent = 1;
             in.progressTotal = 2;
         }, u"Writing topic 2 · 50%"_qs },
        { "a stage under the personal purpose", [](Inputs& in) {
             in.stageText = u"Writing topic 2"_qs;
             // The stage belongs to meeting minutes, so under the personal purpose it is ignored
             // and the plain word remains.
             in.purpose = LongSessionPromptPurpose::personal;
         }, u"Extracting"_qs },
    };
    for (const Case& c : cases) {
        Inputs in = finished();
        c.set(in);
        EXPECT_EQ(Plan::loadingProgressText(in), c.text) << c.name;
    }
    // A total of 0 gives no percentage, which also avoids dividing by it. 5 of 4 would be 125 and
    // is held at 100.
    EXPECT_EQ(Plan::completionPercent(0, 0), std::nullopt);
    EXPECT_EQ(Plan::completionPercent(5, 4), std::optional<qint64>(100));
    EXPECT_EQ(Plan::completionPercent(1, 1), std::optional<qint64>(100));
}

// Follows one failed run through three settings. The card shows either the error text or a general
// hint, and its buttons depend on the transcript, the purpose and the provider.
TEST(InsightPanelPlan, aFailureOffersRecoveryOnlyWhenRetryIsAllowed)
{
    Inputs in = finished();
    in.phase = Phase::failed;
    in.activity = Activity::failed;
    // An empty error: the hint, and one button with a local provider.
    Plan::Failure card = *Plan::plan(in).emptyState->failure;
    EXPECT_EQ(card.heading, u"Generation failed"_qs);
    EXPECT_EQ(card.text, std::nullopt);
    EXPECT_EQ(card.hint, std::optional(u"Check the network and AI setup, then retry."_qs));
    EXPECT_EQ(card.recovery, QList<Plan::Recovery> { Plan::Recovery::extractAgain });
    // A blank transcript: neither a hint nor a button.
    in.transcriptPresent = false;
    // With no transcript there is nothing to extract again, so advice to retry would lead nowhere.
    card = *Plan::plan(in).emptyState->failure;
    EXPECT_EQ(card.hint, std::nullopt);
    EXPECT_TRUE(card.recovery.isEmpty());
    // A personal run on the cloud can be continued.
    in.transcriptPresent = true;
    in.purpose = LongSessionPromptPurpose::personal;
    in.provider = StructureProviderKind::cloud;
    // A known error takes the place of the hint: text is now set and hint is empty.
    in.failureText = u"quota"_qs;
    card = *Plan::plan(in).emptyState->failure;
    EXPECT_EQ(card.text, std::optional(u"quota"_qs));
    EXPECT_EQ(card.hint, std::nullopt);
    // Starting over comes first and continuing second; the panel shows them in the same order from
    // left to right.
    EXPECT_EQ(card.recovery,
        (QList<Plan::Recovery> { Plan::Recovery::extractFromBeginning, Plan::Recovery::continueOrganizing }));
}

// The count is passed in and not taken from the items, so no cards are needed. The noun stays
// plural even for 1, in each of the three situations.
TEST(InsightPanelPlan, theCountLineWritesDigitsWithoutASingular)
{
    Inputs in = finished();
    EXPECT_EQ(Plan::partialResultText(in, 1),
        u"Generated 1 viewpoints; the remaining content was not completed. You can retry."_qs);
    in.usingPreviousResult = true;
    EXPECT_EQ(Plan::partialResultText(in, 1), u"This extraction failed. Showing 1 viewpoints from the previous result."_qs);
    // Set back before the next step, so that the wording for a running generation is checked by
    // itself.
    in.usingPreviousResult = false;
    in.generationInFlight = true;
    EXPECT_EQ(Plan::partialResultText(in, 1), u"1 existing viewpoints are preserved."_qs);
    in.language = AppLanguage::zhTW;
    EXPECT_EQ(Plan::partialResultText(in, 3), u"目前保留 3 條觀點。"_qs);
}

// Progress can show in the empty state or in the footer, and the cancel button must obey the same
// rule in both. The steps go through the two places first outside a live session and then within
// one.
TEST(InsightPanelPlan, cancelShowsOnlyOutsideALiveSession)
{
    Inputs in = finished();
    in.activity = Activity::generating;
    in.generationInFlight = true;
    EXPECT_TRUE(Plan::plan(in).emptyState->progress->showsCancel);
    in.items = { item(1) };
    // With a card present the empty state is gone. Under the personal purpose the progress then
    // goes to the footer.
    in.purpose = LongSessionPromptPurpose::personal;
    EXPECT_TRUE(Plan::plan(in).footer->showsCancel);
    in.isLiveActive = true;
    EXPECT_FALSE(Plan::plan(in).footer->showsCancel);
    // Removing the card brings the progress back into the empty state, now still live, so cancel
    // stays hidden there too.
    in.items.clear();
    EXPECT_FALSE(Plan::plan(in).emptyState->progress->showsCancel);
}

// A run that already has meeting topics to show reports in the header. The footer must then be
// absent, or the same progress would appear twice.
TEST(InsightPanelPlan, aRunningMeetingShowsItsProgressHeaderInsteadOfTheFooter)
{
    Inputs in = finished();
    in.items = { meeting(1, u"a"_qs, MeetingTopicPlacement::Role::outcome) };
    in.activity = Activity::generating;
    in.generationInFlight = true;
    in.stageText = u"Writing topic 1"_qs;
    const Plan::Plan p = Plan::plan(in);
    ASSERT_TRUE(p.progressHeader);
    EXPECT_EQ(p.progressHeader->text, u"Finalizing minutes · Writing topic 1"_qs);
    EXPECT_FALSE(p.footer);
}

// First a filter that matches nothing, then one that matches a card, then records of another
// purpose or kind. The counts in the bar are for the whole record and do not change with the
// chosen filter.
TEST(InsightPanelPlan, theFilterShowsItsCardsOrItsEmptyMessage)
{
    Inputs in = finished();
    // The first card is a decision by kind but a narrative by role, and a narrative is not
    // counted; hence 0 decisions below and 1 action.
    in.items = { meeting(1, u"a"_qs, MeetingTopicPlacement::Role::narrative),
        meeting(2, u"a"_qs, MeetingTopicPlacement::Role::outcome, LongSessionInsightKind::action) };
    in.filter = LongSessionMeetingInsightFilter::decisionsOnly;
    Plan::Plan p = Plan::plan(in);
    ASSERT_TRUE(p.filterBar);
    EXPECT_EQ(p.filterBar->decisions, 0);
    EXPECT_EQ(p.filterBar->actionsAndPending, 1);
    EXPECT_EQ(p.filterEmptyMessage, std::optional(emptyMessage(in.filter, AppLanguage::en)));
    // An empty filter shows its message in place of the topics, not above them.
    EXPECT_TRUE(p.sections.isEmpty());
    in.filter = LongSessionMeetingInsightFilter::actionsAndPending;
    p = Plan::plan(in);
    ASSERT_TRUE(p.filteredItems);
    EXPECT_EQ(p.filteredItems->size(), 1);
    // A meeting record under the personal purpose still gets the bar; a
    // personal record does not.
    in.purpose = LongSessionPromptPurpose::personal;
    // The bar depends on the cards having meeting placements and not on the purpose now chosen.
    EXPECT_TRUE(Plan::plan(in).filterBar);
    in.items = { personal(1, PersonalInsightPlacement::Role::point) };
    // The filter is set to one that would match nothing, yet the personal card keeps its section:
    // without a bar the filter has no effect.
    in.filter = LongSessionMeetingInsightFilter::decisionsOnly;
    p = Plan::plan(in);
    EXPECT_FALSE(p.filterBar);
    EXPECT_EQ(p.sections.size(), 1);
}

// Five cards make four sections: topics a, b and c, and one group for the two cards without a
// placement. The order is that of the cards.
TEST(InsightPanelPlan, sectionsFollowTheGroupsAndTheFirstPlaceholderIsTheActiveOne)
{
    Inputs in = finished();
    LongSessionInsightItem writtenA = meeting(1, u"a"_qs, MeetingTopicPlacement::Role::narrative);
    LongSessionInsightItem queuedB = meeting(2, u"b"_qs, MeetingTopicPlacement::Role::narrative);
    queuedB.isMeetingTopicPlaceholder = true;
    LongSessionInsightItem queuedC = meeting(3, u"c"_qs, MeetingTopicPlacement::Role::narrative);
    queuedC.isMeetingTopicPlaceholder = true;
    in.items = { writtenA, queuedB, queuedC, item(4), item(5) };
    // A topic is named here by the sequence number of its first card: 1 folds topic a. 4 is the
    // first card of the plain group, which must ignore it.
    in.collapsedTopics = { 1, 4 };
    const Plan::Plan p = Plan::plan(in);
    ASSERT_EQ(p.sections.size(), 4);
    EXPECT_EQ(p.sections[0].kind, Plan::SectionKind::meeting);
    EXPECT_TRUE(p.sections[0].isFirst);
    EXPECT_TRUE(p.sections[0].collapsed);
    EXPECT_FALSE(p.sections[0].isActivePlaceholder);
    // Topic b is the first one waiting to be written, so it is the active one; c waits too but
    // comes later.
    EXPECT_TRUE(p.sections[1].isActivePlaceholder);
    EXPECT_FALSE(p.sections[2].isActivePlaceholder);
    // Cards without placements: one plain group that never collapses.
    EXPECT_EQ(p.sections[3].kind, Plan::SectionKind::plain);
    EXPECT_EQ(p.sections[3].group.items.size(), 2);
    EXPECT_FALSE(p.sections[3].collapsed);
}

// Decides whether the view begins at the top or follows the newest card. Organised results and
// failed runs with cards are read from the start; live sessions and the current run alone are not.
TEST(InsightPanelPlan, anOrganisedResultIsReadFromItsStart)
{
    struct Case {
        const char* name;
        std::function<void(Inputs&)> set;
        bool fromStart;
    };
    const std::vector<Case> cases {
        { "rolling cards", [](Inputs& in) { in.items = { item(1) }; }, false },
        { "rolling cards under a failed run's banner", [](Inputs& in) {
             in.items = { item(1) };
             // The failure banner stands above the list, so the view has to begin at the top for
             // it to be seen.
             in.phase = LongSessionInsightPhase::failed;
         }, true },
        { "a failed run without cards", [](Inputs& in) { in.phase = LongSessionInsightPhase::failed; }, false },
        { "rolling cards of a failed run while live", [](Inputs& in) {
             in.items = { item(1) };
             in.phase = LongSessionInsightPhase::failed;
             // The same failed run, but a live session outweighs it: new cards may still arrive at
             // the end.
             in.isLiveActive = true;
         }, false },
        { "meeting topics", [](Inputs& in) { in.items = { meeting(1, u"a"_qs, MeetingTopicPlacement::Role::outcome) }; },
            true },
        { "meeting topics while live", [](Inputs& in) {
             in.items = { meeting(1, u"a"_qs, MeetingTopicPlacement::Role::outcome) };
             in.isLiveActive = true;
         }, false },
        { "the current run alone", [](Inputs& in) {
             in.items = { personal(1, PersonalInsightPlacement::Role::point) };
             // The same personal card as in the last case, which is read from its start; this flag
             // alone turns the answer around.
             in.showsCurrentRunOnly = true;
         }, false },
        { "final notes", [](Inputs& in) { in.finalNotesGenerated = true; }, true },
        { "a summary", [](Inputs& in) { in.summary = u"All good."_qs; }, true },
        { "personal themes", [](Inputs& in) { in.items = { personal(1, PersonalInsightPlacement::Role::point) }; },
            true },
    };
    for (const Case& c : cases) {
        Inputs in = finished();
        c.set(in);
        EXPECT_EQ(Plan::readsFromStart(in), c.fromStart) << c.name;
    }
}

// A role with its own name decides the header first, as "Reason" does; a point has no header at
// all. Cards without a role are named by their kind, and there the purpose picks the word.
TEST(InsightCardFacts, theHeaderRowFollowsTheRoleAndThePurpose)
{
    struct Case {
        const char* name;
        LongSessionInsightItem item;
        std::optional<LongSessionPromptPurpose> purpose;
        AppLanguage language;
        std::optional<QString> header;
    };
    // A discussion is an "Idea" in a personal record and a "Discussion" in a meeting. With no
    // purpose the meeting word is used.
    const std::vector<Case> cases {
        { "a point", personal(1, PersonalInsightPlacement::Role::point), LongSessionPromptPurpose::personal,
            AppLanguage::en, std::nullopt },
        { "a reason", personal(1, PersonalInsightPlacement::Role::reason), LongSessionPromptPurpose::personal,
            AppLanguage::en, u"Reason"_qs },
        { "a reason, simplified", personal(1, PersonalInsightPlacement::Role::reason),
            LongSessionPromptPurpose::personal, AppLanguage::zhCN, u"依据"_qs },
        { "a reason, traditional", personal(1, PersonalInsightPlacement::Role::reason),
            LongSessionPromptPurpose::personal, AppLanguage::zhTW, u"依據"_qs },
        { "a personal discussion", item(1), LongSessionPromptPurpose::personal, AppLanguage::en, u"Idea"_qs },
        { "a personal discussion, Chinese", item(1), LongSessionPromptPurpose::personal, AppLanguage::zhCN,
            u"想法"_qs },
        { "a meeting discussion", item(1), LongSessionPromptPurpose::meeting, AppLanguage::en, u"Discussion"_qs },
        { "a meeting discussion, traditional", item(1), LongSessionPromptPurpose::meeting, AppLanguage::zhTW,
            u"討論"_qs },
        { "no purpose", item(1), std::nullopt, AppLanguage::zhCN, u"讨论"_qs },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Facts::card(c.item, c.purpose, c.language, false).header, c.header) << c.name;
    const Facts::Card reason = Facts::card(
        personal(1, PersonalInsightPlacement::Role::reason), LongSessionPromptPurpose::personal, AppLanguage::en, false);
    // Header and point are joined with the ideographic full stop, in English as well.
    EXPECT_EQ(reason.accessibilityLabel, u"Reason。Point 1"_qs);
    // The last argument asks for the topic to be named on the card. The result is the title after
    // a leading dot, ready to follow the header.
    const Facts::Card context = Facts::card(meeting(2, u"a"_qs, MeetingTopicPlacement::Role::outcome),
        LongSessionPromptPurpose::meeting, AppLanguage::en, true);
    EXPECT_EQ(context.topicContext, std::optional(u"· Topic a"_qs));
}

// Tests the limits from both sides: more than two lines or more than 90 characters in a card's
// details, 220 in a narrative and 160 in a summary. Where the toggle shows, the row it shares
// keeps room for it.
TEST(InsightCardFacts, longDetailsAndNarrativesGetTheToggleAndItsGap)
{
    const auto withDetail = [](const QString& detail) {
        LongSessionInsightItem card = item(1);
        card.detail = detail;
        return card;
    };
    // 45 characters, the line break and 44 more make 90, which still fits; one more makes 91 and
    // brings the toggle. The line break is counted.
    const QString line45 = QString(45, u'x');
    struct Case {
        const char* name;
        QString detail;
        bool toggle;
    };
    const std::vector<Case> cases {
        { "2 lines, 90 characters", line45 + u'\n' + QString(44, u'y'), false },
        { "2 lines, 91 characters", line45 + u'\n' + QString(45, u'y'), true },
        { "3 short lines", u"a\nb\nc"_qs, true },
        { "91 clusters of two code units", QString(91, u'é').normalized(QString::NormalizationForm_D), true },
        { "90 clusters of two code units", QString(90, u'é').normalized(QString::NormalizationForm_D), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Facts::card(withDetail(c.detail), std::nullopt, AppLanguage::en, false).longDetails, c.toggle)
            << c.name;
    const Facts::Card english = Facts::card(withDetail(u"a\nb\nc"_qs), std::nullopt, AppLanguage::en, false);
    // The gap depends on the language of the toggle's label: 86 in English, 56 in both Chinese
    // forms.
    EXPECT_EQ(english.headerGap, 86);
    for (const AppLanguage language : { AppLanguage::zhCN, AppLanguage::zhTW })
        EXPECT_EQ(Facts::card(withDetail(u"a\nb\nc"_qs), std::nullopt, language, false).headerGap, 56);
    // Without a header row the point keeps the gap.
    LongSessionInsightItem point = personal(1, PersonalInsightPlacement::Role::point);
    point.detail = u"a\nb\nc"_qs;
    const Facts::Card bare = Facts::card(point, LongSessionPromptPurpose::personal, AppLanguage::en, false);
    // The gap belongs to whichever row comes first, so it moves from the missing header to the
    // point and is not given twice.
    EXPECT_EQ(bare.headerGap, 0);
    EXPECT_EQ(bare.pointGap, 86);

    LongSessionInsightItem narrative = meeting(1, u"a"_qs, MeetingTopicPlacement::Role::narrative);
    narrative.detail = QString(220, u'n');
    EXPECT_FALSE(Facts::narrative(narrative, false, AppLanguage::en).longBody);
    narrative.detail = QString(221, u'n');
    const Facts::Narrative longNarrative = Facts::narrative(narrative, false, AppLanguage::en);
    EXPECT_TRUE(longNarrative.longBody);
    EXPECT_EQ(longNarrative.label, std::optional(u"Context & rationale"_qs));
    EXPECT_EQ(longNarrative.labelGap, 86);
    // The detail is still 221 characters long, but a placeholder shows its own short text instead,
    // so the body no longer counts as long.
    narrative.isMeetingTopicPlaceholder = true;
    // The second argument marks the topic now being written; the other placeholders say that they
    // are queued.
    EXPECT_EQ(Facts::narrative(narrative, true, AppLanguage::en).body, u"Writing minutes for this topic…"_qs);
    EXPECT_EQ(Facts::narrative(narrative, false, AppLanguage::en).body, u"Queued…"_qs);
    EXPECT_FALSE(Facts::narrative(narrative, false, AppLanguage::en).longBody);

    EXPECT_FALSE(Facts::summaryHasToggle(QString(160, u's')));
    EXPECT_TRUE(Facts::summaryHasToggle(QString(161, u's')));
}

// The two badges come from separate facts, the revised flag and the evidence policy. When both
// hold they appear in this order.
TEST(InsightCardFacts, badgesNameARefinedCardAndADirectExcerpt)
{
    LongSessionInsightItem card = item(1);
    card.revised = true;
    card.evidencePolicy = LongSessionInsightEvidencePolicy::localExtractiveV9;
    EXPECT_EQ(Facts::card(card, std::nullopt, AppLanguage::en, false).badges,
        (QStringList { u"Refined"_qs, u"Direct excerpt"_qs }));
    card.revised = false;
    // A policy that is not a direct excerpt gives no badge, and with revised off as well the list
    // is empty.
    card.evidencePolicy = LongSessionInsightEvidencePolicy::postMeetingSourceUnitsV1;
    EXPECT_TRUE(Facts::card(card, std::nullopt, AppLanguage::zhCN, false).badges.isEmpty());
}

} // namespace
} // namespace velmora::test
