/*
 * Drives a column of 2000 rows inside a real scroll area and checks that widgets exist just for
 * the rows near the view, plus a far row that holds the focus. The fixture's delegate makes or
 * rebinds row widgets as the column asks for them and counts the ones it made. A test scrolls,
 * wheels or tabs, calls settle() so that posted layout and deletion events run, then compares the
 * column's own geometry with the widgets found among its children. Clicks on row buttons are
 * logged by row number, which shows what row a reused widget stood for.
 */
#include "VelmoraTrovik/designkit/VLLazyColumn.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace velmora {
namespace {

// Unscoped, so the values compare directly with a row's kind and with the plain int that the
// delegate's height function receives.
enum Kind { header = 0, item = 1 };

// Row i: a header every tenth row, else an item whose height varies with i
// and holds two buttons.
int itemHeight(int index)
{
    // Heights run from 34 to 88 in steps of 9: row 13 gives 13 % 7 = 6, so 34 + 54 = 88. The 34 is
    // also the smallest item height that the widget count limit in expectOnlyTheRowsNearTheView
    // divides by.
    return 34 + (index % 7) * 9;
}

// Built once and bound many times, so its buttons and their connections must not depend on a
// particular row. It declares no Q_OBJECT, which is why the tests find it with dynamic_cast and
// not qobject_cast.
class ItemRow final : public QWidget {
public:
    explicit ItemRow(QWidget* parent) : QWidget(parent)
    {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(4, 2, 4, 2);
        // Qt's default tab order follows creation order, so making this button first puts it
        // before the extract button. The Tab tests rely on that.
        m_open = new QPushButton(this);
        m_extract = new QPushButton(this);
        line->addWidget(m_open);
        line->addWidget(m_extract);
    }
    // Must reset everything that depends on the row, because a reused widget still carries the
    // texts, name and height of the row it showed before.
    void bind(int index)
    {
        m_index = index;
        m_open->setText(QStringLiteral("open %1").arg(index));
        m_extract->setText(QStringLiteral("extract %1").arg(index));
        setAccessibleName(QStringLiteral("row %1").arg(index));
        setFixedHeight(itemHeight(index));
    }
    int index() const { return m_index; }
    QPushButton* open() const { return m_open; }
    QPushButton* extract() const { return m_extract; }

private:
    // Stays -1 until the first bind().
    int m_index = -1;
    QPushButton* m_open = nullptr;
    QPushButton* m_extract = nullptr;
};

class LazyColumnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The window is the root of the widget tree. The raw pointers set below it are owned
        // through Qt parents and die with it.
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        before = new QPushButton(QStringLiteral("before"), window.get());
        layout->addWidget(before);
        scroll = new QScrollArea(window.get());
        scroll->setWidgetResizable(true);
        // Tab goes from the button before straight into the rows.
        scroll->setFocusPolicy(Qt::NoFocus);
        auto* content = new QWidget(scroll);
        auto* contentLayout = new QVBoxLayout(content);
        contentLayout->setContentsMargins(8, 0, 8, 0);
        // The first function returns the widget for a row, the second a height by kind alone.
        // Those heights of 20 and 40 differ on purpose from the real ones, as row 6 is 88 high, so
        // a column that kept the estimate fails the height checks.
        VLLazyColumn::Delegate delegate {
            [this](VLLazyColumn& column, int index, QWidget* spare) -> QWidget* {
                ++binds;
                if (column.row(index).kind == header) {
                    // The cast is unchecked: it holds only if a spare handed over for a header was
                    // made for a header earlier. The same goes for the ItemRow cast below.
                    auto* label = static_cast<QLabel*>(spare);
                    if (!label) {
                        label = new QLabel(&column);
                        ++made;
                    }
                    // Row 30 becomes "day 3", since headers sit at multiples of ten.
                    label->setText(QStringLiteral("day %1").arg(index / 10));
                    return label;
                }
                auto* row = static_cast<ItemRow*>(spare);
                if (!row) {
                    row = new ItemRow(&column);
                    ++made;
                    // Connected once, when the widget is made. Connecting on each bind would log
                    // one click several times. The lambda asks for index() at the time of the
                    // click, so after a rebind it reports the new row.
                    QObject::connect(row->open(), &QPushButton::clicked, row,
                        [this, row] { opened.append(row->index()); });
                    QObject::connect(row->extract(), &QPushButton::clicked, row,
                        [this, row] { extracted.append(row->index()); });
                }
                row->bind(index);
                return row;
            },
            [](int kind) { return kind == header ? 20 : 40; },
        };
        column = new VLLazyColumn(*scroll, delegate, VLLazyColumn::Look { 16, 12, true }, content);
        contentLayout->addWidget(column);
        contentLayout->addStretch(1);
        scroll->setWidget(content);
        layout->addWidget(scroll, 1);
        after = new QPushButton(QStringLiteral("after"), window.get());
        layout->addWidget(after);
        window->resize(360, 480);
        std::vector<VLLazyColumn::Row> rows;
        // Rows 0, 10, 20 and so on are headers. The last row, 1999, is an item, which the tests
        // that cast the last widget to ItemRow need.
        for (int i = 0; i < 2000; ++i)
            rows.push_back({ i % 10 == 0 ? header : item, QString::number(i), i % 10 == 0 ? 12 : 4 });
        column->setRows(std::move(rows));
        // The window has to be shown before any check, as shownRows() counts by isVisible(), which
        // is false for children of a hidden window.
        window->show();
        settle();
    }

    void settle()
    {
        // Handling one layout request can post another, for instance when a measured height
        // changes the content's size, so a single turn might stop halfway.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        // processEvents() does not by itself carry out deleteLater() calls made outside an event
        // loop. Sending these events explicitly makes dropped widgets really go before a test
        // counts children.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The row widgets shown now, by the row they show.
    QList<QWidget*> shownRows() const
    {
        QList<QWidget*> shown;
        // Direct children only, so the buttons inside the rows are not taken for rows. Hidden
        // children are left out here and counted separately as spares.
        for (QWidget* child : column->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible())
                shown.append(child);
        return shown;
    }

    // Goes by the column's own binding, not by what the widget believes it shows. A widget bound
    // to no row, such as a spare, gives -1.
    int indexOf(const QWidget* widget) const
    {
        for (const int i : column->boundRows())
            if (column->widgetAt(i) == widget)
                return i;
        return -1;
    }

    // The wheel over the list, as a person turns it: at most a page a turn.
    void turnWheel(int angle)
    {
        // The same point serves as local and global position, the latter mapped through the
        // viewport. A negative angle scrolls down, and Qt counts 120 per wheel notch, so -2400 is
        // twenty notches in one event.
        const QPointF at(20, 20);
        QWheelEvent event(at, scroll->viewport()->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll->viewport(), &event);
    }

    // Turns the wheel down until the row at the top of the view is `row`
    // or below it.
    void wheelDownTo(int row)
    {
        // The limit turns a list that stops moving into a failed assertion below instead of an
        // endless loop.
        for (int turn = 0; turn < 4000; ++turn) {
            const auto top = column->topRow();
            if (top && top->first >= row)
                break;
            turnWheel(-2400);
        }
        settle();
        // Asked again after settling, because measuring rows may shift what is at the top. A
        // failed ASSERT here leaves only this helper; the calling test runs on.
        const auto top = column->topRow();
        ASSERT_TRUE(top && top->first >= row);
    }

    // The rows with widgets are those near the view, and besides them only
    // `keptForFocus` (a row far away that holds the focus) when given.
    void expectOnlyTheRowsNearTheView(const char* where, int keptForFocus = -1)
    {
        SCOPED_TRACE(where);
        const int viewHeight = scroll->viewport()->height();
        const int top = column->viewTop();
        const QList<QWidget*> shown = shownRows();
        ASSERT_FALSE(shown.isEmpty());
        // Without a kept row both sides are -1, so this also catches a row that is still held
        // after the focus has gone.
        EXPECT_EQ(column->focusKeptRow(), keptForFocus);
        if (keptForFocus >= 0) {
            EXPECT_TRUE(shown.contains(column->widgetAt(keptForFocus))) << "the focused row keeps its widget";
        }
        for (QWidget* widget : shown) {
            const int index = indexOf(widget);
            // A result of -1 would mean that a spare was left visible.
            ASSERT_GE(index, 0) << "a shown widget belongs to a row";
            EXPECT_EQ(widget->y(), column->rowTop(index)) << index;
            EXPECT_EQ(widget->height(), column->rowHeight(index)) << index;
            if (column->row(index).kind == item) {
                EXPECT_EQ(widget->height(), itemHeight(index)) << "measured, not estimated";
            }
            // The kept row lies far outside the range by design, so the distance checks do not
            // apply to it. Its position and height were still checked above.
            if (index == keptForFocus)
                continue;
            // The allowed range is one view height above the view and two below it. With top 1000
            // and a view of 400, a row must start before 2200 and end after 600.
            EXPECT_LT(column->rowTop(index), top + 3 * viewHeight) << index;
            EXPECT_GT(column->rowTop(index) + column->rowHeight(index), top - viewHeight) << index;
        }
        // Every row in view has its widget.
        for (int i = 0; i < column->rowCount(); ++i) {
            // Both comparisons are strict: a row that ends exactly at the top edge, or starts
            // exactly at the bottom edge, shows no pixel and needs no widget.
            const bool inView
                = column->rowTop(i) < top + viewHeight && column->rowTop(i) + column->rowHeight(i) > top;
            if (inView) {
                EXPECT_NE(column->widgetAt(i), nullptr) << i;
            }
        }
        // The range spans four view heights and no item is lower than 34. A view of 408 gives 4 *
        // 408 / 34 + 4 = 52, so fewer than 52 widgets may be shown, or 53 with a kept row.
        EXPECT_LT(shown.size(), 4 * viewHeight / 34 + 4 + (keptForFocus >= 0 ? 1 : 0));
        EXPECT_LE(int(column->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size()) - int(shown.size()),
            2 * 12)
            << "spares";
    }

    // Owns the whole tree, so the pointers below are valid just as long as this is.
    std::unique_ptr<QWidget> window;
    QPushButton* before = nullptr;
    QPushButton* after = nullptr;
    QScrollArea* scroll = nullptr;
    VLLazyColumn* column = nullptr;
    int binds = 0;
    // Raised only when the delegate got no spare, while binds goes up on each delegate call. The
    // gap between the two is the reuse.
    int made = 0;
    QList<int> opened;
    QList<int> extracted;
};

