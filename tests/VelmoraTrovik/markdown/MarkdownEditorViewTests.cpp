/*
 * Drives a fixture-built markdown editor and checks how its toolbar, undo and redo buttons, format
 * menu and header behave. A test loads or types text, acts through a button, a menu action or a
 * selection, and then compares widget state or the resulting markdown. Text, toolbar and menu meet
 * in a bridge object, so a selection made in the text shows up on a button and a menu item. The
 * interface language is one fixture variable that menus built here read through a callback, which
 * lets a test switch it halfway.
 */
#include "MarkdownEditorFixture.h"

#include "VelmoraTrovik/markdown/VelmoraEditHistoryButtons.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownFormatMenu.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownFormatToolbar.h"
#include "VelmoraTrovik/markdown/VelmoraMarkdownToolButtonStyle.h"

#include "VelmoraTrovik/designkit/VLFont.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QMenu>

namespace velmora::test {
namespace {

using MarkdownEditorViewTest = MarkdownEditorTest;
using Style = VelmoraMarkdownToolButtonStyle;

// Reads the value a screen reader would announce. A widget without an accessible interface gives
// an empty string, so a comparison with "On" or "Off" fails instead of crashing.
QString accessibleValue(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Value) : QString();
}

// Separators become "---", so an expected list pins the grouping as well as the order. A submenu
// counts as one title; its own entries need a second call on that submenu.
QStringList titles(const QMenu& menu)
{
    QStringList out;
    for (const QAction* action : menu.actions())
        out.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    return out;
}

// Bold and Body read the same under zhCN and zhTW, while Undo differs: 撤销 in one, 復原 in the other.
// The rows keep both variants so that neither is lost when texts are merged.
TEST_F(MarkdownEditorViewTest, TextsFollowTheLanguageAndBothChineseGetTheSimplifiedOnes)
{
    struct Case {
        AppLanguage language;
        const char* bold;
        const char* body;
        const char* undo;
        const char* redo;
        const char* undoName;
    };
    const Case cases[] = {
        { AppLanguage::en, "Bold (Ctrl+B)", "T", "Undo (Ctrl+Z)", "Redo (Ctrl+Shift+Z)", "Undo" },
        { AppLanguage::zhCN, "加粗（Ctrl+B）", "正文", "撤销（Ctrl+Z）", "重做（Ctrl+Shift+Z）", "撤销" },
        { AppLanguage::zhTW, "加粗（Ctrl+B）", "正文", "復原（Ctrl+Z）", "重做（Ctrl+Shift+Z）", "復原" },
    };
    for (const Case& c : cases) {
        language = c.language;
        // Both bars are refreshed after the language variable changes and before any text is read,
        // as assigning the variable by itself notifies nobody.
        editor->toolbar()->refresh();
        editor->historyButtons()->refresh();
        VelmoraMarkdownToolButton* bold = editor->toolbar()->button(QStringLiteral("bold"));
        EXPECT_EQ(bold->toolTip(), QString::fromUtf8(c.bold));
        EXPECT_EQ(bold->accessibleName(), QString::fromUtf8(c.bold));
        EXPECT_EQ(editor->toolbar()->button(QStringLiteral("body"))->text(), QString::fromUtf8(c.body));
        EXPECT_EQ(editor->historyButtons()->undoButton()->toolTip(), QString::fromUtf8(c.undo));
        EXPECT_EQ(editor->historyButtons()->redoButton()->toolTip(), QString::fromUtf8(c.redo));
        // Undo's accessible name is the bare word, without the shortcut its tooltip carries; the
        // bold button uses the full tooltip for both.
        EXPECT_EQ(editor->historyButtons()->undoButton()->accessibleName(), QString::fromUtf8(c.undoName));
    }
}

// With nothing selected, a format button inserts its markers around a placeholder and leaves the
// placeholder selected, so the next typing replaces it.
TEST_F(MarkdownEditorViewTest, ThePlaceholdersAreChineseInEveryLanguage)
{
    load(QStringLiteral("x "));
    caretAtEnd();
    editor->toolbar()->button(QStringLiteral("strikethrough"))->click();
    settle();
    EXPECT_EQ(markdown, QStringLiteral("x ~~删除线文字~~"));
    EXPECT_EQ(edit().textCursor().selectedText(), QStringLiteral("删除线文字"));
    // Moving the caret drops that selection. Otherwise the second click would act on the selected
    // placeholder instead of inserting a new one after the closing tildes.
    caretAtEnd();
    editor->toolbar()->button(QStringLiteral("inlineCode"))->click();
    settle();
    EXPECT_EQ(markdown, QStringLiteral("x ~~删除线文字~~`代码`"));
}

TEST_F(MarkdownEditorViewTest, ABoldSelectionLightsTheButtonAndChecksTheMenuItem)
{
    load(QStringLiteral("**loud** quiet"));
    VelmoraMarkdownFormatMenu menu(bridge(), [this] { return language; });
    VelmoraMarkdownToolButton* bold = editor->toolbar()->button(QStringLiteral("bold"));
    // Offsets count the shown text, not the markdown: without its asterisks the line is "loud
    // quiet", with "loud" at 0 to 4 and "quiet" at 5 to 10.
    select(0, 4);
    settle();
    EXPECT_TRUE(bridge().selectionIsBold());
    EXPECT_TRUE(bold->isActive());
    EXPECT_EQ(accessibleValue(bold), QStringLiteral("On"));
    EXPECT_EQ(accessibleValue(editor->toolbar()->button(QStringLiteral("italic"))), QStringLiteral("Off"));
    // The arguments are active, pressed, hovered. EXPECT_EQ compares the doubles exactly, so even
    // a rounding difference in the opacity would fail.
    EXPECT_EQ(Style::fillOpacity(true, false, false), 0.10);
    EXPECT_EQ(Style::labelOpacity(true, false), 1.0);
    const QList<QAction*> items = menu.menu()->actions();
    // Stops the test before items 1 and 2 are read from a shorter list. Item 0 is the paragraph
    // submenu, 1 is Bold and 2 is Italic.
    ASSERT_GE(items.size(), 3);
    EXPECT_TRUE(items[1]->isCheckable());
    EXPECT_TRUE(items[1]->isChecked());
    EXPECT_FALSE(items[2]->isChecked());
    select(5, 10);
    settle();
    EXPECT_FALSE(bold->isActive());
    EXPECT_EQ(accessibleValue(bold), QStringLiteral("Off"));
    // The actions are fetched again because a rebuild of the menu discards the earlier ones, which
    // would leave the pointers in items dangling.
    EXPECT_FALSE(menu.menu()->actions()[1]->isChecked());
    // The spoken value is translated too; selecting the bold word again after the switch makes the
    // button active under the new language.
    language = AppLanguage::zhCN;
    select(0, 4);
    settle();
    EXPECT_EQ(accessibleValue(bold), QStringLiteral("已开启"));
}

TEST_F(MarkdownEditorViewTest, ToolbarSizesAndSpacings)
{
    struct Case {
        bool compact;
        QSize frame;
        int groupSpacing;
        int buttonSpacing;
        qreal titleSize;
        qreal italicSize;
        int symbolSize;
    };
    // Compact mode shrinks a button from 30 by 28 to 24 by 26 and takes one point off the label
    // sizes. In both modes the italic label is one point larger than the bold one.
    for (const Case c :
        { Case { false, { 30, 28 }, 8, 4, 12, 13, 13 }, Case { true, { 24, 26 }, 5, 2, 11, 12, 12 } }) {
        // Compactness is given to the constructor, so a separate toolbar is built for each row, on
        // the bridge the editor already uses.
        VelmoraMarkdownFormatToolbar toolbar(
            bridge(), [] { return AppLanguage::en; }, c.compact);
        EXPECT_EQ(toolbar.buttons().size(), 13);
        for (VelmoraMarkdownToolButton* button : toolbar.buttons())
            EXPECT_EQ(button->sizeHint(), c.frame) << qPrintable(button->objectName());
        auto* row = qobject_cast<QHBoxLayout*>(toolbar.layout());
        ASSERT_TRUE(row);
        EXPECT_EQ(row->spacing(), c.groupSpacing);
        EXPECT_EQ(row->count(), 7);
        // The row nests layouts: its own spacing separates the groups, while the spacing of its
        // first item separates the buttons inside a group.
        EXPECT_EQ(row->itemAt(0)->layout()->spacing(), c.buttonSpacing);
        // The expected size also goes through VLFont, so the comparison holds whatever point size
        // VLFont makes of 12 or 11.
        const QFont expected = VLFont::system(c.titleSize, VLFontWeight::semibold, AppLanguage::en);
        EXPECT_EQ(toolbar.button(QStringLiteral("bold"))->labelFont().pointSizeF(), expected.pointSizeF());
        EXPECT_EQ(toolbar.button(QStringLiteral("italic"))->labelFont().pointSizeF(),
            VLFont::system(c.italicSize, VLFontWeight::medium, AppLanguage::en).pointSizeF());
        EXPECT_TRUE(toolbar.button(QStringLiteral("italic"))->labelFont().italic());
        EXPECT_EQ(toolbar.button(QStringLiteral("link"))->symbolSize(), c.symbolSize);
        EXPECT_EQ(toolbar.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    }
}

TEST_F(MarkdownEditorViewTest, ButtonLooksForPressHoverAndDisabled)
{
    struct Case {
        bool active;
        bool pressed;
        bool hovered;
        bool enabled;
        qreal fill;
        qreal label;
        qreal button;
    };
    // Pressing fills like the active state, 0.10, but also dims the whole button to 0.78. Hover
    // fills less, 0.06, and lifts the label to 0.95. Disabling leaves fill and label as at rest
    // and lowers the button to 0.38.
    const Case cases[] = {
        { false, true, false, true, 0.10, 0.78, 0.78 },
        { false, false, true, true, 0.06, 0.95, 1.0 },
        { false, false, false, true, 0.0, 0.78, 1.0 },
        { true, false, false, true, 0.10, 1.0, 1.0 },
        { false, false, false, false, 0.0, 0.78, 0.38 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Style::fillOpacity(c.active, c.pressed, c.hovered), c.fill);
        EXPECT_EQ(Style::labelOpacity(c.active, c.hovered), c.label);
        EXPECT_EQ(Style::buttonOpacity(c.enabled, c.pressed), c.button);
    }
    VelmoraMarkdownToolButton* undo = editor->historyButtons()->undoButton();
    // Nothing has been typed yet, so undo is disabled; if it were enabled, the hover check below
    // would test the wrong state.
    ASSERT_FALSE(undo->isEnabled());
    // The event goes straight to the button and is handled before sendEvent returns, so the test
    // needs neither a real pointer nor an event loop.
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), undo->mapToGlobal(QPointF(4, 4)));
    QCoreApplication::sendEvent(undo, &enter);
    EXPECT_FALSE(undo->isHovered()) << "a disabled button shows no hover";
}

