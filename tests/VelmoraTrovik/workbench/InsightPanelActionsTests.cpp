// What the insight panel's buttons ask of the long session, over commands
// that only note their calls: each action that starts insight work saves
// the transcript draft first and stops when that is refused.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/workbench/RecordingLongSessionCommands.h"
#include "VelmoraTrovik/workbench/WorkbenchRecordTestSupport.h"

#include "VelmoraTrovik/designkit/VLLazyColumn.h"
#include "VelmoraTrovik/workbench/insights/LongSessionInsightsPanel.h"
#include "support/HeldAnimationTime.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/WaitUntil.h"

#include <QAbstractButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace velmora::test {
namespace {

using Fields = LongSessionWorkbenchState::Fields;

// Runs a real insight panel over a finished session and looks at it from outside. A test puts its
// data into the session's insights or the workbench state, calls refresh, lets queued events run
// with settle, and then finds widgets by object name. Presses go through the fixture's save gate
// to the recording commands, so a test can compare both what was asked to be saved and what was
// called. A focus or opened details can replace a card's widget, so rows are looked up again after
// such a change; where a pointer is kept, its identity or its place is what is being checked.
class InsightPanelActions : public WorkbenchRecordTest {
protected:
    // The page is set and the session opened before the panel is made, so the panel's first
    // reading of its inputs already finds the workspace page and a record with a transcript.
    InsightPanelActions()
    {
        workspace.setPage(WorkbenchPage::workspace);
        const Store store = finishedSession(QStringLiteral("We ship on Wednesday. Tests start Monday."));
        open(store);
        // The lambdas capture the fixture and read its fields when called, not when the panel is
        // built. That is why a test can change saveAllowed or reduceMotion later and have the same
        // panel obey it.
        panel = std::make_unique<LongSessionInsightsPanel>(LongSessionInsightsPanel::Environment { state,
            viewModel, commands, *settings, clock, [] { return AppLanguage::en; },
            [this] { return LongSessionWorkbenchInputs::read(viewModel, workspace); },
            [this](bool commitMarkedText, const std::function<void()>& action) {
                // Noted before the permission is looked at, so a refused save leaves an entry too.
                // A test can then tell "asked and refused" (one entry, no command) from "never
                // asked" (no entry).
                saves.append(commitMarkedText);
                if (saveAllowed)
                    action();
            },
            [this] { commands.calls << QStringLiteral("clearOriginalFocus"); },
            [this] { return reduceMotion; } });
        // The width matters to two tests: the position of the jump button is worked out from it,
        // and the recovery buttons fit side by side here but not at 300.
        panel->resize(420, 700);
        panel->show();
        settle();
    }

    static void settle() { velmora::test::drainEvents(); }
    // Several children may carry one name while a card is being replaced or hidden, so the first
    // visible match is taken. The result is null when nothing by that name is on screen.
    QAbstractButton* button(const QString& name) const
    {
        for (QAbstractButton* b : panel->findChildren<QAbstractButton*>(name))
            if (b->isVisible())
                return b;
        return nullptr;
    }
    // Clicks a visible button and brings the panel up to date with what the click changed. The
    // first settle runs work the click queued, refresh then reads the new state, and the last
    // settle lets the layout follow.
    void press(const QString& name)
    {
        QAbstractButton* b = button(name);
        // A failed assertion leaves this helper, not the test that called it, so the caller's
        // later checks still run, with nothing pressed.
        ASSERT_TRUE(b) << name.toStdString();
        b->click();
        settle();
        panel->refresh();
        settle();
    }
    // A failed run with nothing kept, for the purpose and provider given.
    void failed(LongSessionPromptPurpose purpose, const QString& provider)
    {
        // Provider and purpose together decide which recovery buttons appear: the callers expect
        // "extract again" for a meeting on the local provider, and "from the beginning" beside
        // "continue" for a personal record on the cloud.
        settings->setStructureProviderStorage(provider);
        const LongSessionSessionModel::ChangeBatch batch(viewModel);
        LongSessionSessionOwners owners = test::owners(viewModel);
        LongSessionInsights& insightsState = owners.insights();
        // The purpose goes in before the failure. Without a purpose the panel would show its
        // chooser beside the failure.
        insightsState.purposeSelected(purpose);
        insightsState.roundFailed(LongSessionMessage(QStringLiteral("The model is gone.")));
    }
    // The rolling cards become `cards`, as a window that revised them
    // leaves them.
    void cardsShown(QList<LongSessionInsightItem> cards)
    {
        test::owners(viewModel).insights().windowCardsAccepted(std::move(cards), {});
    }