TEST_F(LazyColumnTest, OnlyTheRowsNearTheViewHaveWidgetsAtAnyDepth)
{
    // Covers small steps, a jump past rows never measured, the very end and the way back, since
    // each reaches its rows from a different starting state.
    QScrollBar* bar = scroll->verticalScrollBar();
    expectOnlyTheRowsNearTheView("top");
    for (int step = 0; step < 30; ++step)
        bar->setValue(bar->value() + 120);
    settle();
    expectOnlyTheRowsNearTheView("after scrolling");
    bar->setValue(bar->maximum() / 2);
    settle();
    expectOnlyTheRowsNearTheView("a deep jump");
    // The rows near the end are measured as they come: the end moves
    // once, as it would under a person's drag.
    for (int drag = 0; drag < 3 && bar->value() != bar->maximum(); ++drag) {
        // Items average 61 high against an estimate of 40, so measuring the last rows lengthens
        // the content and moves the maximum away from the value just set. Up to three drags are
        // allowed to catch up with it.
        bar->setValue(bar->maximum());
        settle();
    }
    ASSERT_EQ(bar->value(), bar->maximum());
    expectOnlyTheRowsNearTheView("the end");
    QWidget* last = column->widgetAt(column->rowCount() - 1);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(
        scroll->viewport()->rect().contains(QRect(last->mapTo(scroll->viewport(), QPoint()), last->size())))
        << "the last row is shown whole at the end";
    bar->setValue(0);
    settle();
    expectOnlyTheRowsNearTheView("back at the top");
    // Checked last, so the count takes in every scroll above; one widget per row visited would go
    // far beyond it.
    EXPECT_LT(made, 120) << "widgets are bound again, not made per row";
}

