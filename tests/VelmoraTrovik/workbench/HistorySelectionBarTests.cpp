/*
 * Drives the selection bar through injected callbacks and a workbench state, then checks its
 * labels, its buttons and its drawn pixels. The bar gets the list, the live flag and the language
 * from lambdas, so a test changes a captured local and calls refresh() to have it read again. A
 * change to the state needs no refresh() and shows once pending events have run. The last test
 * checks the rename tooltip text without building a bar.
 */
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryRow.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/workbench/LongSessionHistorySelectionBar.h"
#include "VelmoraTrovik/workbench/kit/LongSessionFrameTexts.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace velmora {
namespace {

LongSessionTranscriptStore::HistoryItem item(const QString& directory)
{
    LongSessionTranscriptStore::HistoryItem row;
    row.id = QUuid::createUuid();
    row.directory = directory;
    return row;
}

TEST(HistorySelectionBarTest, CountCancelAndMovesInTheListsOrder)
{
    LongSessionWorkbenchState state;
    const QList<LongSessionHistoryRow> list = LongSessionHistoryRow::listed({ item(QStringLiteral("a")),
        item(QStringLiteral("b")), item(QStringLiteral("c")), item(QStringLiteral("d")) });
    AppLanguage language = AppLanguage::en;
    bool live = false;
    QStringList moved;
    LongSessionHistorySelectionBar bar(state,
        { [&] { return list; }, [&] { return live; },
            [&](const QList<LongSessionHistoryRow>& items) {
                for (const auto& row : items)
                    moved.append(row.directory);
            },
            [&] { return language; } });
    EXPECT_EQ(bar.countLabel()->text(), QStringLiteral("0 selected"));
    EXPECT_FALSE(bar.moveButton()->isEnabled());
    state.update([&](LongSessionWorkbenchState::Fields& f) {
        f.isHistorySelecting = true;
        // The ids are given as d, a, c, yet the click below must hand over a, c, d: the order
        // comes from the list, not from the selection.
        f.selectedHistoryIDs = { list[3].id, list[0].id, list[2].id };
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.countLabel()->text(), QStringLiteral("3 selected"));
    EXPECT_EQ(bar.countLabel()->textFormat(), Qt::PlainText);
    language = AppLanguage::zhCN;
    bar.refresh();
    EXPECT_EQ(bar.countLabel()->text(), QStringLiteral("已选 3 份"));
    EXPECT_EQ(bar.moveButton()->text(), QStringLiteral("移到记录夹…"));
    language = AppLanguage::zhTW;
    bar.refresh();
    EXPECT_EQ(bar.countLabel()->text(), QStringLiteral("已選 3 份"));
    ASSERT_TRUE(bar.moveButton()->isEnabled());
    bar.moveButton()->click();
    EXPECT_EQ(moved, (QStringList { QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d") }));
    live = true;
    bar.refresh();
    EXPECT_FALSE(bar.moveButton()->isEnabled()) << "no moves while recording";
    // Cancelling has to end the selecting mode and empty the ids together, or the next selection
    // would begin with old rows in it.
    bar.cancelButton()->click();
    EXPECT_FALSE(state.fields().isHistorySelecting);
    EXPECT_TRUE(state.fields().selectedHistoryIDs.isEmpty());
}

// The brightest pixel of `area` of the bar as drawn.
int brightest(QWidget& bar, QWidget* area)
{
    // geometry() is relative to the widget's parent, so the crop lands on `area` when that parent
    // is the bar itself.
    const QImage image = bar.grab(area->geometry()).toImage();
    int best = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, qGray(image.pixel(x, y)));
    }
    return best;
}

TEST(HistorySelectionBarTest, ItsTextsStayLightOnTheBlackBarInEitherAppearance)
{
    for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        SCOPED_TRACE(int(appearance));
        QWidget window;
        VLAppKitTheme::setWindowAppearance(&window, appearance);
        LongSessionWorkbenchState state;
        auto* bar = new LongSessionHistorySelectionBar(state,
            { [] { return QList<LongSessionHistoryRow> {}; }, [] { return false; }, {},
                [] { return AppLanguage::en; } },
            &window);
        state.update([](LongSessionWorkbenchState::Fields& f) { f.selectedHistoryIDs = { QUuid::createUuid() }; });
        window.resize(420, 44);
        bar->setGeometry(0, 0, 420, 44);
        window.show();
        QCoreApplication::processEvents();
        // qGray runs from 0 for black to 255 for white, so dark text on the black bar would stay
        // well below these limits.
        EXPECT_GT(brightest(*bar, bar->countLabel()), 200);
        EXPECT_GT(brightest(*bar, bar->cancelButton()), 150);
    }
}

TEST(HistorySelectionBarTest, ARecordTitleNeverRendersAsMarkup)
{
    const QString title = QStringLiteral("<img src=\"file:///etc/hostname\">");
    const QString tooltip = LongSessionFrameTexts::renameTooltip(title, AppLanguage::en);
    EXPECT_EQ(tooltip, QStringLiteral("Rename record: &lt;img src=&quot;file:///etc/hostname&quot;&gt;"));
    // Qt guesses from the content whether a tooltip is rich text, so one raw tag in a title would
    // be enough to have it rendered.
    EXPECT_FALSE(tooltip.contains(u'<'));
    // Only the label follows the language; the title is passed through as the user wrote it.
    EXPECT_EQ(LongSessionFrameTexts::renameTooltip(QStringLiteral("周会"), AppLanguage::zhTW),
        QStringLiteral("重新命名記錄：周会"));
}

} // namespace
} // namespace velmora