    RecordingLongSessionCommands commands;
    // One entry for each time the panel asks for a save, holding the commitMarkedText flag it
    // passed.
    QList<bool> saves;
    bool saveAllowed = true;
    bool reduceMotion = false;
    // The panel reads the workspace page, with no history list over it.
    WorkbenchNavigation workspace;
    // Declared last so that it is destroyed first: its lambdas and references reach into the
    // members above, which must still exist while the panel is taken down.
    std::unique_ptr<LongSessionInsightsPanel> panel;
};

// Runs each case twice, first with the save refused and then allowed. The save request must be the
// same in both runs; the command may follow only in the second.
TEST_F(InsightPanelActions, eachStartSavesTheDraftFirstAndARefusedSaveStopsIt)
{
    // One button: arrange brings the session into the state where it shows, button is its object
    // name, and call is the text the recording commands should note for it.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString button;
        QString call;
    };
    // The chooser case arranges nothing, since the reset at the top of the loop leaves the record
    // without a result or a purpose, which is when the chooser shows. The other cases build on
    // that same reset.
    const std::vector<Case> cases {
        { "the chooser's meeting", [] {}, u"insights.chooser.meeting"_qs,
            u"selectInsightPromptPurpose"_qs },
        { "extract insights",
            [this] { test::owners(viewModel).insights().purposeAssigned(LongSessionPromptPurpose::meeting); },
            u"insights.extract"_qs, u"runFinalInsightSummary(force,fresh)"_qs },
        { "extract again", [this] { failed(LongSessionPromptPurpose::meeting, u"localHTTP"_qs); },
            u"insights.recovery.extractAgain"_qs, u"runFinalInsightSummary(force,fresh)"_qs },
        { "extract from the beginning",
            [this] { failed(LongSessionPromptPurpose::personal, u"cloud"_qs); },
            u"insights.recovery.extractFromBeginning"_qs, u"runFinalInsightSummary(force,fresh)"_qs },
        { "generate overview",
            [this] {
                // The generate button needs final items, a local provider and an overview that
                // failed, so the same card is stored both as an item and as a final item, and the
                // overview carries an error.
                LongSessionInsightItem card;
                card.seq = 1;
                card.point = QStringLiteral("We ship on Wednesday.");
                card.evidencePolicy = LongSessionInsightEvidencePolicy::userAuthoredRecordV1;
                // A stored meeting result whose overview timed out.
                LongSessionInsightState stored;
                stored.items = { card };
                stored.finalItems = QList { card };
                stored.finalNotesGenerated = false;
                stored.promptPurpose = LongSessionPromptPurpose::meeting;
                stored.promptPurposeSelectedByUser = true;
                stored.overview = LongSessionOverviewState { LongSessionOverviewState::Status::failed, 0, 0,
                    u"timed out"_qs };
                test::owners(viewModel).insights().storedInsightsShown(stored, viewModel.rawText(), false);
            },
            u"insights.overview.generate"_qs, u"retryInsightOverview"_qs },
        { "continue organizing",
            [this] { failed(LongSessionPromptPurpose::personal, u"cloud"_qs); },
            u"insights.recovery.continueOrganizing"_qs, u"continueFinalInsightSummary"_qs },
    };
    for (const Case& c : cases) {
        for (const bool allowed : { false, true }) {
            // Takes away the result, failure or purpose left by the previous round, so that no
            // case depends on the one before it.
            test::owners(viewModel).insights().storedInsightsShown(std::nullopt, viewModel.rawText(), false);
            // Set again each round because two of the cases switch to the cloud, where the
            // overview status and its generate button do not show.
            settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
            c.arrange();
            settle();
            panel->refresh();
            // Emptied after arranging and refreshing, so that what is compared below comes from
            // the press alone.
            commands.calls.clear();
            saves.clear();
            saveAllowed = allowed;
            press(c.button);
            // Exactly one request, with marked text to be committed, whether or not it is granted.
            EXPECT_EQ(saves, QList<bool> { true }) << c.name;
            // A granted save leads to the one expected command; a refused one leaves the list
            // empty.
            EXPECT_EQ(commands.calls, allowed ? QStringList { c.call } : QStringList {}) << c.name << allowed;
        }
    }
}

