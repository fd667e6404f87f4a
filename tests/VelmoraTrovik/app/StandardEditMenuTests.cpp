/*
 * Checks the Edit menu that is installed into a menu bar: its titles and shortcuts, how it merges
 * with a menu already there, and how its commands reach the focused widget. An entry is identified
 * by the command property on its action, not by its text, so it is found again after a change of
 * language or a repeated install. The helpers read the same property.
 */
#include "VelmoraTrovik/app/StandardEditMenu.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Gives the command names in menu order. An action without the property yields an empty string, as
// "Find" does in the merge test.
QStringList commandsOf(const QMenu* menu)
{
    QStringList slots;
    for (const QAction* action : menu->actions())
        slots.append(action->property(StandardEditMenu::kCommandProperty).toString());
    return slots;
}

QAction* commandAction(const QMenu* menu, const char* slot)
{
    for (QAction* action : menu->actions()) {
        if (action->property(StandardEditMenu::kCommandProperty).toString() == QLatin1String(slot))
            return action;
    }
    return nullptr;
}

// Counts the top-level menus that hold a "copy" command, whatever their title. The condition of
// the conditional operator is the whole && expression, so a bar item without a menu adds 0.
int editMenus(const QMenuBar& bar)
{
    int count = 0;
    for (const QAction* item : bar.actions())
        count += item->menu() && commandAction(item->menu(), "copy") ? 1 : 0;
    return count;
}

} // namespace

TEST(StandardEditMenuTest, CommandsAreTitledAndKeyedInEachLanguage)
{
    struct Case {
        AppLanguage language;
        QStringList titles; // Edit, then the six commands
    };
    const Case cases[] = {
        {AppLanguage::zhCN, {"编辑", "撤销", "重做", "剪切", "拷贝", "粘贴", "全选"}},
        {AppLanguage::zhTW, {"編輯", "還原", "重做", "剪下", "拷貝", "貼上", "全選"}},
        {AppLanguage::en, {"Edit", "Undo", "Redo", "Cut", "Copy", "Paste", "Select All"}},
    };
    QMenuBar bar;
    for (const Case& c : cases) {
        // Installing again in another language only retitles.
        QMenu* menu = StandardEditMenu::installStandardEditMenu(&bar, c.language);
        ASSERT_EQ(bar.actions().size(), 1);
        // Collects eight strings: the bar entry's text, the menu's title and the six commands.
        // mid(1) leaves the seven that a case lists, and the first string is checked separately,
        // so the bar entry must be retitled too.
        QStringList titles {bar.actions().first()->text(), menu->title()};
        for (const QAction* action : menu->actions())
            titles.append(action->text());
        EXPECT_EQ(titles.mid(1), c.titles) << static_cast<int>(c.language);
        EXPECT_EQ(titles.first(), c.titles.first());
    }
    QMenu* menu = bar.actions().first()->menu();
    EXPECT_EQ(commandsOf(menu), (QStringList {"undo", "redo", "cut", "copy", "paste", "selectAll"}));
    // PortableText spells the keys the same way on each platform and in each language, which lets
    // them be compared with fixed strings.
    const QStringList keys {"Ctrl+Z", "Ctrl+Shift+Z", "Ctrl+X", "Ctrl+C", "Ctrl+V", "Ctrl+A"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(menu->actions().at(i)->shortcut().toString(QKeySequence::PortableText), keys.at(i));
}

TEST(StandardEditMenuTest, ExistingEditMenuKeepsItsItemsAndGainsOnlyTheMissingOnes)
{
    QMenuBar bar;
    bar.addMenu(QStringLiteral("File"));
    QMenu* existing = bar.addMenu(QStringLiteral("Bearbeiten"));
    QAction* other = existing->addAction(QStringLiteral("Find"));
    for (const char* slot : {"cut", "copy", "paste"})
        existing->addAction(QString::fromLatin1(slot))->setProperty(StandardEditMenu::kCommandProperty, slot);

    QMenu* menu = StandardEditMenu::installStandardEditMenu(&bar, AppLanguage::en);
    // "Bearbeiten" is not a title in any of the tested languages, so the menu must have been
    // recognised by its commands. It is then retitled.
    EXPECT_EQ(menu, existing);
    EXPECT_EQ(bar.actions().size(), 2);
    EXPECT_EQ(existing->title(), QStringLiteral("Edit"));
    EXPECT_EQ(existing->actions().first(), other);
    // Missing commands are appended behind what is there: four old items and three new ones make
    // seven. The order therefore differs from a fresh menu, which starts with undo.
    EXPECT_EQ(commandsOf(existing), (QStringList {"", "cut", "copy", "paste", "undo", "redo", "selectAll"}));

    StandardEditMenu::installStandardEditMenu(&bar, AppLanguage::en);
    EXPECT_EQ(existing->actions().size(), 7);
    EXPECT_EQ(editMenus(bar), 1);
}

TEST(StandardEditMenuTest, WindowWithoutMenuBarGetsOneAndRepeatedInstallsAddNothing)
{
    QMainWindow window;
    // menuWidget() only looks, whereas QMainWindow::menuBar() would create a bar and spoil the
    // precondition.
    ASSERT_EQ(window.menuWidget(), nullptr);
    StandardEditMenu::installStandardEditMenuIfNeeded(&window);
    StandardEditMenu::installStandardEditMenuIfNeeded(&window);
    auto* bar = qobject_cast<QMenuBar*>(window.menuWidget());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->objectName(), QStringLiteral("Main"));
    EXPECT_EQ(editMenus(*bar), 1);
    EXPECT_EQ(bar->actions().first()->menu()->actions().size(), 6);
}

TEST(StandardEditMenuTest, CommandsReachTheFocusedTextField)
{
    QMainWindow window;
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    auto* first = new QLineEdit(QStringLiteral("first field"));
    auto* second = new QLineEdit(QStringLiteral("second field"));
    layout->addWidget(first);
    layout->addWidget(second);
    window.setCentralWidget(central);
    QMenu* menu = StandardEditMenu::installStandardEditMenuIfNeeded(&window);
    window.show();
    // Focus belongs to the active window, and the window system may not have activated this one
    // yet. The assertion below stops the test if the field did not get the focus.
    QApplication::setActiveWindow(&window);
    second->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), second);

    // Both fields could take this command, so the untouched first one shows that the focus decides
    // and not the order in the window. The steps build on each other: cut needs this selection,
    // and undo needs the cut.
    commandAction(menu, "selectAll")->trigger();
    EXPECT_EQ(second->selectedText(), QStringLiteral("second field"));
    EXPECT_FALSE(first->hasSelectedText());
    commandAction(menu, "cut")->trigger();
    EXPECT_TRUE(second->text().isEmpty());
    commandAction(menu, "undo")->trigger();
    EXPECT_EQ(second->text(), QStringLiteral("second field"));

    // A focus widget without the command is left alone.
    auto* plain = new QWidget(central);
    plain->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(plain);
    // A child created after its window was shown starts hidden, and a hidden widget does not
    // become the focus widget yet.
    plain->show();
    plain->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), plain);
    // A plain QWidget has no paste slot, and the false result reports that nothing took the
    // command.
    EXPECT_FALSE(StandardEditMenu::sendToFocusWidget(QStringLiteral("paste")));
}
