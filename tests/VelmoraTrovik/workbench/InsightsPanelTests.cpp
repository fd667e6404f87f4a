// The insight panel of an open record on the real workbench: the final
// insights run from its buttons through the coordinator and the meeting
// analysis to a model server on loopback, and the cards, topics, filter,
// focus and follow-latest scrolling behave as a person sees them.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/workbench/InsightsPanelTestSupport.h"
#include "VelmoraTrovik/workbench/LanguageLookSweep.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "support/Gallery.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionOwnersFixture.h"

#include "VelmoraBase/text/GraphemeIndex.h"

#include <QLabel>
#include <QTextCursor>
#include <QTextDocument>

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/longsession/views/LongSessionTextScrollView.h"
#include "VelmoraTrovik/museum/reading/MuseumViewKit.h"
#include "VelmoraTrovik/workbench/insights/LongSessionInsightPanelViews.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Fields = LongSessionWorkbenchState::Fields;

// The shown text of the transcript ranges the state highlights.
QStringList highlighted(const Fields& f, const QString& shown)
{
    const GraphemeIndex index(shown);
    QStringList out;
    for (const auto& range : f.rawHighlightRanges)
        out.append(index.substring(GraphemeIndex::Range { range.lower, range.upper - range.lower }));
    return out;
}

TEST_F(InsightsPanelTest, aMeetingChosenInThePanelBringsItsTopicsAndACardOutlinesItsPassage)
{
    shownMeeting();
    extractFromThePanel();
    ASSERT_GE(viewModel.insights().displayedInsightItems().size(), 2);
    ASSERT_TRUE(named(QStringLiteral("insights.filterBar")));
    const QList<QWidget*> shown = cards();
    ASSERT_GE(shown.size(), 2);
    ASSERT_FALSE(insights().findChildren<QWidget*>(QRegularExpression(QStringLiteral(R"(^insights\.topic\.\d+$)"))).isEmpty());
    ASSERT_FALSE(insights().findChildren<QWidget*>(QRegularExpression(QStringLiteral(R"(^insights\.narrative\.\d+$)"))).isEmpty());

    const auto seqOf = [](QWidget* card) { return card->objectName().section(u'.', 2).toInt(); };
    const int firstSeq = seqOf(shown[0]);
    click(shown[0]);
    ASSERT_EQ(fields().activeInsightSeq, std::optional(firstSeq));
    const QString text = fields().rawEditDraft;
    const QStringList first = highlighted(fields(), text);
    ASSERT_FALSE(first.isEmpty());
    for (const QString& passage : first)
        EXPECT_TRUE(kMeeting.contains(passage.trimmed())) << passage.toStdString();
    EXPECT_FALSE(fields().rawFollowsLatest);
    EXPECT_EQ(fields().minimalDocumentTab, LongSessionWorkbenchState::MinimalDocumentTab::raw);
    EXPECT_TRUE(cards()[0]->property("focused").toBool());

    // Another card moves the outline; the focused one again clears it.
    const int secondSeq = seqOf(cards()[1]);
    click(cards()[1]);
    EXPECT_EQ(fields().activeInsightSeq, std::optional(secondSeq));
    EXPECT_NE(highlighted(fields(), text), first);
    click(cards()[1]);
    EXPECT_EQ(fields().activeInsightSeq, std::nullopt);
    EXPECT_TRUE(fields().rawHighlightRanges.isEmpty());
}

