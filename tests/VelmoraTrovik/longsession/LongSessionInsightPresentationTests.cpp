/*
 * Drives the insight panel of a long session through the events its owners receive, such as a
 * restored state, accepted cards or a progressing final run, and reads back what it shows. The
 * fixture gives the screen one transcript, against which the quotes of cards are checked; most
 * restored states pass through a real manifest first. A restore marked stale keeps the lists as
 * stored, while a checking one drops cards whose quotes are gone. Which of the rolling, final and
 * streamed cards are displayed depends on the state of the run.
 */
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/insights/InsightTestSupport.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionRawPresentation.h"
#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"

#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingExtractionProgress.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionRawFormatter.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"
#include "support/LongSessionInsightsDrive.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionScreenEnvironment.h"
#include "support/LongSessionOwnersFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace velmora::test {
namespace {

using EvidencePolicy = LongSessionInsightEvidencePolicy;
using OverviewStatus = LongSessionOverviewState::Status;
using Items = QList<LongSessionInsightItem>;

// Four sentences, each said once, so a quote has one possible place. Counted in characters they
// start at 0, 4, 12 and 21, and the text ends at 30.
const QString kRaw = u"开场白。接口下周三冻结。预算需要再审一次。最后确认发布日期。"_qs;

// A card that quotes `quote` where it stands in kRaw.
LongSessionInsightItem card(qint64 seq, const QString& quote)
{
    // The offset is looked up, not given, so the card's range fits its quote: the sentence about
    // the interface freeze starts at 4. The point differs from the quote, which keeps the rule
    // against mere repetitions out of play.
    return quotedItem(seq, u"要点 %1"_qs.arg(seq), QString(), quote, characterOffset(kRaw, quote),
        EvidencePolicy::cloudSourcePointDetailV1);
}

// A card whose quote is not (any longer) in kRaw.
LongSessionInsightItem staleCard(qint64 seq)
{
    // The range is taken from a real sentence and only the quote is replaced. Both sentences have
    // nine characters, so the range stays valid and the words alone fail the check.
    LongSessionInsightItem item = card(seq, u"预算需要再审一次。"_qs);
    item.sourceQuote = u"预算已经批下来了。"_qs;
    return item;
}

// Most tests compare cards by number, which shows both the choice of cards and their order.
QList<qint64> seqs(const Items& items)
{
    QList<qint64> out;
    for (const LongSessionInsightItem& item : items)
        out.append(item.seq);
    return out;
}

// Complements seqs where cards are renumbered: the points still tell which cards they were.
QList<QString> points(const Items& items)
{
    QList<QString> out;
    for (const LongSessionInsightItem& item : items)
        out.append(item.point);
    return out;
}

// Holds one screen over a test store. The members are built before the constructor body runs, so
// the transcript can be handed to the screen there, and a test may replace it later.
class InsightPresentation : public StoreTest {
protected:
    InsightPresentation()
    {
        test::owners(*screen).transcript().transcriptRead(LongSessionRawPresentation(kRaw, false));
    }

    // `state` as the store writes it into a session's manifest and reads it
    // back.
    std::optional<LongSessionInsightState> stored(const LongSessionInsightState& state)
    {
        // Writing and reading back matters because a field may be absent: the restore has to work
        // with what the manifest really keeps, not with the object the test built.
        const Store store = createdStore();
        Manifest manifest = loaded(store);
        manifest.insights = state;
        manifest.insights->updatedAt = utc(2026, 1, 2, 4);
        // The function returns a value, so a fatal assertion cannot be used here; a failed write
        // is recorded and the state is still read back.
        const Result<void> written = store.writeManifest(manifest);
        EXPECT_TRUE(written) << (written ? "" : written.error().message(AppLanguage::en).toStdString());
        return loaded(store).insights;
    }

