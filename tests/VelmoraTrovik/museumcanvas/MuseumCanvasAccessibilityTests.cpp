/*
 * Checks what assistive tools see of the canvas: one interface for the view with a button child
 * for each graph node, in graph order. The harness holds the host's values and apply() hands them
 * to the view, after which each test asks Qt for the interface of that view. Names, help texts and
 * screen rectangles are read from it, and a press goes back through it to the selection and the
 * camera.
 */
#include "MuseumCanvasHarness.h"

#include "VelmoraTrovik/museum/text/MuseumL10n.h"

#include <QAccessible>

namespace velmora::canvastest {
namespace {

TEST(MuseumCanvasAccessibilityTest, EachNodeIsAButtonInGraphOrderWithItsFullTitle)
{
    CanvasHarness h;
    h.host.language = AppLanguage::en;
    h.host.graph = squareGraph();
    h.host.graph.nodes[2].title
        = QStringLiteral("A record title far longer than the canvas would ever draw in one label");
    h.host.workspace.positions = squarePositions();
    // Without a position the node cannot be drawn. It must still be a child with a name, but with
    // an empty rectangle.
    h.host.workspace.positions.erase(QStringLiteral("r:y"));
    // A saved camera keeps the view from fitting itself, so scale 1 and offset 0 hold. k:a at
    // (-100, -50) then lies at (400 - 100, 300 - 50) in the 800 × 600 view, and its 28-pixel box
    // starts 14 pixels before that point.
    h.host.workspace.hasCamera = true;
    h.apply();
    QAccessibleInterface* canvas = QAccessible::queryAccessibleInterface(h.view);
    ASSERT_NE(canvas, nullptr);
    // Only the first sentence of the name, 13 characters, is compared; the help text goes on after
    // it.
    EXPECT_EQ(canvas->text(QAccessible::Name).left(13), QStringLiteral("Idea Network."));
    ASSERT_EQ(canvas->childCount(), 4);
    const QStringList names { QStringLiteral("Keyword Keyword a"), QStringLiteral("Keyword Keyword b"),
        QStringLiteral("File A record title far longer than the canvas would ever draw in one label"),
        QStringLiteral("File Record y") };
    for (int i = 0; i < 4; ++i) {
        QAccessibleInterface* node = canvas->child(i);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->role(), QAccessible::Button);
        EXPECT_EQ(node->text(QAccessible::Name), names[i]);
        EXPECT_EQ(node->parent(), canvas);
        // Looking up a child's index has to undo child(i), or a tool moving through the nodes
        // would lose its place.
        EXPECT_EQ(canvas->indexOfChild(node), i);
    }
    EXPECT_EQ(canvas->child(0)->text(QAccessible::Help),
        QStringLiteral("2 connections. Press to view, Shift Return to expand."));
    // k:a is drawn at (300, 250) of the view; r:y has no position.
    EXPECT_EQ(canvas->child(0)->rect(), QRect(h.view->mapToGlobal(QPoint(286, 236)), QSize(28, 28)));
    EXPECT_EQ(canvas->child(3)->rect(), QRect());
}

TEST(MuseumCanvasAccessibilityTest, PressingANodeSelectsAndCentresIt)
{
    CanvasHarness h;
    // With reduce motion on the camera jumps, so the offset can be read straight after the press.
    h.appearance.setReduceMotion(true);
    // The node to be pressed is selected already, to show that a press reports the selection all
    // the same.
    h.host.selected = QStringLiteral("k:b");
    h.loadSquare();
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(h.view)->child(1);
    QAccessibleActionInterface* action = node->actionInterface();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->actionNames(), QStringList { QAccessibleActionInterface::pressAction() });
    action->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(h.selects, (std::vector<std::optional<QString>> { QStringLiteral("k:b") }))
        << "even when selected";
    // k:b lies at (300, -50), so at scale 1 the offset that centres it is its negative.
    EXPECT_EQ(h.canvas().state.offset, (MuseumPoint { -300, 50 }));
}

TEST(MuseumCanvasAccessibilityTest, ALanguageChangeRebuildsTheNodes)
{
    struct Case {
        AppLanguage language;
        QString keyword;
        QString help;
    };
    const Case cases[] = {
        { AppLanguage::zhCN, QStringLiteral("关键词 Keyword a"),
            QStringLiteral("2 个连接。按下查看，Shift 回车展开。") },
        { AppLanguage::zhTW, QStringLiteral("關鍵詞 Keyword a"),
            QStringLiteral("2 個連結。按下查看，Shift Return 展開。") },
        { AppLanguage::en, QStringLiteral("Keyword Keyword a"),
            QStringLiteral("2 connections. Press to view, Shift Return to expand.") },
    };
    CanvasHarness h;
    h.host.language = AppLanguage::en;
    h.loadSquare();
    // Starting from English, the cases go to simplified Chinese, then traditional, then back to
    // English, so each one is a real change of language.
    for (const Case& c : cases) {
        h.host.language = c.language;
        h.apply();
        // Asked for again in each round, and the children are fetched anew, since a language
        // change rebuilds them.
        QAccessibleInterface* canvas = QAccessible::queryAccessibleInterface(h.view);
        EXPECT_EQ(canvas->child(0)->text(QAccessible::Name), c.keyword);
        EXPECT_EQ(canvas->child(0)->text(QAccessible::Help), c.help);
        EXPECT_EQ(
            canvas->text(QAccessible::Name), MuseumL10n::format(MuseumL10n::Key::canvasHelp, c.language));
    }
}

} // namespace
} // namespace velmora::canvastest
