/*
 * Exercises drag-to-reorder of record folder rows, from the plain list calculation up to whole Qt
 * drag sequences. The first tests check the name list and the mime payload on their own; the later
 * ones build a window of rows that share one drop target and send enter, move, drop and leave
 * events to them by hand. A drop only queues its reorder, so a test has to run the posted events
 * before it looks at the requests or the names.
 */
#include "VelmoraTrovik/records/folders/RecordFolderReorder.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

using namespace velmora;

TEST(RecordFolderReorder, ReorderedNamesMovesOntoTheTargetsPlace)
{
    const QStringList abcd { "A", "B", "C", "D" };
    // The moving name takes the index the target had: A onto C in A B C D lands at index 2 and
    // gives B C A D, while D onto B lands at index 1 and gives A D B C. Names match
    // case-sensitively, and an unknown name on either side leaves the list as it was. Of two equal
    // names the first one moves, so A B A with A onto B becomes B A A.
    const std::tuple<QStringList, QString, QString, QStringList> cases[] = {
        { abcd, "A", "C", { "B", "C", "A", "D" } },
        { abcd, "D", "B", { "A", "D", "B", "C" } },
        { abcd, "A", "D", { "B", "C", "D", "A" } },
        { abcd, "B", "B", abcd },
        { abcd, "X", "B", abcd },
        { abcd, "A", "X", abcd },
        { abcd, "a", "B", abcd },
        { { "A", "B", "A" }, "A", "B", { "B", "A", "A" } },
        { {}, "A", "B", {} },
    };
    for (const auto& [names, moving, target, expected] : cases)
        EXPECT_EQ(RecordFolderReorder::reorderedNames(names, moving, target), expected)
            << names.join(',').toStdString() << " " << moving.toStdString() << "->" << target.toStdString();
}

TEST(RecordFolderReorder, PayloadCarriesTheNameAsUtf8UnderItsOwnType)
{
    for (const QString& name : { QStringLiteral("Work"), QStringLiteral("会议 📁"), QStringLiteral(" spaced ") }) {
        const std::unique_ptr<QMimeData> mime(RecordFolderReorder::dragMimeData(name));
        EXPECT_EQ(mime->data(RecordFolderReorder::kDragType), name.toUtf8());
        EXPECT_EQ(mime->text(), name);
        EXPECT_TRUE(RecordFolderReorder::acceptsDrag(mime.get()));
        EXPECT_EQ(RecordFolderReorder::droppedFolderName(mime.get()), name);
    }

    QMimeData plain;
    plain.setText("Work");
    EXPECT_FALSE(RecordFolderReorder::acceptsDrag(&plain));
    EXPECT_EQ(RecordFolderReorder::droppedFolderName(&plain), std::nullopt);
    EXPECT_FALSE(RecordFolderReorder::acceptsDrag(nullptr));

    // Acceptance looks at the type alone, so these payloads pass it and fail only when the name is
    // decoded at the drop. 0xFF never occurs in UTF-8, and 0xC3 opens a two-byte character that is
    // cut off here.
    for (const QByteArray& bytes : { QByteArray(), QByteArray("\xff\xfe", 2), QByteArray("caf\xc3", 4) }) {
        QMimeData bad;
        bad.setData(RecordFolderReorder::kDragType, bytes);
        EXPECT_TRUE(RecordFolderReorder::acceptsDrag(&bad));
        EXPECT_EQ(RecordFolderReorder::droppedFolderName(&bad), std::nullopt) << bytes.toHex().toStdString();
    }
}

namespace {

// A column of folder rows, each made reorderable, applying every reorder to
// its list of names.
struct FolderRows {
    QWidget window;
    // One instance for all rows, so at most one row at a time can be the marked target.
    RecordFolderDropTarget dropTarget;
    QStringList names { "A", "B", "C" };
    std::vector<std::pair<QString, QString>> requests;
    std::vector<QWidget*> rows;

    FolderRows()
    {
        auto* layout = new QVBoxLayout(&window);
        for (const QString& name : names) {
            auto* row = new QWidget(&window);
            row->setFixedSize(200, 30);
            layout->addWidget(row);
            // Becomes a child of the row (a later test finds it with findChild), so the row
            // deletes it. The callback keeps `this`, which stays valid because the QWidget member
            // makes FolderRows impossible to copy or move.
            new RecordFolderReorderable(row, name, dropTarget, [this](const QString& moving, const QString& target) {
                requests.emplace_back(moving, target);
                names = RecordFolderReorder::reorderedNames(names, moving, target);
            });
            rows.push_back(row);
        }
        window.show();
    }