TEST_F(InsightsPanelTest, aCollapsedTopicShowsOnlyItsHeaderAndTheFilterKeepsItsKind)
{
    shownMeeting();
    extractFromThePanel();
    const QList<QWidget*> headers
        = insights().findChildren<QWidget*>(QRegularExpression(QStringLiteral(R"(^insights\.topic\.\d+$)")));
    ASSERT_GE(headers.size(), 2);
    const qsizetype narratives
        = insights().findChildren<QWidget*>(QRegularExpression(QStringLiteral(R"(^insights\.narrative\.\d+$)"))).size();
    const qsizetype shownCards = cards().size();
    // The first topic folds away its narrative and its outcome.
    QWidget* first = *std::min_element(headers.begin(), headers.end(), [this](QWidget* a, QWidget* b) {
        return a->mapTo(&insights(), QPoint()).y() < b->mapTo(&insights(), QPoint()).y();
    });
    const QString firstName = first->objectName();
    click(first);
    EXPECT_TRUE(fields().collapsedInsightTopics.contains(firstName.section(u'.', 2).toInt()));
    // Its rows shrink away.
    const auto shownNarratives = [this] {
        qsizetype n = 0;
        for (QWidget* w : insights().findChildren<QWidget*>(QRegularExpression(QStringLiteral(R"(^insights\.narrative\.\d+$)"))))
            n += w->isVisible() ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return cards().size() == shownCards - 1 && shownNarratives() == narratives - 1;
    }));
    ASSERT_TRUE(named(firstName));
    EXPECT_TRUE(named(firstName)->property("collapsed").toBool());
    EXPECT_EQ(named(firstName)->accessibleDescription(), u"Show more"_qs);

    // The chips: no count by topic, the decisions counted, none of 0.
    QAbstractButton* byTopic = named<QAbstractButton>(QStringLiteral("insights.filter.allByTopic"));
    QAbstractButton* decisions = named<QAbstractButton>(QStringLiteral("insights.filter.decisionsOnly"));
    QAbstractButton* actions = named<QAbstractButton>(QStringLiteral("insights.filter.actionsAndPending"));
    ASSERT_TRUE(byTopic && decisions && actions);
    EXPECT_TRUE(byTopic->isChecked());
    EXPECT_EQ(byTopic->accessibleName(), title(LongSessionMeetingInsightFilter::allByTopic, AppLanguage::en, std::nullopt));
    EXPECT_EQ(decisions->accessibleName(),
        title(LongSessionMeetingInsightFilter::decisionsOnly, AppLanguage::en, qsizetype(shownCards)));
    EXPECT_EQ(actions->accessibleName(), title(LongSessionMeetingInsightFilter::actionsAndPending, AppLanguage::en, 0));
    // Decisions: every decision, the collapsed one too, each with its topic.
    click(decisions);
    EXPECT_EQ(fields().meetingInsightFilter, LongSessionMeetingInsightFilter::decisionsOnly);
    EXPECT_EQ(cards().size(), shownCards);
    EXPECT_FALSE(insights().findChildren<QLabel*>(QStringLiteral("insights.card.topic")).isEmpty());
    // Actions: none here, so the filter's message.
    click(named(QStringLiteral("insights.filter.actionsAndPending")));
    // The cards fade where they were, then go.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return cards().isEmpty();
    }));
    ASSERT_TRUE(named(QStringLiteral("insights.filterEmpty")));
    EXPECT_TRUE(named(QStringLiteral("insights.filterEmpty"))->isVisible());
}

TEST_F(InsightsPanelTest, anOrganisedResultOpensAtItsTopOnceAndBackToLatestFollowsAgain)
{
    shownMeeting(kMeeting + kMeeting + kMeeting + kMeeting);
    view->resize(900, 420);
    settle();
    extractFromThePanel();
    QScrollBar* bar = insights().scrollArea()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { settle(); return bar->maximum() > 0; }));
    // Read from its start: at the top, with the way back to the newest offered.
    EXPECT_TRUE(fields().hasPresentedPersonalInsightStart);
    EXPECT_FALSE(fields().insightFollowsLatest);
    EXPECT_EQ(bar->value(), 0);
    ASSERT_TRUE(insights().latestJump()->isVisible());
    EXPECT_EQ(insights().latestJump()->accessibleName(), u"Back to latest"_qs);
    EXPECT_EQ(insights().latestJump()->size(), QSize(26, 26));

    // Another refresh does not scroll to the top again (the cards the
    // scroll brings near are measured first, which moves the end).
    bar->setValue(bar->maximum() / 2);
    settle();
    const int middle = bar->value();
    insights().scrollInsightsToLatest();
    settle();
    EXPECT_EQ(bar->value(), middle);

    click(insights().latestJump());
    // The scroll and the button's fade each run their course.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return bar->value() == bar->maximum() && !insights().latestJump()->isVisible();
    }));
    EXPECT_TRUE(fields().insightFollowsLatest);

    // Another record: the filter, the summary and the follow state start over.
    view->state().update([](Fields& f) {
        f.meetingInsightFilter = LongSessionMeetingInsightFilter::decisionsOnly;
        f.insightSummaryExpanded = false;
    });
    const Store other = finishedSession(kMeeting);
    bindToView(other);
    settle();
    EXPECT_EQ(fields().meetingInsightFilter, LongSessionMeetingInsightFilter::allByTopic);
    EXPECT_TRUE(fields().insightSummaryExpanded);
}