    // The order of these three matters: the settings come from their store and the screen's
    // environment refers to the settings. Destruction runs the other way, so the screen goes
    // first.
    SettingsTestStore settingsStore;
    std::unique_ptr<AppSettings> settings = settingsStore.makeSettings();
    std::unique_ptr<test::ProjectedLongSessionModel> screen
        = std::make_unique<test::ProjectedLongSessionModel>(base(), longSessionScreenEnvironment(*settings, clock));
};

// A stored run cannot go on after a restore, so words for an unfinished run must become a finished
// state. The same goes for an overview stored while it was being generated.
TEST_F(InsightPresentation, AStoredRunRestoresItsPhaseAndOverviewAsAFinishedOneWouldShow)
{
    struct Case {
        const char* name;
        QString phase;
        std::optional<LongSessionOverviewState> overview;
        std::optional<QString> summary;
        LongSessionInsightPhase expectedPhase;
        LongSessionOverviewState expectedOverview;
    };
    // Two parts of five were done; the restore turns the status to failed but keeps both counts.
    const LongSessionOverviewState generating { OverviewStatus::generating, 2, 5, std::nullopt };
    // Running and paused become failed, while idle and an unrecognised word become idle. The match
    // is by exact spelling: "Completed" with a capital is not the completed phase. A summary
    // without an overview counts as a completed overview with counts of 0.
    const Case cases[] = {
        { "running", u"running"_qs, std::nullopt, std::nullopt, LongSessionInsightPhase::failed, {} },
        { "paused", u"paused"_qs, std::nullopt, std::nullopt, LongSessionInsightPhase::failed, {} },
        { "idle", u"idle"_qs, std::nullopt, std::nullopt, LongSessionInsightPhase::idle, {} },
        { "an unknown word", u"Completed"_qs, std::nullopt, std::nullopt, LongSessionInsightPhase::idle, {} },
        { "completed", u"completed"_qs, std::nullopt, std::nullopt, LongSessionInsightPhase::completed, {} },
        { "a generating overview", u"completed"_qs, generating, std::nullopt,
            LongSessionInsightPhase::completed, { OverviewStatus::failed, 2, 5, std::nullopt } },
        { "no overview but a summary", u"completed"_qs, std::nullopt, u"会议总结。"_qs,
            LongSessionInsightPhase::completed, { OverviewStatus::completed, 0, 0, std::nullopt } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LongSessionInsightState state;
        state.phase = c.phase;
        state.overview = c.overview;
        state.summary = c.summary;
        // The quote stands in the transcript, so the check drops nothing and cannot change the
        // overview by itself.
        state.items = { card(1, u"接口下周三冻结。"_qs) };
        // Phase and overview must come out the same whether or not the evidence is checked; only
        // the stale flag differs.
        for (const bool stale : { false, true }) {
            test::owners(*screen).insights().storedInsightsShown(stored(state), kRaw, stale);
            EXPECT_EQ(screen->insightPhase(), c.expectedPhase);
            EXPECT_EQ(screen->insightOverview(), c.expectedOverview);
            EXPECT_EQ(screen->insightSourceStale(), stale);
            // The activity display does not set a completed run apart: anything but a failed phase
            // is shown as idle here.
            EXPECT_EQ(screen->insights().insightActivityPresentation(),
                c.expectedPhase == LongSessionInsightPhase::failed
                    ? LongSessionInsightScreen::InsightActivityPresentation::failed
                    : LongSessionInsightScreen::InsightActivityPresentation::idle);
        }
    }
}

// The summary cites cards by number and the overview was made from the full list. Once a final
// card is lost, neither can be trusted to match the rest, so the summary is emptied and the
// overview fails.
TEST_F(InsightPresentation, AFinalNoteWhoseQuoteIsGoneDropsItRenumbersTheRestAndFailsTheOverview)
{
    LongSessionInsightState state;
    state.phase = u"completed"_qs;
    state.overview = LongSessionOverviewState { OverviewStatus::completed, 3, 3, std::nullopt };
    state.summary = u"SOURCES: S5 | TEXT: 接口冻结"_qs;
    state.finalNotesGenerated = true;
    // Card 6 has lost its quote. Cards 5 and 7 remain and are numbered 1 and 2, and the points
    // checked below prove which two they were.
    state.finalItems
        = Items { card(5, u"接口下周三冻结。"_qs), staleCard(6), card(7, u"最后确认发布日期。"_qs) };
    state.items = { card(1, u"接口下周三冻结。"_qs), staleCard(2) };

    test::owners(*screen).insights().storedInsightsShown(stored(state), kRaw, false);
    EXPECT_EQ(seqs(screen->insights().insightFinalItems()), (QList<qint64> { 1, 2 }));
    EXPECT_EQ(
        points(screen->insights().insightFinalItems()), (QList<QString> { u"要点 5"_qs, u"要点 7"_qs }));
    // The rolling list is checked in the same restore and loses its stale card as well.
    EXPECT_EQ(seqs(screen->insightItems()), QList<qint64> { 1 });
    // The counts of 3 of 3 are not kept either; the failed overview starts again from 0.
    EXPECT_EQ(
        screen->insightOverview(), (LongSessionOverviewState { OverviewStatus::failed, 0, 0, std::nullopt }));
    EXPECT_EQ(screen->insightSummary(), QString());
    EXPECT_EQ(screen->insights().insightSummaryDisplayText(), std::nullopt);
    // Losing a card does not undo the fact that final notes were generated, so the display still
    // takes the final list.
    EXPECT_TRUE(screen->insights().insightFinalNotesGenerated());
    EXPECT_EQ(seqs(screen->insights().displayedInsightItems()), (QList<qint64> { 1, 2 }));

    // Stale: restored as stored, nothing checked.
    test::owners(*screen).insights().storedInsightsShown(stored(state), kRaw, true);
    EXPECT_EQ(seqs(screen->insights().insightFinalItems()), (QList<qint64> { 5, 6, 7 }));
    EXPECT_EQ(screen->insightOverview(), state.overview);
    EXPECT_EQ(screen->insightSummary(), *state.summary);
    EXPECT_EQ(seqs(screen->insights().displayedInsightItems()), (QList<qint64> { 5, 6, 7 }));
}

// A summary in the citing form is good only as long as the cards it names are there; a prose
// summary names none and is kept whatever its wording.
TEST_F(InsightPresentation, AKeptSummaryFollowsWhatTheRestoredCardsBack)
{
    // Two blocks that both cite S2. For display the citations are removed and the texts joined by
    // a line break, giving A and B on two lines.
    const QString protocol = u"SOURCES: S1,S2 | TEXT: A\n\nSOURCES: S2 | TEXT: B"_qs;
    struct Case {
        const char* name;
        std::optional<bool> finalNotesGenerated;
        QString summary;
        Items finalItems;
        QString expectedSummary;
        std::optional<QString> expectedShown;
    };
    const Items both { card(1, u"接口下周三冻结。"_qs), card(2, u"预算需要再审一次。"_qs) };
    // In the second row card 1 is present but S2 is not, and the whole summary goes. The third row
    // pads the prose with spaces and a line break to show the trimming.
    const Case cases[] = {
        { "cited cards both shown", std::nullopt, protocol, both, protocol, u"A\nB"_qs },
        { "one cited card missing", std::nullopt, protocol, { card(1, u"接口下周三冻结。"_qs) }, QString(),
            std::nullopt },
        { "prose is kept trimmed", true, u"  会议讨论了接口。\n"_qs, both, u"会议讨论了接口。"_qs,
            u"会议讨论了接口。"_qs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LongSessionInsightState state;
        state.phase = u"completed"_qs;
        state.summary = c.summary;
        state.finalItems = c.finalItems;
        state.finalNotesGenerated = c.finalNotesGenerated;
        test::owners(*screen).insights().storedInsightsShown(stored(state), kRaw, false);
        EXPECT_EQ(screen->insightSummary(), c.expectedSummary);
        EXPECT_EQ(screen->insights().insightSummaryDisplayText(), c.expectedShown);
        // The flag for a natural summary follows the stored one, and an absent value counts as
        // false.
        EXPECT_EQ(
            screen->insights().insightFinalNotesUseNaturalSummary(), c.finalNotesGenerated.value_or(false));
        // Shown as stored, to be checked later, the summary stays as it was
        // stored; the cards shown still decide a citing one.
        test::owners(*screen).insights().storedInsightsShown(stored(state), kRaw, true);
        // The padding is still there: trimming belongs to the checking restore, not to the stale
        // one.
        EXPECT_EQ(screen->insightSummary(), c.summary);
        // The displayed text is trimmed even when the stored summary is not. For the citing form
        // the result is the same as after a check, so a missing card still hides it.
        EXPECT_EQ(screen->insights().insightSummaryDisplayText(),
            c.finalNotesGenerated ? std::optional(u"会议讨论了接口。"_qs) : c.expectedShown);
    }
}

// Starts from a round under way, so the restore also has to leave no generation in flight.
TEST_F(InsightPresentation, APlainRestoreTakesPurposeAndListsAsStored)
{
    LongSessionInsightState state;
    state.phase = u"running"_qs;
    // Stored out of order as 3, 1, 2 and expected back sorted by number. Card 2 has no valid quote
    // but stays, because a stale restore checks nothing.
    state.items = { card(3, u"最后确认发布日期。"_qs), card(1, u"接口下周三冻结。"_qs), staleCard(2) };
    state.promptPurpose = LongSessionPromptPurpose::meeting;
    state.promptPurposeSelectedByUser = true;
    state.error = u"上次失败"_qs;
    test::owners(*screen).insights().roundStarted();
    test::owners(*screen).insights().storedInsightsShown(stored(state), kRaw, true);
    EXPECT_EQ(seqs(screen->insightItems()), (QList<qint64> { 1, 2, 3 }));
    EXPECT_EQ(screen->insightPromptPurpose(), LongSessionPromptPurpose::meeting);
    EXPECT_TRUE(screen->insightPromptPurposeSelectedByUser());
    EXPECT_FALSE(screen->insights().insightFinalNotesGenerated());
    EXPECT_FALSE(screen->insightGenerationInFlight());
    EXPECT_EQ(screen->insightError(), u"上次失败"_qs);
    // The stored word was running, which a restore shows as failed; the stored error is kept
    // beside it.
    EXPECT_EQ(screen->insightPhase(), LongSessionInsightPhase::failed);
    // Shown as stored, they are not checked until they come back as the
    // earlier result of a failed run; then the display checks the evidence.
    test::owners(*screen).insights().finalRunFailed(
        LongSessionMessage(u"失败"_qs), LongSessionMessage(u"没有可恢复的结果"_qs));
    // Card 2 disappears from the display at this point, as its quote is not in the transcript.
    EXPECT_EQ(seqs(screen->insights().displayedInsightItems()), (QList<qint64> { 1, 3 }));

    // A purpose stored without the user's choice is not taken; a manual note
    // is always personal, also without a state.
    state.promptPurposeSelectedByUser = std::nullopt;
    // The stored purpose is still meeting; what makes the restore ignore it is the absent mark of
    // the user's choice.
    test::owners(*screen).insights().storedInsightsShown(stored(state), kRaw, true);
    EXPECT_EQ(screen->insightPromptPurpose(), std::nullopt);
    EXPECT_FALSE(screen->insightPromptPurposeSelectedByUser());
    test::owners(*screen).transcript().manualNoteBound(true);
    // Without a state the list is emptied, yet the purpose comes out as personal and as chosen by
    // the user, which follows from the bound manual note alone.
    test::owners(*screen).insights().storedInsightsShown(std::nullopt, kRaw, false);
    EXPECT_TRUE(screen->insightItems().isEmpty());
    EXPECT_EQ(screen->insightPromptPurpose(), LongSessionPromptPurpose::personal);
    EXPECT_TRUE(screen->insightPromptPurposeSelectedByUser());
}

// A local card whose point is just its quote tells the reader nothing new, so it is left out of
// the settled lists, but it may appear while results stream in.
TEST_F(InsightPresentation, ACardThatOnlyRepeatsItsQuoteShowsOnlyAsAStreamingItem)
{
    const QString quote = u"接口下周三冻结。"_qs;
    // Point and quote differ only in surrounding white space and there is no detail, so the
    // comparison has to trim before it finds them equal.
    LongSessionInsightItem bare = quotedItem(4, u"  "_qs + quote + u" \n"_qs, QString(), quote,
        characterOffset(kRaw, quote), EvidencePolicy::localExtractiveV9, LongSessionInsightKind::discussion);
    // Differs from the first card in its evidence policy alone, so a different outcome can come
    // only from that.
    LongSessionInsightItem cloud = bare;
    cloud.evidencePolicy = EvidencePolicy::cloudSourcePointDetailV1;
    // The same card under a cloud policy is shown: the rule is the local one's.
    test::owners(*screen).insights().windowCardsAccepted(std::nullopt, { cloud });
    ASSERT_EQ(seqs(screen->insights().displayedInsightItems()), QList<qint64> { 4 });

    // The local card has the same number as the cloud card shown before, so an empty display
    // proves that neither is shown.
    test::owners(*screen).insights().windowCardsAccepted(Items { bare }, {});
    EXPECT_TRUE(screen->insights().displayedInsightItems().isEmpty());
    LongSessionInsightState finished;
    finished.phase = u"completed"_qs;
    finished.items = { bare };
    finished.finalItems = Items { bare };
    finished.finalNotesGenerated = true;
    test::owners(*screen).insights().finalRunCompleted(finished, kRaw, std::nullopt);
    // The card is still in the final list: the rule works on the display and does not delete
    // anything.
    ASSERT_EQ(screen->insights().insightFinalItems().size(), 1);
    EXPECT_TRUE(screen->insights().displayedInsightItems().isEmpty());
    LongSessionPostMeetingExtractionProgress streamed;
    streamed.items = { bare };
    test::owners(*screen).insights().finalRunProgressed(streamed, true, std::nullopt);
    EXPECT_EQ(seqs(screen->insights().displayedInsightItems()), QList<qint64> { 4 });

    // Restored from the store it stays hidden, also on the first display
    // the restore prepared.
    LongSessionInsightState state;
    // The second card quotes the same sentence but has a point of its own, so it may be shown.
    state.items = { bare, card(1, quote) };
    state.finalItems = Items { bare };
    state.finalNotesGenerated = false;
    for (const bool finalNotes : { false, true }) {
        SCOPED_TRACE(finalNotes);
        state.finalNotesGenerated = finalNotes;
        test::owners(*screen).insights().storedInsightsShown(stored(state), kRaw, false);
        EXPECT_EQ(screen->insightItems().size(), 2);
        // With final notes generated, their list decides even though its one card is hidden, and
        // nothing is shown. Without them the display goes on to the rolling list and finds card 1.
        EXPECT_EQ(seqs(screen->insights().displayedInsightItems()),
            finalNotes ? QList<qint64>() : QList<qint64> { 1 });
    }
}

// The rows run from the strongest rule to the weakest, and several set conditions of weaker rules
// too, so that the order of the rules is tested and not just each rule alone.
TEST_F(InsightPresentation, TheFirstDisplayRuleThatAppliesPicksTheList)
{
    // The final notes as a checking restore numbers them, from 1.
    const Items rolling { card(4, u"接口下周三冻结。"_qs), staleCard(9) };
    const Items final { card(1, u"预算需要再审一次。"_qs) };
    const Items streaming { card(3, u"最后确认发布日期。"_qs) };
    // By default the phase is completed and both the final and the streamed list are filled; a row
    // names only what it changes.
    struct Case {
        const char* name;
        bool currentRunOnly = false;
        bool previousResult = false;
        bool stale = false;
        LongSessionPhase phase = LongSessionPhase::completed;
        bool inFlight = false;
        bool finalGenerated = false;
        bool withFinal = true;
        bool withStreaming = true;
        QList<qint64> expected;
    };
    // Card 9 tells checked from unchecked lists: its quote is gone, so 4 and 9 together mean that
    // nothing was checked. A paused recording still counts as live, and there the rolling cards
    // win even over generated final notes. An empty final list is likewise a result once final
    // notes are generated, and does not give way to streamed items.
    const Case cases[] = {
        { .name = "current run over everything",
            .currentRunOnly = true,
            .previousResult = true,
            .stale = true,
            .phase = LongSessionPhase::recording,
            .expected = { 3 } },
        { .name = "previous result: final notes", .previousResult = true, .stale = true, .expected = { 1 } },
        { .name = "previous result: rolling", .previousResult = true, .withFinal = false, .expected = { 4 } },
        { .name = "stale: unchecked rolling",
            .stale = true,
            .phase = LongSessionPhase::recording,
            .withFinal = false,
            .expected = { 4, 9 } },
        { .name = "live: checked rolling",
            .phase = LongSessionPhase::paused,
            .finalGenerated = true,
            .expected = { 4 } },
        { .name = "in flight with streamed items",
            .inFlight = true,
            .finalGenerated = true,
            .expected = { 3 } },
        { .name = "final notes, even none", .finalGenerated = true, .withFinal = false, .expected = {} },
        { .name = "streamed items after the run", .expected = { 3 } },
        { .name = "final items", .withStreaming = false, .expected = { 1 } },
        { .name = "rolling last", .withFinal = false, .withStreaming = false, .expected = { 4 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::drivePhase(*screen, c.phase);
        // Sets all three lists and every flag of the panel for each row, so nothing is carried
        // over from the row before.
        test::driveInsightPanel(*screen,
            { .rolling = rolling,
                .final = c.withFinal ? final : Items(),
                .streaming = c.withStreaming ? streaming : Items(),
                .finalNotesGenerated = c.finalGenerated,
                .inFlight = c.inFlight,
                .sourceStale = c.stale,
                .usingPreviousResult = c.previousResult,
                .showsCurrentRunOnly = c.currentRunOnly },
            kRaw);
        EXPECT_EQ(seqs(screen->insights().displayedInsightItems()), c.expected);
    }
}

// The marker in brackets is a reference a model may copy into its text. It is removed together
// with the space before it, but only for display.
TEST_F(InsightPresentation, ShownCardsLoseCitationsTheModelCopiedButUserCardsStayAsWritten)
{
    LongSessionInsightItem model = card(1, u"接口下周三冻结。"_qs);
    model.point = u"接口冻结 [S000012]"_qs;
    // A card the user wrote has no quote, and it is shown all the same: its policy asks for no
    // evidence.
    LongSessionInsightItem user;
    user.seq = 2;
    user.point = u"我的笔记 [S000012]"_qs;
    user.evidencePolicy = EvidencePolicy::userAuthoredRecordV1;
    test::owners(*screen).insights().windowCardsAccepted(std::nullopt, { model, user });
    EXPECT_EQ(
        points(screen->insights().displayedInsightItems()), (QList<QString> { u"接口冻结"_qs, user.point }));
    // Stored as they came.
    EXPECT_EQ(screen->insightItems().first().point, model.point);
}

// One anchor that fails makes the whole card unlocatable; the ranges that still match are not
// given on their own.
TEST_F(InsightPresentation, RawRangesNeedEveryAnchorToStillMatch)
{
    test::owners(*screen).transcript().transcriptRead(
        LongSessionRawPresentation(u"abcdefghijklmnopqrstuvwxyz"_qs, false));
    LongSessionInsightItem item;
    // The anchors are out of order and the first is repeated as the third. The result is expected
    // sorted and without the repetition.
    item.sourceAnchors = QList<LongSessionInsightSourceAnchor> { { 10, 20, u"klmnopqrst"_qs },
        { 0, 5, u"abcde"_qs }, { 10, 20, u"klmnopqrst"_qs } };
    struct Case {
        const char* name;
        LongSessionInsightSourceAnchor changed;
        bool stale;
        QList<GraphemeIndex::Range> expected;
    };
    // An anchor holds start and end, a range holds start and length: the anchor from 10 to 20
    // becomes 10 with length 10.
    const QList<GraphemeIndex::Range> both { { 0, 5 }, { 10, 10 } };
    // The changed anchor replaces the middle one, while the two equal ones stay valid. In the row
    // past the text the end is 27, one more than the 26 letters. The last row has a matching quote
    // and fails through the stale flag alone.
    const Case cases[] = {
        { "all match", { 0, 5, u"abcde"_qs }, false, both },
        { "a changed quote", { 0, 5, u"abcdX"_qs }, false, {} },
        { "an empty range", { 5, 5, QString() }, false, {} },
        { "past the text", { 20, 27, u"uvwxyz!"_qs }, false, {} },
        { "a negative start", { -1, 4, u"abcde"_qs }, false, {} },
        { "stale insights", { 0, 5, u"abcde"_qs }, true, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty state is restored just to set the stale flag for this row.
        test::owners(*screen).insights().storedInsightsShown(
            LongSessionInsightState {}, screen->rawText(), c.stale);
        LongSessionInsightItem probe = item;
        (*probe.sourceAnchors)[1] = c.changed;
        EXPECT_EQ(screen->insights().sourceRawRanges(probe), c.expected);
        // The check of a single anchor must agree with the ranges of the whole card, also for
        // stale insights.
        EXPECT_EQ(screen->insights().sourceAnchorMatchesCurrentRaw(c.changed), !c.expected.isEmpty());
    }
    // Without anchors the range and quote stand in; with neither, nothing.
    test::owners(*screen).insights().storedInsightsShown(LongSessionInsightState {}, screen->rawText(), false);
    // Characters 3 up to but not including 6 are "def", which gives a range starting at 3 with
    // length 3.
    LongSessionInsightItem quoted;
    quoted.startChar = 3;
    quoted.endChar = 6;
    quoted.sourceQuote = u"def"_qs;
    EXPECT_EQ(screen->insights().sourceRawRanges(quoted), (QList<GraphemeIndex::Range> { { 3, 3 } }));
    // A range without a quote has nothing to compare with the transcript, so it is not used.
    quoted.sourceQuote.reset();
    EXPECT_TRUE(screen->insights().sourceRawRanges(quoted).isEmpty());
    // A stale screen still locates what the current run shows.
    test::owners(*screen).insights().storedInsightsShown(LongSessionInsightState {}, screen->rawText(), true);
    // Starting a run does not clear the stale flag. It makes the panel show the current run only,
    // and those cards belong to the present transcript, so their anchors are located again.
    test::owners(*screen).insights().finalRunStarted();
    ASSERT_TRUE(screen->insightSourceStale());
    ASSERT_TRUE(screen->insights().insightShowsCurrentRunOnly());
    EXPECT_EQ(screen->insights().sourceRawRanges(item), both);
}

// Follows one final pass from its preview through its first streamed card to its failure. The
// rolling list must survive all of it, since the fallback is taken from there.
TEST_F(InsightPresentation, TheRunningPassAndItsFailureChangeOnlyWhatIsShown)
{
    const Items rolling { card(1, u"接口下周三冻结。"_qs), staleCard(2) };
    test::owners(*screen).insights().windowCardsAccepted(std::nullopt, rolling);
    // The version must not move when nothing is accepted; otherwise the display would be rebuilt
    // for no change.
    const int version = screen->insights().insightDisplayVersion();
    test::owners(*screen).insights().windowCardsAccepted(std::nullopt, {});
    EXPECT_EQ(screen->insights().insightDisplayVersion(), version);

    // The preview stays until streamed items arrive.
    test::owners(*screen).insights().finalRunPresentationBegan(true);
    EXPECT_EQ(seqs(screen->insights().displayedInsightItems()), QList<qint64> { 1 });
    LongSessionPostMeetingExtractionProgress progress;
    // Progress without items changes the status text but not the list: no window is completed yet,
    // and the preview stays.
    progress.totalWindowCount = 2;
    test::owners(*screen).insights().finalRunProgressed(progress, true, u"第 1 段"_qs);
    EXPECT_EQ(screen->insights().insightStageStatusText(), u"第 1 段"_qs);
    EXPECT_FALSE(screen->insights().insightShowsCurrentRunOnly());
    EXPECT_EQ(seqs(screen->insights().displayedInsightItems()), QList<qint64> { 1 });
    progress.completedWindowCount = 1;
    // The first streamed card is the turning point: from now on the panel shows the current run
    // alone.
    progress.items = { card(3, u"最后确认发布日期。"_qs) };
    test::owners(*screen).insights().finalRunProgressed(progress, true, std::nullopt);
    EXPECT_TRUE(screen->insights().insightShowsCurrentRunOnly());
    EXPECT_EQ(seqs(screen->insights().displayedInsightItems()), QList<qint64> { 3 });

    // The failed pass falls back to the checked rolling cards; the stored
    // list keeps the card whose quote is gone.
    test::owners(*screen).insights().finalRunFailed(
        LongSessionMessage(u"失败"_qs), LongSessionMessage(u"没有可恢复的结果"_qs));
    EXPECT_EQ(screen->insightFallbackNotice(),
        LongSessionL10n::insightRestoredPreviousResult(settings->appLanguage()));
    EXPECT_TRUE(screen->insights().insightUsingPreviousResult());
    EXPECT_FALSE(screen->insights().insightShowsCurrentRunOnly());
    EXPECT_TRUE(screen->insights().insightStreamingItems().isEmpty());
    // The fallback hides card 2 but does not remove it, so the list still equals what was
    // accepted.
    EXPECT_EQ(screen->insightItems(), rolling);
    EXPECT_EQ(seqs(screen->insights().displayedInsightItems()), QList<qint64> { 1 });

    // Opening a pass without the preview shows only the new, empty one.
    test::owners(*screen).insights().finalRunPresentationBegan(false);
    // The mark of the previous result left by the failure has to be cleared, or the old cards
    // would come back.
    EXPECT_FALSE(screen->insights().insightUsingPreviousResult());
    EXPECT_TRUE(screen->insights().displayedInsightItems().isEmpty());
}

// A failed run falls back to an earlier result only if something in it can still be shown. The
// return value tells the caller whether that was so.
TEST_F(InsightPresentation, AFailureWithNothingBackedLeavesThePanelToTheCaller)
{
    // Prose notes over a card whose quote the transcript then lost.
    const QString said = kRaw + u"预算已经批下来了。"_qs;
    // The added sentence is the quote of the stale card. It starts at 30 while the card points to
    // 12, but it is said only once, so the checking restore keeps the card.
    test::owners(*screen).transcript().transcriptRead(LongSessionRawPresentation(said, false));
    LongSessionInsightState state;
    state.phase = u"completed"_qs;
    state.finalItems = Items { staleCard(1) };
    state.finalNotesGenerated = true;
    // White space alone is no summary, so the single card is the only thing that could be
    // restored.
    state.summary = u"  \n "_qs;
    test::owners(*screen).insights().storedInsightsShown(state, said, false);
    ASSERT_EQ(screen->insights().insightFinalItems().size(), 1);
    // Takes the sentence away again after the restore, leaving a final card that nothing supports.
    test::owners(*screen).transcript().transcriptRead(LongSessionRawPresentation(kRaw, false));
    test::owners(*screen).insights().finalRunProgressed({}, true, u"阶段"_qs);
    ASSERT_EQ(screen->insights().insightStageStatusText(), u"阶段"_qs);
    const LongSessionMessage error(u"失败"_qs);
    // False means that nothing was restored. The stage text is cleared all the same, so no status
    // of the ended run remains.
    EXPECT_FALSE(test::owners(*screen).insights().pendingCloudRunFoundFailed(error));
    EXPECT_FALSE(screen->insights().insightUsingPreviousResult());
    EXPECT_EQ(screen->insights().insightStageStatusText(), std::nullopt);
    // A prose summary over a complete list is something to show.
    state.finalItems = Items {};
    state.summary = u"会议讨论了接口。"_qs;
    test::owners(*screen).insights().storedInsightsShown(state, kRaw, false);
    EXPECT_TRUE(test::owners(*screen).insights().pendingCloudRunFoundFailed(error));
    EXPECT_EQ(screen->insights().insightSummaryDisplayText(), u"会议讨论了接口。"_qs);
}

// The fixture's transcript allows a run; one made up of spaces, a tab and line breaks counts as
// having no text.
TEST_F(InsightPresentation, FinalInsightsNeedATranscriptWithText)
{
    EXPECT_TRUE(screen->insights().canRunFinalInsights());
    test::owners(*screen).transcript().transcriptRead(LongSessionRawPresentation(u" \n\t \n"_qs, false));
    EXPECT_FALSE(screen->insights().canRunFinalInsights());
}

// The cards here carry no anchors, so the place of a quote is found again from its words.
TEST_F(InsightPresentation, TheEvidenceGroupMovesAQuoteWithoutAnchorsToWhereItStandsNow)
{
    const Items items { card(1, u"接口下周三冻结。"_qs), staleCard(2), card(3, u"最后确认发布日期。"_qs) };
    // Puts five characters in front, so the first card moves from 4 to 9 and the end of the third
    // from 30 to 35.
    const QString edited = u"补充一句。"_qs + kRaw;
    const Items kept = LongSessionInsightScreen::evidenceBackedInsightGroup(items, edited);
    // Card 2 is dropped and the others keep their numbers: this step does not renumber.
    ASSERT_EQ(seqs(kept), (QList<qint64> { 1, 3 }));
    EXPECT_EQ(kept[0].startChar, items[0].startChar + 5);
    EXPECT_EQ(kept[1].endChar, items[2].endChar + 5);
    // An empty transcript supports no quote, so no card is left.
    EXPECT_TRUE(LongSessionInsightScreen::evidenceBackedInsightGroup(items, QString()).isEmpty());
}

// A meeting that says a few sentences over and over: cards cited on the
// transcript run together, as the live screen shows it, are shown against
// the paragraphs the record keeps at their own saying, and cards cited on the
// paragraphs against the text run together; a card is never moved to
// another saying.
TEST_F(InsightPresentation, StoredCardsAreCarriedToTheOtherLayoutAtTheirOwnSaying)
{
    // The three sentences make up 26 characters and are repeated 20 times, so the closing
    // sentence, said once, starts at 520. A search for the words alone would find 20 places for
    // any of the three.
    const QStringList said { u"接口下周三冻结。"_qs, u"预算需要再审一次。"_qs, u"最后确认发布日期。"_qs };
    QString runTogether;
    for (int round = 0; round < 20; ++round)
        runTogether += said.join(QString());
    const QString once = u"会后发纪要。"_qs;
    runTogether += once;
    const QString paragraphs = LongSessionRawFormatter::formatParagraphs(runTogether);
    // If the formatter changed nothing, both layouts would have the same offsets and the test
    // would prove nothing.
    ASSERT_NE(paragraphs, runTogether);
    // The start of the `saying`-th time (from 0) `quote` is said in `text`.
    const auto saying = [](const QString& text, const QString& quote, int saying) {
        // Starting from -1 lets the first search begin at 0. Each further one begins just after
        // the last hit, so the saying must exist in the text: after a miss the search would begin
        // again at the front.
        qsizetype at = -1;
        for (int i = 0; i <= saying; ++i)
            at = text.indexOf(quote, at + 1);
        return qint64(at);
    };
    const auto anchored = [](qint64 seq, const QString& quote, qint64 start) {
        LongSessionInsightItem item = quotedItem(
            seq, u"要点 %1"_qs.arg(seq), QString(), quote, start, EvidencePolicy::cloudSourcePointDetailV1);
        // The anchor is built from the card's own range, so the two agree before the card is
        // carried over.
        item.sourceAnchors
            = QList<LongSessionInsightSourceAnchor> { { item.startChar, item.endChar, quote } };
        return item;
    };
    const QString budget = said[1];
    const QString release = said[2];
    // Has no anchors, so the quote's words are the main lead to its place in the other layout.
    const auto quoteOnly = [&](const QString& text, const QString& quote, int at) {
        return quotedItem(2, u"要点 2"_qs, QString(), quote, saying(text, quote, at),
            EvidencePolicy::cloudSourcePointDetailV1);
    };

    struct Case {
        const char* name;
        QString citedOn;
        QString shownOn;
    };
    for (const Case& c : { Case { "live cards on the record's paragraphs", runTogether, paragraphs },
             Case { "the record's cards on the live text", paragraphs, runTogether } }) {
        SCOPED_TRACE(c.name);
        LongSessionInsightState state;
        state.phase = u"completed"_qs;
        // Cites the tenth saying of the budget sentence, which in the text run together starts at
        // 9 × 26 + 8 = 242, and the closing sentence that is said once.
        state.items
            = Items { anchored(1, budget, saying(c.citedOn, budget, 9)), quoteOnly(c.citedOn, once, 0) };
        test::owners(*screen).insights().storedInsightsShown(stored(state), c.shownOn, false);
        const Items shown = screen->insightItems();
        ASSERT_EQ(seqs(shown), (QList<qint64> { 1, 2 }));
        // It must be the tenth saying in the other layout too; the first or the nearest one would
        // have the same words but be the wrong place.
        EXPECT_EQ(shown[0].startChar, saying(c.shownOn, budget, 9));
        ASSERT_TRUE(shown[0].sourceAnchors);
        // Card and anchor have to move together, otherwise locating the anchor later would fail
        // although the card's range is right.
        EXPECT_EQ(shown[0].sourceAnchors->front().startChar, shown[0].startChar);
        EXPECT_EQ(shown[0].sourceQuote, budget);
        EXPECT_EQ(shown[1].startChar, saying(c.shownOn, once, 0));
        EXPECT_EQ(shown[1].sourceQuote, once);
    }

    // An anchored card cited where the transcript says something else is
    // dropped, not sent looking for its words; a card with a quote alone needs
    // a quote said once.
    LongSessionInsightState state;
    state.phase = u"completed"_qs;
    // The first card has the budget quote but points to where the release sentence is said, 9 × 26
    // + 17 = 251. The second points to a correct place, but its quote is said 20 times and no
    // anchor settles which one is meant.
    state.items
        = Items { anchored(1, budget, saying(runTogether, release, 9)), quoteOnly(runTogether, release, 10) };
    test::owners(*screen).insights().storedInsightsShown(stored(state), paragraphs, false);
    // Both are dropped even though their words stand in the transcript many times: a guess could
    // show a card against the wrong passage.
    EXPECT_TRUE(screen->insightItems().isEmpty());
}

} // namespace
} // namespace velmora::test