// Cancelling must work even when the draft cannot be saved, so the save is refused here. Had
// cancel gone through the gate, saves would hold an entry and no command would be noted.
TEST_F(InsightPanelActions, cancelGoesStraightToTheCommands)
{
    {
        // The inner block ends the batch and lets go of the owners before the panel is refreshed,
        // so the panel reads the finished change.
        const LongSessionSessionModel::ChangeBatch batch(viewModel);
        LongSessionSessionOwners owners = test::owners(viewModel);
        LongSessionInsights& insightsState = owners.insights();
        insightsState.purposeSelected(LongSessionPromptPurpose::meeting);
        // The cancel button belongs to a run in progress, so a round is started and left open.
        insightsState.roundStarted();
    }
    settle();
    panel->refresh();
    saveAllowed = false;
    press(QStringLiteral("insights.cancel"));
    EXPECT_TRUE(saves.isEmpty());
    EXPECT_EQ(commands.calls, QStringList { u"cancelInsightsByUser"_qs });
}

// The same two widgets are followed through a resize. First they share a y and differ in x; after
// narrowing they differ in y and each still has at least the width its size hint asks for.
TEST_F(InsightPanelActions, theRecoveryButtonsStackOnlyWhenTheRowDoesNotFit)
{
    failed(LongSessionPromptPurpose::personal, u"cloud"_qs);
    settle();
    panel->refresh();
    settle();
    QAbstractButton* again = button(u"insights.recovery.extractFromBeginning"_qs);
    QAbstractButton* next = button(u"insights.recovery.continueOrganizing"_qs);
    ASSERT_TRUE(again && next);
    // Both positions are mapped to the panel, so they can be compared even if the buttons do not
    // share a parent.
    EXPECT_EQ(again->mapTo(panel.get(), QPoint()).y(), next->mapTo(panel.get(), QPoint()).y());
    EXPECT_LT(again->mapTo(panel.get(), QPoint()).x(), next->mapTo(panel.get(), QPoint()).x());
    // Too narrow for both side by side: stacked, never squeezed.
    panel->resize(300, 700);
    // No refresh is called here: the resize itself has to lead to the new arrangement once its
    // events have run.
    settle();
    EXPECT_LT(again->mapTo(panel.get(), QPoint()).y(), next->mapTo(panel.get(), QPoint()).y());
    EXPECT_GE(again->width(), again->sizeHint().width());
    EXPECT_GE(next->width(), next->sizeHint().width());
}

// The button is looked at straight after refresh, with no settle or wait, so an animated arrival
// or departure would be caught. Not following the latest card shows it; following again hides it.
TEST_F(InsightPanelActions, underReduceMotionBackToLatestComesAtOnce)
{
    reduceMotion = true;
    LongSessionInsightItem card;
    card.seq = 1;
    card.point = QStringLiteral("We ship on Wednesday.");
    card.evidencePolicy = LongSessionInsightEvidencePolicy::userAuthoredRecordV1;
    cardsShown({ card });
    state.update([](Fields& f) { f.insightFollowsLatest = false; });
    panel->refresh();
    EXPECT_TRUE(panel->latestJump()->isVisible());
    // Measured from the right edge: at the fixture's width of 420 this is x = 420 - 10 - 26 = 384,
    // with y = 10.
    EXPECT_EQ(panel->latestJump()->pos(), QPoint(panel->width() - 10 - 26, 10));
    state.update([](Fields& f) { f.insightFollowsLatest = true; });
    panel->refresh();
    EXPECT_FALSE(panel->latestJump()->isVisible());
}