TEST_F(LazyColumnTest, ARecycledRowsControlsActOnTheRowItShowsNow)
{
    // Row 1 is the first item, as row 0 is a header, so the cast is valid.
    auto* first = static_cast<ItemRow*>(column->widgetAt(1));
    ASSERT_NE(first, nullptr);
    first->open()->click();
    QScrollBar* bar = scroll->verticalScrollBar();
    // Far enough that the first rows' widgets serve rows further down.
    bool recycled = false;
    for (int step = 0; step < 200 && !recycled; ++step) {
        bar->setValue(bar->value() + 60);
        settle();
        // indexOf() gives 1 while the widget still shows its first row and -1 while it is a spare.
        // Only a value above 1 proves that it was bound to another row.
        recycled = indexOf(first) > 1;
    }
    ASSERT_TRUE(recycled) << "the first row's widget shows another row";
    const int now = first->index();
    // The column's binding and the widget's own index must agree, otherwise a click would act on a
    // row other than the one seen.
    EXPECT_EQ(indexOf(first), now);
    EXPECT_EQ(first->open()->text(), QStringLiteral("open %1").arg(now));
    EXPECT_EQ(first->height(), itemHeight(now));
    first->open()->click();
    EXPECT_EQ(opened, (QList<int> { 1, now }));
    // Its buttons take the focus and Tab goes on from them in row order.
    first->open()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(first->open(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), first->extract());
}

