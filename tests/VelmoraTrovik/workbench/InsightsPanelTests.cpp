// The insight panel of an open record on the real workbench: the final
// insights run from its buttons through the coordinator and the meeting
// analysis to a model server on loopback, and the cards, topics, filter,
// focus and follow-latest scrolling behave as a person sees them.

#include "VelmoraTrovik/workbench/InsightsPanelTestSupport.h"

#include "VelmoraBase/text/GraphemeIndex.h"

#include <QLabel>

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
    ASSERT_GE(viewModel.displayedInsightItems().size(), 2);
    ASSERT_TRUE(named(QStringLiteral("insights.filterBar")));
    const QList<QWidget*> shown = cards();
    std::cerr << "panel visible " << insights().isVisible() << " columns " << view->workspaceColumns()->isVisible() << " side " << view->sidePanel()->isVisible() << " w " << insights().width() << "x" << insights().height() << " all " << insights().findChildren<QWidget*>(QRegularExpression(QStringLiteral(R"(^insights\.card\.\d+$)"))).size() << std::endl;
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

} // namespace
} // namespace velmora::test
