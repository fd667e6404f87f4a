/*
 * Checks the emoji offered as folder icons: which sequences the catalogue holds, how they are
 * sorted into tabs, how search finds them, and how recent choices are kept. The full list is the
 * reference, and tabs and search results are compared with it by content and order. Recents live
 * in the user defaults, so tests that need them get a fresh settings store. Expected sequences are
 * mostly spelled as code points, because selectors and joiners cannot be seen in a literal.
 */
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include "VelmoraTrovik/records/folders/FolderEmojiCatalog.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderLibrary.h"

#include "VelmoraBase/text/Emoji.h"

#include <QSet>
#include <QVariantList>

#include <gtest/gtest.h>

#include <tuple>

using namespace velmora;
using velmora::test::SettingsTestStore;

namespace {

using Catalog = FolderEmojiCatalog;
using Group = FolderEmojiCatalog::Group;

// Builds a string from code points, turning those above U+FFFF into surrogate pairs.
QString scalars(std::initializer_list<char32_t> list)
{
    return QString::fromUcs4(list.begin(), qsizetype(list.size()));
}

// A subdivision flag is the black flag, then tag characters spelling the region, then a cancel
// tag. Here the tags spell g, b, e, n, g; the next two spell gbsct and gbwls.
const QString kEngland = scalars({ 0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE007F });
const QString kScotland = scalars({ 0x1F3F4, 0xE0067, 0xE0062, 0xE0073, 0xE0063, 0xE0074, 0xE007F });
const QString kWales = scalars({ 0x1F3F4, 0xE0067, 0xE0062, 0xE0077, 0xE006C, 0xE0073, 0xE007F });
const QString kHashKeycap = scalars({ U'#', 0xFE0F, 0x20E3 });

// Leaves out the recent tab, whose content depends on what the user chose and says nothing about
// the fixed tabs.
bool inAnyTab(const QString& emoji, const UserDefaults& defaults)
{
    for (const Group group : Catalog::kGroups) {
        if (group != Group::recent && Catalog::emojis(group, defaults).contains(emoji))
            return true;
    }
    return false;
}

} // namespace

TEST(FolderEmojiCatalog, CatalogueHoldsSingleEmojiWithoutSkinTonesOrLoneIndicators)
{
    const QStringList& all = Catalog::all();
    ASSERT_FALSE(all.isEmpty());
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), all.size()) << "no duplicates";
    for (const QString& emoji : all) {
        ASSERT_TRUE(LongSessionFolderLibrary::isEmojiIcon(emoji)) << emoji.toStdString();
        // Counting code points, not UTF-16 units, makes an emoji above U+FFFF count as one.
        const QList<uint> units = emoji.toUcs4();
        for (const uint c : units)
            EXPECT_FALSE(Emoji::isEmojiModifier(c)) << emoji.toStdString();
        if (units.size() == 1) {
            EXPECT_TRUE(Emoji::isEmojiPresentation(units[0])) << emoji.toStdString();
            // This is the range of regional indicators. A flag needs two of them, so one alone is
            // only half a flag.
            EXPECT_FALSE(units[0] >= 0x1F1E6 && units[0] <= 0x1F1FF) << emoji.toStdString();
        }
        // A scalar with emoji presentation never carries a selector it does not need.
        if (units.size() == 2 && units[1] == 0xFE0F) {
            EXPECT_FALSE(Emoji::isEmojiPresentation(units[0])) << emoji.toStdString();
        }
    }
    // Membership is by exact sequence, so several emoji appear in a valid and an invalid spelling.
    // U+00A9 is text by default and is listed only with its selector, while U+1F600 is an emoji
    // already and is not listed with one. A skin tone is refused both on a hand and alone.
    const std::pair<QString, bool> members[] = {
        { scalars({ 0x00A9, 0xFE0F }), true },
        { scalars({ 0x2600, 0xFE0F }), true },
        { QStringLiteral("😀"), true },
        { kHashKeycap, true },
        { kEngland, true },
        { scalars({ 0x1F3F4, 0x200D, 0x2620, 0xFE0F }), true },
        { scalars({ 0x1F469, 0x200D, 0x1F4BB }), true },
        { scalars({ 0x1F1E8, 0x1F1F3 }), true },
        { scalars({ 0x00A9 }), false },
        { scalars({ 0x1F600, 0xFE0F }), false },
        { scalars({ 0x1F44D, 0x1F3FD }), false },
        { scalars({ 0x1F3FD }), false },
        { scalars({ 0x1F1E8 }), false },
    };
    for (const auto& [emoji, member] : members)
        EXPECT_EQ(all.contains(emoji), member) << emoji.toStdString();
}