TEST_F(InsightsPanelTest, onlyTheCardsWhoseLookChangedAreBuiltAgain)
{
    shownMeeting();
    extractFromThePanel();
    const int built = insights().cardBuilds();
    ASSERT_GT(built, 0);
    // A change that touches no card.
    view->state().update([](Fields& f) { f.rawFindQuery = QStringLiteral("x"); });
    settle();
    insights().refresh();
    EXPECT_EQ(insights().cardBuilds(), built);
    // Focusing one card rebuilds that card alone.
    click(cards()[0]);
    ASSERT_TRUE(fields().activeInsightSeq);
    EXPECT_EQ(insights().cardBuilds(), built + 1);
}

TEST(InsightSummaryCard, aLongSummaryFoldsToFiveLinesBehindItsToggle)
{
    namespace Views = LongSessionInsightPanelViews;
    LongSessionInsightLook look;
    look.language = AppLanguage::en;
    Views::Actions actions;
    int flips = 0;
    actions.toggleSummary = [&] { ++flips; };
    const QString sentence = QStringLiteral("The team agreed to ship the first version next Wednesday. ");
    QString longSummary;
    while (longSummary.size() < 900)
        longSummary += sentence;
    struct Case {
        const char* name;
        QString summary;
        bool expanded;
        bool toggle;
        int lineLimit;
    };
    const std::vector<Case> cases {
        { "160 characters", QString(160, u's'), false, false, 5 },
        { "161 characters, collapsed", QString(161, u's'), false, true, 5 },
        { "a long one, expanded", longSummary, true, true, 0 },
    };
    for (const Case& c : cases) {
        std::unique_ptr<QWidget> card(Views::summaryCard(c.summary, c.expanded, look, actions));
        card->resize(320, card->heightForWidth(320) > 0 ? card->heightForWidth(320) : 400);
        auto* toggle = card->findChild<QAbstractButton*>(QStringLiteral("insights.summary.toggle"));
        EXPECT_EQ(toggle != nullptr, c.toggle) << c.name;
        auto* text = card->findChild<MuseumTextView*>(QStringLiteral("insights.summary.text"));
        ASSERT_TRUE(text) << c.name;
        EXPECT_EQ(text->lineLimit(), c.lineLimit) << c.name;
        if (toggle) {
            EXPECT_EQ(toggle->accessibleName(), c.expanded ? u"Show less"_qs : u"Show more"_qs);
            toggle->click();
        }
    }
    EXPECT_EQ(flips, 2);
    // Folded, the long summary is cut at five lines.
    std::unique_ptr<QWidget> folded(Views::summaryCard(longSummary, false, look, actions));
    auto* text = folded->findChild<MuseumTextView*>(QStringLiteral("insights.summary.text"));
    text->resize(300, text->heightForWidth(300));
    EXPECT_TRUE(text->isCut());
    EXPECT_LT(text->heightForWidth(300), 6 * QFontMetrics(look.font(13)).lineSpacing());
}