// A graphics effect on the row stands for a fade in progress. With motion the effect is there
// right after refresh and is removed when the fade ends; with motion reduced it is not put on at
// all.
TEST_F(InsightPanelActions, aCardThatArrivesFadesInUnlessMotionIsReduced)
{
    LongSessionInsightItem first;
    first.seq = 1;
    first.point = QStringLiteral("We ship on Wednesday.");
    first.evidencePolicy = LongSessionInsightEvidencePolicy::userAuthoredRecordV1;
    LongSessionInsightItem second = first;
    second.seq = 2;
    second.point = QStringLiteral("Tests start Monday.");
    const auto row = [this](qint64 seq) {
        return panel->findChild<QWidget*>(QStringLiteral("insights.row.%1").arg(seq));
    };
    cardsShown({ first });
    panel->refresh();
    ASSERT_TRUE(row(1));
    // Checked before any events run, while the fade has just begun. The wait below then lets it
    // finish, so that the first card is at rest when the second arrives.
    EXPECT_TRUE(row(1)->graphicsEffect());
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return !row(1)->graphicsEffect();
    }));
    reduceMotion = true;
    cardsShown({ first, second });
    panel->refresh();
    ASSERT_TRUE(row(2));
    EXPECT_FALSE(row(2)->graphicsEffect());
    // The card that was already there must not fade again because the list around it grew.
    EXPECT_FALSE(row(1)->graphicsEffect());
}

// A row's maximum height shows whether it is moving: below QWIDGETSIZE_MAX it is held to an
// animated height, at that value it is free. The loop goes through details opened, theme folded
// and theme opened, first with motion and then without.
TEST_F(InsightPanelActions, openingATopicOrACardsDetailsMovesTheHeightUnlessMotionIsReduced)
{
    LongSessionInsightItem card;
    card.seq = 7;
    card.point = QStringLiteral("We ship on Wednesday.");
    // Four lines are enough to give the card a details button, and the placement in a theme gives
    // it the topic button.
    card.detail = QStringLiteral("First line of the reasons.\nSecond line.\nThird line.\nFourth line.");
    card.evidencePolicy = LongSessionInsightEvidencePolicy::userAuthoredRecordV1;
    card.personalPlacement = PersonalInsightPlacement(
        QStringLiteral("c7"), QStringLiteral("t1"), QStringLiteral("Release"), true, PersonalInsightPlacement::Role::reason);
    cardsShown({ card });
    const auto row = [this] {
        for (QWidget* w : panel->findChildren<QWidget*>(QStringLiteral("insights.row.7")))
            if (w->isVisible())
                return w;
        // The cast gives both returns of the lambda one type; a bare nullptr would make the
        // deduced return types differ.
        return static_cast<QWidget*>(nullptr);
    };
    for (const bool reduced : { false, true }) {
        reduceMotion = reduced;
        // The first round leaves the details open, so both sets are emptied to begin the second
        // from a folded card in an open theme.
        state.update([](Fields& f) {
            f.expandedInsightDetails.clear();
            f.collapsedInsightTopics.clear();
        });
        settle();
        panel->refresh();
        // Waits until the row is at rest, with neither a height motion nor a fade, so that the
        // height taken next is the true folded one.
        ASSERT_TRUE(waitUntil([&] {
            settle();
            return row() && row()->maximumHeight() == QWIDGETSIZE_MAX && !row()->graphicsEffect();
        }));
        const int folded = row()->height();
        // Each press's first frame is looked at with animation time held:
        // on a loaded machine the event rounds of a press can outlast the
        // whole motion.
        std::optional<HeldAnimationTime> held(std::in_place);
        press(QStringLiteral("insights.details.7"));
        ASSERT_TRUE(row());
        // One comparison covers both rounds: with motion the row must be capped on the first
        // frame, without it the row must be free at once.
        EXPECT_EQ(row()->maximumHeight() < QWIDGETSIZE_MAX, !reduced) << reduced;
        held.reset();
        ASSERT_TRUE(waitUntil([&] {
            settle();
            return row()->maximumHeight() == QWIDGETSIZE_MAX && row()->height() > folded;
        })) << reduced;

        // The theme folded and opened again: its card shrinks away, then
        // unfolds.
        held.emplace();
        press(QStringLiteral("insights.topic.7"));
        // With motion reduced the row is gone as soon as the press is handled. Otherwise it stays,
        // capped and shrinking, and disappears only after time is released.
        if (reduced) {
            EXPECT_FALSE(row());
        } else {
            ASSERT_TRUE(row());
            EXPECT_LT(row()->maximumHeight(), QWIDGETSIZE_MAX);
            held.reset();
            ASSERT_TRUE(waitUntil([&] {
                settle();
                return !row();
            }));
        }
        // In the reduced round the earlier hold is still in place; emplace destroys it before
        // making the new one.
        held.emplace();
        press(QStringLiteral("insights.topic.7"));
        ASSERT_TRUE(row());
        EXPECT_EQ(row()->maximumHeight() < QWIDGETSIZE_MAX, !reduced) << reduced;
        held.reset();
        ASSERT_TRUE(waitUntil([&] {
            settle();
            return row()->maximumHeight() == QWIDGETSIZE_MAX;
        }));
    }
}