    // Looks the name up in the starting order, because `rows` never changes while `names` is
    // reordered. Only A, B and C may be asked for: any other name gives index -1, which is out of
    // range as a size_t.
    QWidget* row(const QString& name) const { return rows[size_t(QStringList({ "A", "B", "C" }).indexOf(name))]; }

    // The events a drag of `mime` over `target` delivers, in order; returns
    // whether the drop was accepted.
    bool dragEnter(QWidget* target, const QMimeData& mime)
    {
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        // A row that refuses the enter gets no move, as in a real drag.
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(QPoint(6, 6), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        return move.isAccepted();
    }
    // Sends the drop whatever the enter returned, so a test can also drop on a row that has
    // refused the drag.
    bool drop(QWidget* target, const QMimeData& mime)
    {
        QDropEvent drop(QPointF(6, 6), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }
};

} // namespace

TEST(RecordFolderReorder, ADragBetweenTwoRowsReordersOnceAfterTheDropReturned)
{
    FolderRows list;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list.window));

    // A press and a move past the drag distance on row A starts a drag; the
    // offscreen platform ends it at once without a drop.
    QTest::mousePress(list.row("A"), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // Scaled from the configured distance, so the move stays past the threshold on a platform with
    // another setting.
    QTest::mouseMove(list.row("A"), QPoint(5 + 3 * QApplication::startDragDistance(), 5));
    QTest::mouseRelease(list.row("A"), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(list.requests.empty());

    // The drag itself, delivered to row C as the platform would.
    const std::unique_ptr<QMimeData> mime(RecordFolderReorder::dragMimeData("A"));
    ASSERT_TRUE(list.dragEnter(list.row("C"), *mime));
    EXPECT_EQ(list.dropTarget.name(), "C");
    ASSERT_TRUE(list.drop(list.row("C"), *mime));
    EXPECT_EQ(list.dropTarget.name(), std::nullopt) << "cleared by the drop";
    EXPECT_TRUE(list.requests.empty()) << "the reorder waits until the drop has returned";

    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(list.requests.size(), 1u);
    EXPECT_EQ(list.requests.front(), (std::pair<QString, QString>("A", "C")));
    EXPECT_EQ(list.names, (QStringList { "B", "C", "A" }));
    // Running the queue again shows that one drop leaves a single reorder behind.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(list.requests.size(), 1u);
}

TEST(RecordFolderReorder, RowsRefuseOtherDragsAndIgnoreDropsThatMoveNothing)
{
    FolderRows list;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list.window));

    // Plain text (another application's drag of the same name) is refused.
    QMimeData plain;
    plain.setText("A");
    EXPECT_FALSE(list.dragEnter(list.row("B"), plain));
    EXPECT_EQ(list.dropTarget.name(), std::nullopt);
    EXPECT_FALSE(list.drop(list.row("B"), plain));

    // A folder dropped on itself, and a payload that names no folder, are
    // accepted drops that ask for nothing.
    const std::unique_ptr<QMimeData> self(RecordFolderReorder::dragMimeData("B"));
    QMimeData empty;
    empty.setData(RecordFolderReorder::kDragType, QByteArray());
    for (const QMimeData* mime : std::initializer_list<const QMimeData*> { self.get(), &empty }) {
        ASSERT_TRUE(list.dragEnter(list.row("B"), *mime));
        EXPECT_TRUE(list.drop(list.row("B"), *mime));
    }
    QCoreApplication::sendPostedEvents();
    // An unchanged list would not be proof enough, since reorderedNames returns the same list for
    // B onto B. The empty requests show that the callback was not called at all.
    EXPECT_TRUE(list.requests.empty());
    EXPECT_EQ(list.names, (QStringList { "A", "B", "C" }));
}

TEST(RecordFolderReorder, LeavingARowClearsTheDropTargetOnlyWhenItIsThatRow)
{
    FolderRows list;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list.window));
    const std::unique_ptr<QMimeData> mime(RecordFolderReorder::dragMimeData("A"));
    ASSERT_TRUE(list.dragEnter(list.row("C"), *mime));
    ASSERT_EQ(list.dropTarget.name(), "C");

    // Qt routes a leave to the row last entered; a late leave of B (as a
    // second list sharing the target could see) is handed to B's filter.
    QDragLeaveEvent leave;
    QObject* rowB = list.row("B")->findChild<RecordFolderReorderable*>();
    ASSERT_NE(rowB, nullptr);
    rowB->eventFilter(list.row("B"), &leave);
    // B's filter must compare the shared target with its own name; clearing it blindly would wipe
    // the mark that C has just set.
    EXPECT_EQ(list.dropTarget.name(), "C");
    QCoreApplication::sendEvent(list.row("C"), &leave);
    EXPECT_EQ(list.dropTarget.name(), std::nullopt);
}