TEST(InsightPanelKit, tooltipsShowModelTextLiterally)
{
    const QString title = QStringLiteral(R"(<img src="file:///etc/hostname">)");
    const QString tip = LongSessionInsightPanelKit::plainToolTip(title);
    EXPECT_FALSE(tip.contains(u"<img"_qs));
    QTextDocument document;
    document.setHtml(tip);
    EXPECT_EQ(document.toPlainText(), title);
}

TEST_F(WorkbenchViewTest, theLiveTailAloneShowsTrimmedInTheSecondaryColour)
{
    shownView();
    navigation.setPage(WorkbenchPage::workspace);
    test::drivePhase(viewModel, LongSessionPhase::recording);
    test::owners(viewModel).transcript().transcriptRead(LongSessionRawPresentation(QString(), true));
    test::drivePhase(viewModel, LongSessionPhase::recording);
    test::owners(viewModel).transcript().previewHeard(QStringLiteral(" word "));
    settle();
    ASSERT_EQ(panel().body(), LongSessionTranscriptPanel::Body::live);
    QTextDocument* document = panel().liveView()->document();
    EXPECT_EQ(document->toPlainText(), u"word"_qs);
    QTextCursor cursor(document);
    cursor.setPosition(2);
    EXPECT_EQ(cursor.charFormat().foreground().color(), VLColor::vlTextSecondary().resolve(&panel()));
}

// A live meeting on the workbench: the card of a rolling window shows in
// the panel as soon as the window is stored, and a failed run after Stop
// offers its retry.
TEST_F(InsightsPanelTest, aLiveCardShowsWhenItArrivesAndAFailedRunOffersItsRetryAfterStop)
{
    settings->setAppLanguageRaw(QStringLiteral("en"));
    const auto meeting = [](int from, int to) {
        QString text;
        for (int i = from; i <= to; ++i)
            text += QStringLiteral("Item %1: the team agreed that module %1 finishes its tests in week %2. ")
                        .arg(i)
                        .arg(i % 7 + 1);
        return text.trimmed();
    };
    const QString text = meeting(1, 60);
    shownView();
    navigation.setPage(WorkbenchPage::workspace);
    Store store = createdStore();
    ASSERT_TRUE(store.upsertSegments({ segment(0, text) }));
    probe.setTranscriptStore(store);
    test::owners(viewModel).binding().modeSwitched(LongSessionMode::live);
    test::owners(viewModel).insights().liveInsightsSwitched(true);
    test::drivePhase(viewModel, LongSessionPhase::recording);
    test::owners(viewModel).insights().purposeAssigned(LongSessionPromptPurpose::meeting);
    probe.insights().prepareLiveInsights(true);
    test::owners(viewModel).transcript().piecePublished(text);
    settle();
    windowAnswer = [](const QStringList& ids) {
        return ModelAnswer::reply(QStringLiteral(
            R"({"items":[{"op":"add","type":"decision","title":"Module 1 finishes its tests in week 2","detail":"","sourceStartID":"%1","sourceEndID":"%1"}]})")
                                      .arg(ids.front()));
    };
    ASSERT_TRUE(QCoro::waitFor(probe.performRollingGeneration()));
    settle();
    ASSERT_EQ(viewModel.insightItems().size(), 1)
        << viewModel.insightError().value_or(QString()).toStdString();
    EXPECT_EQ(viewModel.insights().displayedInsightItems().size(), 1);
    EXPECT_EQ(cards().size(), 1);

    // The next window fails; the recording stops as the drain ends it.
    test::owners(viewModel).transcript().piecePublished(meeting(61, 120));
    windowAnswer = [](const QStringList&) { return ModelAnswer::failure(500); };
    (void)QCoro::waitFor(probe.performRollingGeneration());
    settle();
    ASSERT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::failed);
    EXPECT_EQ(cards().size(), 1);
    EXPECT_FALSE(named(QStringLiteral("insights.recovery.extractAgain")));
    test::drivePhase(viewModel, LongSessionPhase::draining);
    test::owners(viewModel).transcript().editingAllowed(true);
    settle();
    test::drivePhase(viewModel, LongSessionPhase::completed);
    settle();
    EXPECT_EQ(cards().size(), 1);
    EXPECT_TRUE(named(QStringLiteral("insights.recovery.extractAgain")));
}

// A live meeting that says the same few sentences over and over: a card
// whose answer names its source unit is published, shown while recording,
// and still shown as the recording goes on and says them again.
TEST_F(InsightsPanelTest, aLiveMeetingThatRepeatsItselfShowsTheCardsItsAnswersCiteByUnit)
{
    settings->setAppLanguageRaw(QStringLiteral("en"));
    const QStringList said { QStringLiteral("Agreed, the tests finish in week two."),
        QStringLiteral("Yes, that works for everyone here."), QStringLiteral("Let us move on to the next item now.") };
    const auto meeting = [&](int sentences) {
        QStringList text;
        for (int i = 0; i < sentences; ++i)
            text.append(said[i % said.size()]);
        return text.join(u' ');
    };
    const QString text = meeting(90);
    shownView();
    navigation.setPage(WorkbenchPage::workspace);
    Store store = createdStore();
    ASSERT_TRUE(store.upsertSegments({ segment(0, text) }));
    probe.setTranscriptStore(store);
    test::owners(viewModel).binding().modeSwitched(LongSessionMode::live);
    test::owners(viewModel).insights().liveInsightsSwitched(true);
    test::drivePhase(viewModel, LongSessionPhase::recording);
    test::owners(viewModel).insights().purposeAssigned(LongSessionPromptPurpose::meeting);
    probe.insights().prepareLiveInsights(true);
    test::owners(viewModel).transcript().piecePublished(text);
    settle();
    // Every unit of the window is said again elsewhere in it.
    windowAnswer = [](const QStringList& ids) {
        return ModelAnswer::reply(QStringLiteral(
            R"({"items":[{"op":"add","type":"decision","title":"The tests finish in week two","detail":"","sourceStartID":"%1","sourceEndID":"%1"}]})")
                                      .arg(ids.value(1, ids.front())));
    };
    ASSERT_TRUE(QCoro::waitFor(probe.performRollingGeneration()));
    settle();
    ASSERT_EQ(viewModel.insightItems().size(), 1) << viewModel.insightError().value_or(QString()).toStdString();
    EXPECT_NE(viewModel.insightPhase(), LongSessionInsightPhase::failed);
    EXPECT_EQ(cards().size(), 1);
    const Result<Store::Manifest> manifest = store.load();
    ASSERT_TRUE(manifest && manifest->insights);
    EXPECT_EQ(manifest->insights->items, viewModel.insightItems());

    // The recording goes on saying the same; the card stays on screen.
    test::owners(viewModel).transcript().piecePublished(meeting(30));
    settle();
    EXPECT_EQ(viewModel.insights().displayedInsightItems().size(), 1);
    EXPECT_EQ(cards().size(), 1);
}