// The tint still animates with motion reduced, so this waits for its end values. chrome looks the
// card up afresh each time because a change of focus makes a new one.
TEST_F(InsightPanelActions, theFocusedTintComesAndGoesAlsoUnderReduceMotion)
{
    LongSessionInsightItem card;
    card.seq = 3;
    card.point = QStringLiteral("We ship on Wednesday.");
    card.evidencePolicy = LongSessionInsightEvidencePolicy::userAuthoredRecordV1;
    cardsShown({ card });
    reduceMotion = true;
    panel->refresh();
    const auto chrome = [this] {
        for (QWidget* w : panel->findChildren<QWidget*>(QStringLiteral("insights.card.3")))
            if (w->isVisible())
                return w;
        return static_cast<QWidget*>(nullptr);
    };
    ASSERT_TRUE(chrome());
    EXPECT_EQ(chrome()->property("tintLevel").toDouble(), 0.0);
    // Focused: the new card starts untinted and tints in.
    state.update([](Fields& f) { f.activeInsightSeq = 3; });
    panel->refresh();
    ASSERT_TRUE(chrome());
    EXPECT_EQ(chrome()->property("tintLevel").toDouble(), 0.0);
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return chrome()->property("tintLevel").toDouble() == 1.0;
    }));
    // Cleared: it starts tinted and the tint goes.
    state.update([](Fields& f) { f.activeInsightSeq.reset(); });
    panel->refresh();
    // The replacement card takes over the full tint of the one before it. If it began at 0.0, the
    // tint would vanish in one step instead of fading.
    EXPECT_EQ(chrome()->property("tintLevel").toDouble(), 1.0);
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return chrome()->property("tintLevel").toDouble() == 0.0;
    }));
}