TEST_F(LazyColumnTest, TabMovesAcrossTheRowsInOrderAndBringsEachIntoView)
{
    QApplication::setActiveWindow(window.get());
    before->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // From before the list: its first row with buttons.
    QTest::keyClick(before, Qt::Key_Tab);
    // Walks up from the focused widget to its row and returns the row number with 0 for the open
    // button or 1 for extract. Focus outside the rows gives {-1, -1}, which matches no expected
    // pair.
    auto focusedRow = [&]() -> std::pair<int, int> {
        QWidget* focus = QApplication::focusWidget();
        for (QWidget* up = focus; up; up = up->parentWidget())
            if (auto* row = dynamic_cast<ItemRow*>(up))
                return { row->index(), focus == row->open() ? 0 : 1 };
        return { -1, -1 };
    };
    EXPECT_EQ(focusedRow(), std::pair(1, 0));
    // Row by row, over the headers, far past the rows near the top.
    std::pair<int, int> expected { 1, 0 };
    // Two presses cross one item row, so 120 presses cross 60 of them. Starting at row 1 and
    // stepping over the headers 10 to 60, the walk ends at row 67 on its open button.
    for (int press = 0; press < 120; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settle();
        if (expected.second == 0) {
            expected.second = 1;
        } else {
            // From the extract button of row 9 this gives row 10, a header without buttons, so the
            // next stop is row 11.
            expected = { expected.first + 1, 0 };
            if (expected.first % 10 == 0)
                ++expected.first;
        }
        ASSERT_EQ(focusedRow(), expected) << press;
        QWidget* focus = QApplication::focusWidget();
        const QRect shown(focus->mapTo(scroll->viewport(), QPoint()), focus->size());
        ASSERT_TRUE(scroll->viewport()->rect().contains(shown)) << "row " << expected.first << " is in view";
    }
    ASSERT_GT(expected.first, 60);
    expectOnlyTheRowsNearTheView("after tabbing down");
    // Backtab walks back the same way.
    for (int press = 0; press < 5; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        if (expected.second == 1) {
            expected.second = 0;
        } else {
            // Backwards a row is entered at its extract button. The five presses lead from row 67,
            // open, to row 64, extract.
            expected = { expected.first - 1, 1 };
            if (expected.first % 10 == 0)
                --expected.first;
        }
        EXPECT_EQ(focusedRow(), expected) << press;
    }

    // From the last row, Tab leaves the list for what follows it.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    settle();
    auto* last = static_cast<ItemRow*>(column->widgetAt(column->rowCount() - 1));
    ASSERT_NE(last, nullptr);
    last->extract()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(last->extract(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    // And Backtab from there comes back to the last row in view.
    QTest::keyClick(after, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), last->extract());
}

TEST_F(LazyColumnTest, TheRowHoldingTheFocusKeepsItAcrossAThousandRowsOfWheelAndTabGoesOnFromIt)
{
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Row 3 is an item near the top, so it has a widget before any scrolling.
    auto* held = static_cast<ItemRow*>(column->widgetAt(3));
    ASSERT_NE(held, nullptr);
    held->extract()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), held->extract());

    // The wheel never moves the focus itself, so the row with the focus goes a thousand rows out
    // of view while still holding it.
    wheelDownTo(1003);
    EXPECT_EQ(QApplication::focusWidget(), held->extract()) << "the focus stays where the person left it";
    EXPECT_EQ(column->widgetAt(3), held);
    EXPECT_EQ(held->index(), 3) << "its widget still shows its row";
    expectOnlyTheRowsNearTheView("a thousand rows below the focused row", 3);
    // Assistive technology finds it first, as its row comes first.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(column);
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->childCount(), 1);
    EXPECT_EQ(list->child(0)->object(), held);
    // The kept row comes first as child 0, so the near rows start at child 1 here instead of child
    // 0.
    EXPECT_EQ(list->child(1)->object(), column->widgetAt(column->nearRows().first));

    // A key acts on the row it holds.
    QTest::keyClick(held->extract(), Qt::Key_Space);
    EXPECT_EQ(extracted, QList<int> { 3 });
    // Tab goes on to the next row, made and scrolled into view.
    QTest::keyClick(held->extract(), Qt::Key_Tab);
    settle();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    auto* next = dynamic_cast<ItemRow*>(focus->parentWidget());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->index(), 4);
    EXPECT_EQ(focus, next->open());
    EXPECT_TRUE(
        scroll->viewport()->rect().contains(QRect(focus->mapTo(scroll->viewport(), QPoint()), focus->size())))
        << "the next row is in view";
    // Called without a kept row: the focus is now in row 4, which is in view, so row 3 must have
    // been let go.
    expectOnlyTheRowsNearTheView("after Tab");
}