// A live meeting stopped while the model fails: the analysis at stop fails,
// the card shown before stays in the window and in the record, the banner
// offers its retry, and the retry runs the meeting's analysis, whose result
// then replaces the card.
TEST_F(InsightsPanelTest, aFailedAnalysisAtStopKeepsTheShownCardsAndIsRetriedFromItsBanner)
{
    settings->setAppLanguageRaw(QStringLiteral("en"));
    QString text;
    for (int i = 1; i <= 60; ++i)
        text += QStringLiteral("第%1项：团队同意模块%1在第%2周完成测试。").arg(i).arg(i % 7 + 1);
    shownView();
    navigation.setPage(WorkbenchPage::workspace);
    Store store = createdStore();
    ASSERT_TRUE(store.upsertSegments({ segment(0, text) }));
    probe.setTranscriptStore(store);
    test::owners(viewModel).binding().modeSwitched(LongSessionMode::live);
    test::owners(viewModel).insights().liveInsightsSwitched(true);
    test::drivePhase(viewModel, LongSessionPhase::recording);
    test::owners(viewModel).insights().purposeAssigned(LongSessionPromptPurpose::meeting);
    probe.insights().prepareLiveInsights(true);
    test::owners(viewModel).transcript().piecePublished(text);
    settle();
    windowAnswer = [](const QStringList& ids) {
        return ModelAnswer::reply(QStringLiteral(
            R"({"items":[{"op":"add","type":"decision","title":"模块1在第2周完成测试","detail":"","sourceStartID":"%1","sourceEndID":"%1"}]})")
                                      .arg(ids.front()));
    };
    ASSERT_TRUE(QCoro::waitFor(probe.performRollingGeneration()));
    settle();
    ASSERT_EQ(cards().size(), 1);
    const QList<LongSessionInsightItem> shown = viewModel.insightItems();

    // Stop; every model call fails from here on.
    {
        std::lock_guard guard(scriptLock);
        windowAnswer = [](const QStringList&) { return ModelAnswer::failure(500); };
    }
    ASSERT_TRUE(store.markTerminal(clock.wallNow(), 60, 1, QStringLiteral("complete")));
    test::drivePhase(viewModel, LongSessionPhase::draining);
    // The drain shows the transcript as the store wrote it.
    test::owners(viewModel).transcript().textTaken(fileText(store.directory() + QStringLiteral("/raw.txt")));
    test::owners(viewModel).transcript().editingAllowed(true);
    settle();
    test::drivePhase(viewModel, LongSessionPhase::completed);
    settle();
    QCoro::waitFor(probe.finalizeRollingInsights());
    ASSERT_TRUE(waitUntil([&] { return !viewModel.insightGenerationInFlight(); }));
    settle();
    ASSERT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::failed);
    EXPECT_EQ(cards().size(), 1);
    {
        const Result<Store::Manifest> manifest = store.load();
        ASSERT_TRUE(manifest && manifest->insights);
        EXPECT_EQ(manifest->insights->items, shown);
    }
    ASSERT_TRUE(named(QStringLiteral("insights.recovery.extractAgain")));

    // Left and opened again, the record shows the same card and its retry.
    bindToView(store);
    EXPECT_EQ(cards().size(), 1);
    QWidget* retry = named(QStringLiteral("insights.recovery.extractAgain"));
    ASSERT_TRUE(retry);

    // The retry runs the meeting's analysis, and its topics replace the card.
    const std::size_t before = server.requests().size();
    {
        std::lock_guard guard(scriptLock);
        windowAnswer = nullptr;
    }
    click(retry);
    ASSERT_TRUE(waitUntil([&] { return !viewModel.insightGenerationInFlight(); }));
    settle();
    EXPECT_GT(server.requests().size(), before);
    EXPECT_NE(viewModel.insightPhase(), LongSessionInsightPhase::failed)
        << viewModel.insightError().value_or(QString()).toStdString();
    EXPECT_FALSE(viewModel.insights().insightFinalItems().isEmpty());
    const QList<LongSessionInsightItem> now = viewModel.insights().displayedInsightItems();
    EXPECT_FALSE(now.isEmpty());
    EXPECT_TRUE(std::none_of(now.begin(), now.end(), [&](const auto& item) { return item.point == shown[0].point; }));
    EXPECT_GE(cards().size(), 1);
}