// Compares widget pointers and the panel's build counter before and after a change. Equal pointers
// mean a widget was kept; the counter also catches a card that was made again.
TEST_F(InsightPanelActions, aRefreshWithNothingNewKeepsEveryWidgetAndAFocusRebuildsOnlyTheCardsInvolved)
{
    reduceMotion = true;
    QList<LongSessionInsightItem> cards;
    for (qint64 seq = 1; seq <= 40; ++seq) {
        LongSessionInsightItem card;
        card.seq = seq;
        card.point = QStringLiteral("Point %1 of the plan.").arg(seq);
        card.evidencePolicy = LongSessionInsightEvidencePolicy::userAuthoredRecordV1;
        cards.append(card);
    }
    {
        // Summary and cards go in under one batch, which ends with the block, before the panel is
        // refreshed.
        const LongSessionSessionModel::ChangeBatch batch(viewModel);
        LongSessionInsightState withSummary;
        withSummary.summary = QStringLiteral("We ship on Wednesday.");
        test::owners(viewModel).insights().overviewRetried(withSummary);
        cardsShown(cards);
    }
    // The first showing scrolls, and the panel follows what that changed.
    panel->refresh();
    settle();
    panel->refresh();
    settle();
    const auto shown = [this](const QString& name) {
        for (QWidget* w : panel->findChildren<QWidget*>(name))
            if (w->isVisible())
                return w;
        return static_cast<QWidget*>(nullptr);
    };
    // Gives one entry per card in order, null where a card has no visible widget, so two such
    // lists also show whether other cards came into view.
    const auto rows = [&] {
        QList<QWidget*> out;
        for (qint64 seq = 1; seq <= 40; ++seq)
            out.append(shown(QStringLiteral("insights.row.%1").arg(seq)));
        return out;
    };
    // From the top: only the cards near the view have widgets.
    panel->scrollArea()->verticalScrollBar()->setValue(0);
    settle();
    panel->refresh();
    settle();
    QWidget* summary = shown(QStringLiteral("insights.summary"));
    ASSERT_TRUE(summary);
    const QList<QWidget*> before = rows();
    // Cards 7 and 8 are focused further down, so they must have widgets from the start for the
    // build counts to be exact.
    for (qsizetype i = 0; i < 8; ++i)
        ASSERT_TRUE(before[i]) << "card " << i + 1;
    EXPECT_FALSE(before.last()) << "the last card is far below the view";
    const int builds = panel->cardBuilds();

    // What the panel does not show changes (a key typed in the transcript,
    // another page of the history): nothing is made or laid out again.
    state.update([](Fields& f) { f.rawEditDraft = QStringLiteral("typed"); });
    panel->refresh();
    settle();
    EXPECT_EQ(shown(QStringLiteral("insights.summary")), summary);
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(panel->cardBuilds(), builds);

    // A focus: only the focused card is made again; moving it on, the two
    // cards it leaves and takes.
    state.update([](Fields& f) { f.activeInsightSeq = 7; });
    // One build for card 7. The next move costs two more, card 7 losing the focus and card 8
    // taking it, hence three over the starting count.
    panel->refresh();
    settle();
    EXPECT_EQ(panel->cardBuilds(), builds + 1);
    state.update([](Fields& f) { f.activeInsightSeq = 8; });
    panel->refresh();
    settle();
    EXPECT_EQ(panel->cardBuilds(), builds + 3);
    const QList<QWidget*> after = rows();
    for (qsizetype i = 0; i < before.size(); ++i) {
        // Indexes 6 and 7 are cards 7 and 8, the two that were made again; the rest must be the
        // very same widgets, or still have none.
        if (i != 6 && i != 7) {
            EXPECT_EQ(after[i], before[i]) << "card " << i + 1;
        }
    }
}

