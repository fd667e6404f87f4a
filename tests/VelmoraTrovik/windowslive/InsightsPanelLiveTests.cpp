#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/workbench/InsightsPanelTestSupport.h"

#include "support/Gallery.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/PrivateX11Desktop.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace velmora::test {

namespace {

bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace

// A stored meeting record open in the workbench window on the private
// desktop, its insights made by the loopback model server: the person
// chooses "Meeting", clicks a card, scrolls away and back, folds a topic and
// filters the decisions, with the pointer and the wheel.
class InsightsPanelLive : public InsightsPanelTest {
protected:
    void SetUp() override
    {
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that InsightsPanelLiveRun starts";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    // A click at the middle of `widget` (its first 20 points for a tall one).
    void pointAndClick(QWidget* widget)
    {
        ASSERT_TRUE(widget);
        const QPoint point = widget->mapToGlobal(QPoint(widget->width() / 2, std::min(widget->height() / 2, 20)));
        ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
            QStringLiteral("click"), QStringLiteral("1") }));
    }
    void wheel(QWidget* over, bool up, int clicks)
    {
        const QPoint point = over->mapToGlobal(QPoint(over->width() / 2, over->height() / 2));
        ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
            QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(clicks), QStringLiteral("--delay"),
            QStringLiteral("30"), up ? QStringLiteral("4") : QStringLiteral("5") }));
    }
    void screenshot(const QString& name)
    {
        ASSERT_TRUE(waitUntil([&] {
            settle();
            return cardsSettled();
        }));
        const QPixmap desktop = QGuiApplication::primaryScreen()->grabWindow(0);
        ASSERT_TRUE(desktop.save(galleryFolder(QStringLiteral("workbench")) + u'/' + name));
    }
};

TEST_F(InsightsPanelLive, TheCardsArriveLocateTheirPassageAndTheListFollowsAgain)
{
    const Store store = finishedSession(kMeeting + kMeeting + kMeeting);
    makeView();
    view->setWindowTitle(QStringLiteral("Velmora"));
    view->resize(980, 620);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    bindToView(store);
    navigation.setPage(WorkbenchPage::workspace);
    test::owners(viewModel).insights().liveInsightsSwitched(true);
    settle();
    ASSERT_TRUE(xdotool(
        { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(view->winId()) }));
    ASSERT_TRUE(waitUntil([&] { return view->isActiveWindow(); }));

    // "Meeting" starts the run; the cards arrive.
    ASSERT_TRUE(waitUntil([&] { return named(QStringLiteral("insights.chooser.meeting")) != nullptr; }));
    pointAndClick(named(QStringLiteral("insights.chooser.meeting")));
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return !viewModel.insightGenerationInFlight() && !cards().isEmpty();
    })) << "purpose "
        << viewModel.insightPromptPurpose().has_value() << " phase " << int(viewModel.insightPhase())
        << " items " << viewModel.insights().displayedInsightItems().size() << " requests "
        << server.requests().size();
    screenshot(QStringLiteral("insights-cards-live.png"));

    // A card outlines its passage in the transcript.
    const int seq = cards()[0]->objectName().section(u'.', 2).toInt();
    pointAndClick(cards()[0]);
    ASSERT_TRUE(waitUntil([&] { return fields().activeInsightSeq == std::optional(seq); }));
    EXPECT_FALSE(fields().rawHighlightRanges.isEmpty());
    screenshot(QStringLiteral("insights-focus-live.png"));

    // Down to the end and up again: "Back to latest" comes, and brings the
    // newest card back into view.
    QScrollArea* list = insights().scrollArea();
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    wheel(list->viewport(), false, 40);
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return fields().insightFollowsLatest;
    }));
    wheel(list->viewport(), true, 40);
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return !fields().insightFollowsLatest && insights().latestJump()->isVisible();
    }));
    screenshot(QStringLiteral("insights-back-to-latest-live.png"));
    pointAndClick(insights().latestJump());
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return fields().insightFollowsLatest && bar->value() == bar->maximum()
            && !insights().latestJump()->isVisible();
    }));
    QWidget* newest = cards().last();
    const QRect inView(newest->mapTo(list->viewport(), QPoint()), newest->size());
    EXPECT_TRUE(list->viewport()->rect().intersects(inView))
        << inView.y() << "+" << inView.height() << " in " << list->viewport()->height() << " at " << bar->value() << "/"
        << bar->maximum() << " content " << list->widget()->height();

    // A topic folded, then the decisions alone, from the top, where the
    // person scrolled: the list no longer follows the newest card.
    wheel(list->viewport(), true, 40);
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return !fields().insightFollowsLatest;
    }));
    bar->setValue(0);
    settle();
    QList<QWidget*> headers
        = insights().findChildren<QWidget*>(QRegularExpression(QStringLiteral(R"(^insights\.topic\.\d+$)")));
    // The headers in view (those far from it wait hidden).
    headers.removeIf([](QWidget* header) { return !header->isVisible(); });
    ASSERT_FALSE(headers.isEmpty());
    std::sort(headers.begin(), headers.end(), [this](QWidget* a, QWidget* b) {
        return a->mapTo(&insights(), QPoint()).y() < b->mapTo(&insights(), QPoint()).y();
    });
    // Only the cards near the view exist: the first topic's are those
    // between its header and the next.
    const auto top = [this](QWidget* widget) { return widget->mapTo(&insights(), QPoint()).y(); };
    const int below = headers.size() > 1 ? top(headers[1]) : std::numeric_limits<int>::max();
    QStringList folded;
    for (QWidget* card : cards())
        if (top(card) > top(headers[0]) && top(card) < below)
            folded.append(card->objectName());
    ASSERT_EQ(folded.size(), 1);
    const auto shows = [&](const QStringList& names) {
        const QList<QWidget*> shown = cards();
        return std::any_of(
            shown.begin(), shown.end(), [&](QWidget* card) { return names.contains(card->objectName()); });
    };
    pointAndClick(headers[0]);
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return !shows(folded);
    }));
    pointAndClick(named(QStringLiteral("insights.filter.decisionsOnly")));
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return fields().meetingInsightFilter == LongSessionMeetingInsightFilter::decisionsOnly;
    }));
    EXPECT_TRUE(shows(folded)) << "the folded topic's decision is listed again";
    screenshot(QStringLiteral("insights-filter-live.png"));
}

TEST(InsightsPanelLiveRun, TheInsightPanelOnAPrivateX11Desktop)
{
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("InsightsPanelLive.*"), 1);
}

} // namespace velmora::test