// An open meeting record with its cards, its transcript and its header as
// the language and the look are switched with it open.
TEST_F(InsightsPanelTest, theOpenRecordFollowsTheLanguageAndTheLookSwitchedTo)
{
    settings->setAppLanguageRaw(QStringLiteral("zhCN"));
    shownMeeting();
    VLAppKitTheme::setWindowAppearance(view.get(), VLAppearance::light);
    extractFromThePanel();
    ASSERT_FALSE(cards().isEmpty());
    const QStringList content { kMeeting, QStringLiteral("团队确认下周三发布第一版。"),
        QStringLiteral("测试下周一开始。"), QStringLiteral("预算还要再议。"), QStringLiteral("发布计划"),
        QStringLiteral("测试安排"), QStringLiteral("预算"), QStringLiteral("团队讨论了这件事的来龙去脉。"),
        QStringLiteral("决定 "), QStringLiteral("按原文执行。"), QStringLiteral("团队确认了发布日期。") };
    struct State {
        AppLanguage language;
        const char* code;
        VLAppearance look;
        const char* name;
    };
    const State states[] = { { AppLanguage::en, "en", VLAppearance::dark, "en-dark" },
        { AppLanguage::zhTW, "zhTW", VLAppearance::light, "zhTW-light" },
        { AppLanguage::zhCN, "zhCN", VLAppearance::dark, "zhCN-dark" },
        { AppLanguage::en, "en", VLAppearance::light, "en-light" } };
    std::vector<Shown> before = shownTexts(view.get());
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        // As the settings' language picker does.
        settings->setAppLanguageRaw(QString::fromLatin1(state.code));
        Q_EMIT settings->objectWillChange();
        VLAppKitTheme::setWindowAppearance(view.get(), state.look);
        settle();
        EXPECT_TRUE(waitForAnimationsToEnd(view.get()));
        settle();
        const QStringList found = faults(view.get(), view.get(), before, state.language, content);
        EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
        ASSERT_TRUE(view->grab().save(galleryFolder(QStringLiteral("workbench"))
            + QStringLiteral("/sweep-record-%1.png").arg(QLatin1String(state.name))));
        before = shownTexts(view.get());
    }
}

// A card's point that needs several lines shows them all the first time
// the card is shown, as it does after any later layout.
TEST_F(InsightsPanelTest, aLongPointShowsAllItsLinesOnFirstShow)
{
    const QString point = QStringLiteral("团队决定把第一版的发布推迟到下周三，先完成全部回归测试并由测试组签"
                                         "字确认，再安排灰度发布和回滚预案的演练");
    windowAnswer = [point](const QStringList& ids) {
        return ModelAnswer::reply(
            topicsAnswer(ids, { u"发布计划"_qs, u"测试安排"_qs, u"预算"_qs }).replace(u"决定 1"_qs, point));
    };
    shownMeeting();
    extractFromThePanel();
    ASSERT_TRUE(waitUntil([&] { return cardsSettled(); }));
    settle();
    MuseumTextView* shown = nullptr;
    for (MuseumTextView* text :
        insights().findChildren<MuseumTextView*>(QStringLiteral("insights.card.point")))
        if (text->isVisible() && text->text().contains(u"回滚预案"_qs))
            shown = text;
    ASSERT_TRUE(shown);
    const int lines = shown->heightForWidth(shown->width()) / QFontMetrics(shown->font()).lineSpacing();
    ASSERT_GE(lines, 2) << "the point needs more than one line at this width";
    EXPECT_GE(shown->height(), shown->heightForWidth(shown->width()));
}

} // namespace
} // namespace velmora::test
