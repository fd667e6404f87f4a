/*
 * Checks that the split menu ties the stored default to the live split. Triggering an item writes
 * its text to the settings and applies its shares to the state, using the last known total width;
 * the check marks then follow the stored text.
 */
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceSplitMenu.h"
#include "VelmoraTrovik/workbench/kit/LongSessionWorkbenchState.h"

#include <QMenu>

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(WorkspaceSplitMenuTest, TheStoredDefaultIsCheckedAndAChoiceIsStoredAndApplied)
{
    test::SettingsTestStore store;
    std::unique_ptr<AppSettings> settings = store.makeSettings();
    LongSessionWorkbenchState state;
    AppLanguage language = AppLanguage::en;
    settings->setWorkspaceSplitDefaultStorage(QStringLiteral("sideways"));
    // The menu is built after the unknown text is stored, and is declared last so that it goes
    // before the objects it was given.
    LongSessionWorkspaceSplitMenu menu(*settings, state, [&] { return language; });
    QList<QAction*> items = menu.menu()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Half"));
    EXPECT_TRUE(items[0]->isChecked()) << "an unknown stored text checks Half";
    EXPECT_EQ(menu.toolTip(), QStringLiteral("Insight pane width"));

    // The collapsed share is 36 divided by this width, so 1000 gives 0.036; the initial 1200 would
    // give 0.03.
    state.update([](LongSessionWorkbenchState::Fields& f) { f.workspaceLastTotalWidth = 1000; });
    items[2]->trigger();
    EXPECT_EQ(settings->workspaceSplitDefaultStorage(), QStringLiteral("collapsed"));
    EXPECT_EQ(state.fields().workspaceSplitLeft, 0.036);
    EXPECT_EQ(state.fields().workspaceSplitRestoredLeft, 0.54);
    // The actions are fetched again, so the checks do not rely on the earlier ones outliving the
    // choice.
    items = menu.menu()->actions();
    EXPECT_TRUE(items[2]->isChecked());
    EXPECT_FALSE(items[0]->isChecked());
    language = AppLanguage::zhTW;
    // The language is read through the callback, and rebuilding brings the new one into the texts.
    menu.rebuild();
    EXPECT_EQ(menu.menu()->actions()[1]->text(), QStringLiteral("展開"));
    EXPECT_EQ(menu.accessibleName(), QStringLiteral("觀點欄寬度"));
}

} // namespace
} // namespace velmora