TEST_F(MarkdownEditorViewTest, TheMenuOffersTheCommandsInSubmenus)
{
    VelmoraMarkdownFormatMenu plain(bridge(), [this] { return language; });
    EXPECT_EQ(titles(*plain.menu()),
        (QStringList { QStringLiteral("Paragraph Style"), QStringLiteral("Bold"), QStringLiteral("Italic"),
            QStringLiteral("---"), QStringLiteral("Lists"), QStringLiteral("Block Quote"),
            QStringLiteral("---"), QStringLiteral("More Formatting") }));
    EXPECT_EQ(titles(*plain.menu()->actions()[0]->menu()),
        (QStringList { QStringLiteral("Body"), QStringLiteral("Heading 1"), QStringLiteral("Heading 2"),
            QStringLiteral("Heading 3") }));
    EXPECT_EQ(plain.toolTip(), QStringLiteral("Formatting"));
    EXPECT_EQ(plain.sizeHint(), QSize(36, 28));

    // The two flags together append the undo group and raise the button's height from 28 to 36.
    VelmoraMarkdownFormatMenu withHistory(
        bridge(), [this] { return language; }, true, true);
    const QStringList items = titles(*withHistory.menu());
    EXPECT_EQ(items.mid(items.size() - 3),
        (QStringList { QStringLiteral("---"), QStringLiteral("Undo"), QStringLiteral("Redo") }));
    EXPECT_EQ(withHistory.sizeHint(), QSize(36, 36));
    // The last action is Redo, disabled because nothing has been undone so far.
    EXPECT_FALSE(withHistory.menu()->actions().last()->isEnabled());

    load(QStringLiteral("one"));
    selectAll();
    // Action 0 is Paragraph Style and its entry 2 is Heading 2, hence the "## " in front of "one".
    plain.menu()->actions()[0]->menu()->actions()[2]->trigger();
    settle();
    EXPECT_EQ(markdown, QStringLiteral("## one"));
    type(QStringLiteral("x"));
    // The rebuild brings the enabled states up to date after the typing; the actions are read
    // after it, since it replaces them. Undo is the second from the end.
    withHistory.rebuild();
    const QList<QAction*> actions = withHistory.menu()->actions();
    EXPECT_TRUE(actions[actions.size() - 2]->isEnabled());
    actions[actions.size() - 2]->trigger();
    settle();
    // Undo takes back the typed x and keeps the heading, so the two are separate steps in the
    // history.
    EXPECT_EQ(markdown, QStringLiteral("## one"));
}