TEST(FolderEmojiCatalog, GroupsTabsAndFlags)
{
    // Some entries fix borders between groups. The rainbow and pirate flags are joined sequences
    // and belong to symbols, while region pairs and subdivision flags belong to flags. The ball
    // carries a selector the catalogue does not use and is still placed. An empty string and a
    // lone selector fall back to objects.
    const std::pair<QString, Group> groups[] = {
        { QStringLiteral("🌽"), Group::nature },
        { QStringLiteral("💡"), Group::objects },
        { QStringLiteral("💪"), Group::smileys },
        { QStringLiteral("😀"), Group::smileys },
        { QStringLiteral("👋"), Group::people },
        { QStringLiteral("🍔"), Group::food },
        { scalars({ 0x26BD, 0xFE0F }), Group::activity },
        { QStringLiteral("🚀"), Group::travel },
        { kHashKeycap, Group::symbols },
        { scalars({ 0x1F3F3, 0xFE0F, 0x200D, 0x1F308 }), Group::symbols },
        { scalars({ 0x1F3F4, 0x200D, 0x2620, 0xFE0F }), Group::symbols },
        { scalars({ 0x1F1E8, 0x1F1F3 }), Group::flags },
        { kWales, Group::flags },
        { QString(), Group::objects },
        { scalars({ 0xFE0F }), Group::objects },
    };
    for (const auto& [emoji, group] : groups)
        EXPECT_EQ(Catalog::groupContaining(emoji), group) << emoji.toStdString();

    SettingsTestStore store;
    const UserDefaults& defaults = *store.defaults;
    EXPECT_TRUE(Catalog::emojis(Group::symbols, defaults).contains(kHashKeycap));
    // These three are in the catalogue and are assigned to the flags group, yet no tab offers
    // them, so group and tab content are not the same thing for flags.
    for (const QString& subdivision : { kEngland, kScotland, kWales }) {
        EXPECT_TRUE(Catalog::all().contains(subdivision));
        EXPECT_FALSE(inAnyTab(subdivision, defaults)) << "the flags tab holds region flags only";
    }
    const QStringList flags = Catalog::emojis(Group::flags, defaults);
    EXPECT_TRUE(flags.contains(scalars({ 0x1F1E8, 0x1F1F3 })));
    EXPECT_TRUE(flags.contains(scalars({ 0x1F1FA, 0x1F1F8 })));
    EXPECT_FALSE(flags.contains(scalars({ 0x1F1E6, 0x1F1E6 }))) << "AA is no region";
    for (const QString& flag : flags) {
        EXPECT_EQ(flag.toUcs4().size(), 2) << flag.toStdString();
        EXPECT_TRUE(Catalog::all().contains(flag)) << flag.toStdString();
    }
    // Regional indicators share their first surrogate, so plain string order follows the second
    // one and with it the letters of the region code.
    EXPECT_TRUE(std::is_sorted(flags.begin(), flags.end())) << "in region code order";
    for (const Group group : Catalog::kGroups) {
        // The recent tab can hold emoji of any group, and the flags tab has had its own checks
        // above.
        if (group == Group::recent || group == Group::flags)
            continue;
        for (const QString& emoji : Catalog::emojis(group, defaults))
            EXPECT_EQ(Catalog::groupContaining(emoji), group) << emoji.toStdString();
    }

    // Each group, the recent one included, must survive the trip to its stored name and back.
    // Names are case-sensitive, as "Smileys" below shows.
    for (const Group group : Catalog::kGroups) {
        EXPECT_EQ(Catalog::groupFromString(Catalog::toString(group)), group);
        EXPECT_TRUE(LongSessionFolderLibrary::isEmojiIcon(Catalog::mark(group)));
    }
    EXPECT_EQ(Catalog::groupFromString("Smileys"), std::nullopt);
    EXPECT_EQ(Catalog::title(Group::activity, AppLanguage::zhTW), "活動");
    EXPECT_EQ(Catalog::title(Group::flags, AppLanguage::zhCN), "旗帜");
}