TEST_F(LazyColumnTest, TheFocusedRowLetsItsWidgetGoWhenTheFocusLeavesItNotWhenTheWindowDoes)
{
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* held = static_cast<ItemRow*>(column->widgetAt(2));
    ASSERT_NE(held, nullptr);
    held->open()->setFocus(Qt::MouseFocusReason);

    // Another window comes to the front; the wheel turns over the list
    // behind it.
    QWidget other;
    other.resize(200, 100);
    other.show();
    // Activating another window takes the application's focus away, but Qt remembers the focus
    // widget of the first window. The column has to tell this apart from the focus moving to
    // another widget.
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    wheelDownTo(1002);
    expectOnlyTheRowsNearTheView("while another window is active", 2);
    // Back in the list's window, the focus is where it was.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The remembered widget gets the focus back, which works only because the row was not recycled
    // while the window was inactive.
    EXPECT_EQ(QApplication::focusWidget(), held->open());
    QTest::keyClick(held->open(), Qt::Key_Space);
    EXPECT_EQ(opened, QList<int> { 2 });

    // The focus goes elsewhere: the far row's widget goes too.
    after->setFocus(Qt::MouseFocusReason);
    settle();
    EXPECT_EQ(column->widgetAt(2), nullptr);
    expectOnlyTheRowsNearTheView("the focus left the row");
    EXPECT_EQ(QApplication::focusWidget(), after);
}

TEST_F(LazyColumnTest, AssistiveTechnologyReadsTheRowsThatExistInRowOrder)
{
    QScrollBar* bar = scroll->verticalScrollBar();
    bar->setValue(bar->maximum() / 3);
    settle();
    // Going down and then back up 900 pixels binds widgets above ones bound earlier, so creation
    // order and row order can differ. The accessible order must follow the rows.
    bar->setValue(bar->maximum() / 3 - 900);
    settle();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(column);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    // The range is half open: end is one past the last near row, so the child count is the plain
    // difference.
    const auto [begin, end] = column->nearRows();
    ASSERT_EQ(list->childCount(), end - begin);
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* child = list->child(i);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->object(), column->widgetAt(begin + i)) << i;
        EXPECT_EQ(list->indexOfChild(child), i);
        if (column->row(begin + i).kind == item) {
            EXPECT_EQ(child->text(QAccessible::Name), QStringLiteral("row %1").arg(begin + i));
        }
    }
}

} // namespace
} // namespace velmora