// Checks the number and place of row widgets at several scroll positions, then opens a card's
// details deep in the list to show that a card made on demand is fully connected.
TEST_F(InsightPanelActions, aLongListHasCardsOnlyNearTheViewAtAnyDepthAndACardMadeThereActs)
{
    reduceMotion = true;
    QList<LongSessionInsightItem> cards;
    for (qint64 seq = 1; seq <= 320; ++seq) {
        LongSessionInsightItem card;
        card.seq = seq;
        card.point = QStringLiteral("Point %1 of the plan.").arg(seq);
        card.detail = QStringLiteral("First line of the reasons.\nSecond line.\nThird line.\nFourth line.");
        card.evidencePolicy = LongSessionInsightEvidencePolicy::userAuthoredRecordV1;
        cards.append(card);
    }
    cardsShown(cards);
    panel->refresh();
    settle();
    QScrollArea* scroll = panel->scrollArea();
    QScrollBar* bar = scroll->verticalScrollBar();
    auto* column = panel->findChild<VLLazyColumn*>(QStringLiteral("insights.rows"));
    ASSERT_NE(column, nullptr);
    // Serves twice: it finds the rows among the panel's children, and its captured digits give
    // back a card's sequence number.
    static const QRegularExpression rowName(QStringLiteral(R"(^insights\.row\.(\d+)$)"));
    const auto shownRows = [&] {
        QList<QWidget*> shown;
        for (QWidget* w : panel->findChildren<QWidget*>(rowName))
            if (w->isVisible())
                shown.append(w);
        return shown;
    };
    // The allowed band reaches one view height above the view's top and one view height plus 200
    // below its bottom. With top 1000 and height 600, a row must end below 400 and start above
    // 2400.
    const auto expectNearTheView = [&](const char* where) {
        SCOPED_TRACE(where);
        const QList<QWidget*> shown = shownRows();
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_LT(shown.size(), 60) << "of 320 cards";
        const int top = column->viewTop();
        const int height = scroll->viewport()->height();
        for (QWidget* row : shown) {
            // Row positions are relative to their parent, so they can be compared with the
            // column's viewTop only if the column is that parent.
            ASSERT_EQ(row->parentWidget(), column);
            EXPECT_GT(row->geometry().bottom(), top - height) << row->objectName().toStdString();
            EXPECT_LT(row->y(), top + 2 * height + 200) << row->objectName().toStdString();
        }
        const std::optional<std::pair<int, int>> topRow = column->topRow();
        ASSERT_TRUE(topRow);
        ASSERT_NE(column->widgetAt(topRow->first), nullptr) << "the card at the view's top is there";
        EXPECT_TRUE(column->widgetAt(topRow->first)->isVisible());
    };
    // The positions are worked out once, from the range as it is before the first scroll. The last
    // one, a third of the way down, leaves the view deep in the list for the second half.
    for (const int value :
        { 0, bar->maximum() / 5, bar->maximum() / 2, bar->maximum(), bar->maximum() / 3 }) {
        bar->setValue(value);
        settle();
        expectNearTheView(QString::number(value).toUtf8().constData());
    }

    // Deep in the list: a card made there opens its details and is made
    // again, opened, where it was.
    QWidget* deep = nullptr;
    // Picks the topmost row that starts inside the view and not above it, so its top edge is a
    // fixed point to compare later.
    for (QWidget* row : shownRows())
        if (!deep || row->y() < deep->y())
            if (row->y() >= column->viewTop())
                deep = row;
    ASSERT_NE(deep, nullptr);
    const qint64 seq = rowName.match(deep->objectName()).captured(1).toLongLong();
    // Makes sure the card is really deep: a third of 320 evenly tall cards would be near card 107.
    ASSERT_GT(seq, 60);
    const int folded = deep->height();
    const int y = deep->y();
    press(QStringLiteral("insights.details.%1").arg(seq));
    EXPECT_TRUE(state.fields().expandedInsightDetails.contains(int(seq)));
    QWidget* opened = nullptr;
    for (QWidget* row : shownRows())
        if (row->objectName() == QStringLiteral("insights.row.%1").arg(seq))
            opened = row;
    ASSERT_NE(opened, nullptr);
    EXPECT_GT(opened->height(), folded);
    // Opening details adds height below the card's top edge, so neither the card nor those above
    // it should shift.
    EXPECT_EQ(opened->y(), y) << "the card stays in place";
    expectNearTheView("after opening");
}

// With motion, a removed card keeps a visible row with an effect on it until the fade is over;
// with motion reduced, the row is gone after the refresh that removes it.
TEST_F(InsightPanelActions, aCardThatLeavesFadesWhereItWasUnlessMotionIsReduced)
{
    LongSessionInsightItem first;
    first.seq = 1;
    first.point = QStringLiteral("We ship on Wednesday.");
    first.evidencePolicy = LongSessionInsightEvidencePolicy::userAuthoredRecordV1;
    LongSessionInsightItem second = first;
    second.seq = 2;
    second.point = QStringLiteral("Tests start Monday.");
    const auto row = [this](qint64 seq) {
        for (QWidget* w : panel->findChildren<QWidget*>(QStringLiteral("insights.row.%1").arg(seq)))
            if (w->isVisible())
                return w;
        return static_cast<QWidget*>(nullptr);
    };
    for (const bool reduced : { false, true }) {
        reduceMotion = reduced;
        cardsShown({ first, second });
        panel->refresh();
        ASSERT_TRUE(waitUntil([&] {
            settle();
            return row(2) && !row(2)->graphicsEffect();
        }));
        // Taken while both cards are at rest, so that the leaving row can be compared with the
        // place it really had.
        const QRect place = row(2)->geometry();
        cardsShown({ first });
        panel->refresh();
        if (reduced) {
            EXPECT_FALSE(row(2));
        } else {
            ASSERT_TRUE(row(2));
            EXPECT_TRUE(row(2)->graphicsEffect());
            EXPECT_EQ(row(2)->geometry(), place);
        }
        // Also ends the first round cleanly: the fading row must be gone before the second card is
        // added again.
        ASSERT_TRUE(waitUntil([&] {
            settle();
            return !row(2);
        }));
    }
}

} // namespace
} // namespace velmora::test