// Every change of the text builds the menu again: what it held before goes.
TEST_F(MarkdownEditorViewTest, TheMenuKeepsOnlyItsOwnSubmenusOverManyRebuilds)
{
    VelmoraMarkdownFormatMenu menu(
        bridge(), [this] { return language; }, true, true);
    load(QStringLiteral("one"));
    for (int i = 0; i < 20; ++i) {
        type(QStringLiteral("x"));
        menu.rebuild();
    }
    // Objects released with deleteLater stay children of the menu until their deferred deletion is
    // delivered. Without this line such submenus would still be counted below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The three are Paragraph Style, Lists and More Formatting. Submenus left behind by twenty
    // rebuilds would push the number far higher.
    EXPECT_EQ(menu.menu()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly).size(), 3);
    EXPECT_EQ(titles(*menu.menu()->actions()[0]->menu()).size(), 4);
}

TEST_F(MarkdownEditorViewTest, TheHeaderHasItsPaddingsUndoFirstAndClipsOnlyTheToolbar)
{
    QWidget* header = editor->header();
    ASSERT_TRUE(header->isVisible());
    const QMargins margins = header->layout()->contentsMargins();
    EXPECT_EQ(margins, QMargins(12, 6, 12, 6));
    EXPECT_EQ(header->layout()->spacing(), 6);
    const QRect history = editor->historyButtons()->geometry();
    // The left edge equals the left margin, so nothing stands before the history buttons. Their
    // width is two buttons of 28 with a gap of 4, together 60.
    EXPECT_EQ(history.left(), 12);
    EXPECT_EQ(history.width(), 28 + 4 + 28);
    EXPECT_FALSE(editor->historyButtons()->undoButton()->isEnabled());
    EXPECT_FALSE(editor->historyButtons()->redoButton()->isEnabled());

    type(QStringLiteral("a"));
    EXPECT_TRUE(editor->historyButtons()->undoButton()->isEnabled());
    editor->historyButtons()->undoButton()->click();
    settle();
    EXPECT_TRUE(editor->historyButtons()->redoButton()->isEnabled());
    EXPECT_EQ(markdown, QString());

    // Thirteen buttons need at least 13 × 24 = 312 even when compact, so a width of 220 cannot
    // hold the toolbar. It keeps its full width and its parent cuts it off, while the history
    // buttons keep their 60.
    editor->resize(220, 400);
    settle();
    QWidget* clip = editor->toolbar()->parentWidget();
    EXPECT_LT(clip->width(), editor->toolbar()->width());
    EXPECT_EQ(editor->toolbar()->width(), editor->toolbar()->sizeHint().width());
    EXPECT_EQ(editor->historyButtons()->width(), 60);
    EXPECT_TRUE(header->rect().contains(editor->historyButtons()->geometry()));
}