TEST(FolderEmojiCatalog, SearchByEmojiTitleAndFoldedName)
{
    SettingsTestStore store;
    const UserDefaults& defaults = *store.defaults;
    // Gives the recent tab a content, so that the check further down could fail if its title were
    // searched.
    ASSERT_TRUE(store.defaults->set(Catalog::kRecentsKey, QVariantList { "🎉" }));

    // A query that is blank after trimming returns the whole catalogue. One that is part of a
    // tab's title returns that tab, so "foo" gives exactly the food tab, and the title is taken in
    // the language asked for.
    EXPECT_EQ(Catalog::search("   ", AppLanguage::en, defaults), Catalog::all());
    EXPECT_EQ(Catalog::search(" 🦄 ", AppLanguage::en, defaults), QStringList { "🦄" });
    EXPECT_EQ(Catalog::search("foo", AppLanguage::en, defaults), Catalog::emojis(Group::food, defaults));
    EXPECT_EQ(Catalog::search("SMIL", AppLanguage::en, defaults), Catalog::emojis(Group::smileys, defaults));
    EXPECT_EQ(Catalog::search("人", AppLanguage::zhCN, defaults), Catalog::emojis(Group::people, defaults));
    EXPECT_EQ(Catalog::search("旗幟", AppLanguage::zhTW, defaults), Catalog::emojis(Group::flags, defaults));

    const QStringList hearts = Catalog::search("heart", AppLanguage::en, defaults);
    EXPECT_TRUE(hearts.contains(scalars({ 0x2764, 0xFE0F })));
    EXPECT_TRUE(hearts.contains(QStringLiteral("💜")));
    EXPECT_FALSE(hearts.contains(QStringLiteral("😀")));
    // Compares positions in the full list, so matches have to keep catalogue order and not be
    // grouped by how they were found.
    EXPECT_TRUE(std::is_sorted(hearts.begin(), hearts.end(), [](const QString& a, const QString& b) {
        return Catalog::all().indexOf(a) < Catalog::all().indexOf(b);
    })) << "in catalogue order";

    // The recent tab is never found by its title ("party popper" has no "rec").
    for (const char* query : { "rec", "Recent" })
        EXPECT_FALSE(Catalog::search(query, AppLanguage::en, defaults).contains(QStringLiteral("🎉"))) << query;

    // The query is folded, the names are the English Unicode names.
    EXPECT_EQ(Catalog::search("Ｈｅａｒｔ", AppLanguage::en, defaults), hearts);
    EXPECT_EQ(Catalog::search("HEARTS", AppLanguage::en, defaults),
        Catalog::search("hearts", AppLanguage::en, defaults));
    // The sequence for England starts with the black flag, so that name finds it here, though no
    // tab shows it.
    EXPECT_TRUE(Catalog::search("black flag", AppLanguage::en, defaults).contains(kEngland));
    EXPECT_EQ(Catalog::search("Hèart", AppLanguage::en, defaults), hearts);
    // Names are searched in English even when the interface is Chinese, and no tab title contains
    // this character.
    EXPECT_TRUE(Catalog::search("心", AppLanguage::zhCN, defaults).isEmpty());
}

TEST(FolderEmojiCatalog, RecentsKeepTwentyFourSingleEmojiNewestFirst)
{
    SettingsTestStore store;
    UserDefaults& defaults = *store.defaults;
    EXPECT_TRUE(Catalog::recents(defaults).isEmpty());

    // Stored entries that are not a single emoji are skipped on reading, one by one, and the rest
    // keep their order.
    ASSERT_TRUE(defaults.set(Catalog::kRecentsKey, QVariantList { "🎉", "folder", "", "😀", "A" }));
    EXPECT_EQ(Catalog::recents(defaults), (QStringList { "🎉", "😀" }));
    EXPECT_EQ(Catalog::emojis(Group::recent, defaults), (QStringList { "🎉", "😀" }));

    // An emoji already in the list moves to the front instead of appearing twice.
    Catalog::remember("😀", defaults);
    EXPECT_EQ(Catalog::recents(defaults), (QStringList { "😀", "🎉" }));
    EXPECT_EQ(defaults.array(Catalog::kRecentsKey), (QVariantList { "😀", "🎉" }))
        << "the invalid entries are not written back";

    Catalog::remember("abc", defaults);
    // Two emoji in one string are not a single icon, so this is ignored just like plain text.
    Catalog::remember("😀😀", defaults);
    EXPECT_EQ(Catalog::recents(defaults), (QStringList { "😀", "🎉" }));

    const QStringList& all = Catalog::all();
    for (qsizetype i = 0; i < 30; ++i)
        Catalog::remember(all[i], defaults);
    QStringList expected;
    // Thirty were remembered, 0 to 29, and the newest comes first. Counting from 29 down to 6
    // gives 24 entries, so 0 to 5 have dropped out along with older choices.
    for (qsizetype i = 29; i >= 6; --i)
        expected.append(all[i]);
    EXPECT_EQ(Catalog::recents(defaults), expected);

    // A value that is not an array of strings reads as no recents.
    for (const QVariant& bad : { QVariant("😀"), QVariant(QVariantList { "😀", 3 }) }) {
        // In the second value the number spoils the whole list, although the emoji beside it is
        // valid. An unsuitable string, in contrast, costs only its own entry.
        ASSERT_TRUE(defaults.set(Catalog::kRecentsKey, bad));
        EXPECT_TRUE(Catalog::recents(defaults).isEmpty());
    }
}
