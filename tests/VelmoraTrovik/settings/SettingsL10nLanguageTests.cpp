/*
 * Pins that a stored raw value decides the app language and that other stored text falls back to
 * the system's preferences. The test writes to the shared standard defaults.
 */
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/settings/RecognitionLanguage.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(SettingsL10n, CurrentLanguageUsesOnlyAnExactStoredRawValue)
{
    auto& defaults = UserDefaults::standard();
    // Kept as an optional, so a key that was absent can be removed again instead of being written
    // back.
    const auto previous = defaults.object("appLanguage");

    ASSERT_TRUE(defaults.set("appLanguage", QStringLiteral("zhTW")));
    EXPECT_EQ(SettingsL10n::currentAppLanguage(), AppLanguage::zhTW);
    ASSERT_TRUE(defaults.set("appLanguage", QStringLiteral("zhCN")));
    EXPECT_EQ(SettingsL10n::currentAppLanguage(), AppLanguage::zhCN);
    // Not a raw value: the system's preferred languages decide.
    ASSERT_TRUE(defaults.set("appLanguage", QStringLiteral("zh-TW")));
    EXPECT_EQ(SettingsL10n::currentAppLanguage(), appLanguageFromPreferredLanguages(systemPreferredLanguages()));

    if (previous)
        (void)defaults.set("appLanguage", *previous);
    else
        (void)defaults.remove("appLanguage");
}