TEST_F(MarkdownEditorViewTest, AnExternalBridgeTakesTheHeaderAway)
{
    // The fixture's editor outlives this local bridge, so the test hands the editor back to its
    // internal bridge before the function ends.
    VelmoraFormattedTextBridge host;
    build(&host);
    EXPECT_FALSE(editor->header()->isVisible());
    EXPECT_EQ(&editor->bridge(), &host);
    EXPECT_EQ(host.textView(), &edit());
    type(QStringLiteral("z"));
    EXPECT_TRUE(host.canUndo());
    // The undo history belongs to the bridge in charge: typing reaches the host's and leaves the
    // internal one empty.
    EXPECT_FALSE(editor->internalBridge().canUndo());
    editor->setExternalBridge(nullptr);
    settle();
    EXPECT_TRUE(editor->header()->isVisible());
    EXPECT_EQ(host.textView(), nullptr);
    EXPECT_EQ(editor->internalBridge().textView(), &edit());
}

// A screen reader reaches the text through its accessible object, which Qt
// keys by the widget's address. One left behind by an editor that went
// stands, defunct, for the widget made at that address next: often the text
// of the editor made for the next record opened, which then reads as gone.
TEST_F(MarkdownEditorViewTest, AnEditorThatGoesTakesTheAccessibleTextWithItAndTheNextEditorsTextReads)
{
    VelmoraFormattedTextBridge host;
    // Whether a new widget lands on an old address is up to the allocator, so several rounds raise
    // the chance of a reuse. The text carries the round number, so one left over from an earlier
    // editor would not match.
    for (int round = 0; round < 5; ++round) {
        build(&host);
        const QString text = QStringLiteral("Record %1").arg(round);
        load(text);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&edit());
        ASSERT_TRUE(face && face->isValid()) << round;
        EXPECT_EQ(face->role(), QAccessible::EditableText) << round;
        ASSERT_TRUE(face->textInterface()) << round;
        EXPECT_EQ(face->textInterface()->text(0, face->textInterface()->characterCount()), text) << round;
        // The id is taken while the interface still exists. After the reset the pointer may
        // dangle, but looking up the id is still valid and must find nothing.
        const QAccessible::Id id = QAccessible::uniqueId(face);
        editor.reset();
        EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr) << round;
    }
}

} // namespace
} // namespace velmora::test
