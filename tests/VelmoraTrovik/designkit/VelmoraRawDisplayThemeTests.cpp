/*
 * Checks display colours that are kept as text in UserDefaults. A readable six-digit hex value
 * under a slot's key overrides the built-in colour, and a missing or unreadable one falls back to
 * it. Changes go through set() and resetAll(), which also receive a notification centre, while
 * color() needs the defaults alone. The fixture keeps the defaults in a temporary directory and
 * counts notifications, so a test can tell one post from several.
 */
#include "VelmoraTrovik/designkit/VelmoraRawDisplayTheme.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/notifications/NotificationCenter.h"

#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Theme = VelmoraRawDisplayTheme;
using Slot = Theme::Slot;

class RawDisplayThemeTest : public ::testing::Test {
protected:
    RawDisplayThemeTest() : defaults(dir.filePath(QStringLiteral("defaults.json")), Clock::system())
    {
        observation
            = center.addObserver(Theme::didChangeNotification(), &receiver, [this](const Notification& n) {
                  // Checked on every post. Since a notification carries no details, a listener has
                  // to read the colours again to learn what changed.
                  ++posts;
                  EXPECT_TRUE(n.userInfo.isEmpty());
              });
    }
    // Reads through the theme instead of returning the raw text, so a value that cannot be parsed
    // comes back as the built-in colour for the given appearance.
    QColor stored(Slot slot, VLAppearance appearance = VLAppearance::light)
    {
        return Theme::color(slot, defaults).resolve(appearance);
    }

    // Members are built in declaration order, and the path of the defaults file is taken from this
    // directory, so it has to come first.
    QTemporaryDir dir;
    UserDefaults defaults;
    NotificationCenter center;
    QObject receiver;
    // Declared after the centre and the receiver, so it is destroyed while both still exist.
    NotificationObservation observation;
    int posts = 0;
};

TEST_F(RawDisplayThemeTest, StoredTextIsReadLeniently)
{
    struct Case {
        const char* stored;
        std::optional<QColor> expected; // nothing: the built-in link colour
    };
    // Outer whitespace, letter case and a missing # are tolerated, but exactly six hex digits must
    // remain, so a value with alpha is refused as a whole. "0x2F6F" and "+2F6FE" also have six
    // characters, and a number parser such as QString::toInt would accept their prefix or sign.
    // Testing length and conversion alone would let them through.
    const Case cases[] = {
        { " #2f6fed\n", QColor(0x2F, 0x6F, 0xED) },
        { "2F6FED", QColor(0x2F, 0x6F, 0xED) },
        { "#A0b1C2", QColor(0xA0, 0xB1, 0xC2) },
        { "#2F6FED80", std::nullopt },
        { "#2F6FE", std::nullopt },
        { "##2F6FED", std::nullopt },
        { "#0x2F6F", std::nullopt },
        { "#+2F6FE", std::nullopt },
        { "#GGGGGG", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(defaults.set(Theme::defaultsKey(Slot::heading), QString::fromUtf8(c.stored)));
        // The heading fallback depends on the appearance, so it is resolved for dark, the same one
        // that the stored colour is read in.
        const QColor fallback = Theme::fallback(Slot::heading).resolve(VLAppearance::dark);
        EXPECT_EQ(stored(Slot::heading, VLAppearance::dark), c.expected.value_or(fallback));
    }
    // An unreadable value is left where it is.
    EXPECT_EQ(defaults.string(Theme::defaultsKey(Slot::heading)), QString());
}

TEST_F(RawDisplayThemeTest, SettingStoresUpperCaseHexWithoutAlphaAndPosts)
{
    QColor halfTransparent(0x12, 0xAB, 0xEF);
    halfTransparent.setAlphaF(0.5f);
    Theme::set(Slot::link, halfTransparent, defaults, center);
    // The key is spelled out here instead of built by defaultsKey(): colours already saved are
    // found by this exact text, and a changed key would lose them. The half alpha is dropped, not
    // blended in, so the digits are those of the opaque colour.
    EXPECT_EQ(defaults.string(QStringLiteral("rawDisplayTheme.v1.link")), QStringLiteral("#12ABEF"));
    EXPECT_EQ(stored(Slot::link), QColor(0x12, 0xAB, 0xEF));
    EXPECT_EQ(stored(Slot::link).alphaF(), 1.0f);
    // A stored colour is the same in both appearances.
    EXPECT_EQ(stored(Slot::link, VLAppearance::dark), QColor(0x12, 0xAB, 0xEF));
    EXPECT_EQ(posts, 1);

    // Colours of another model are converted to sRGB first.
    Theme::set(Slot::bold, QColor::fromHsv(0, 255, 255), defaults, center);
    // Hue 0 at full saturation and value is pure red, hence FF0000.
    EXPECT_EQ(defaults.string(Theme::defaultsKey(Slot::bold)), QStringLiteral("#FF0000"));
}

TEST_F(RawDisplayThemeTest, ResetAllRestoresEveryBuiltInColourWithOneNotification)
{
    for (Slot slot : Theme::kAllSlots)
        Theme::set(slot, QColor(1, 2, 3), defaults, center);
    // The set() calls above post as well, so the count restarts to measure resetAll() alone.
    posts = 0;
    Theme::resetAll(defaults, center);
    EXPECT_EQ(posts, 1);
    for (Slot slot : Theme::kAllSlots) {
        SCOPED_TRACE(Theme::rawValue(slot).toStdString());
        // The entry is removed, not overwritten with the built-in colour, so a reset slot will
        // follow later changes to the built-in one.
        EXPECT_FALSE(defaults.object(Theme::defaultsKey(slot)).has_value());
        EXPECT_EQ(Theme::color(slot, defaults), Theme::fallback(slot));
    }
}

TEST(VelmoraRawDisplayThemeSlots, NamesKeysAndBuiltInColours)
{
    struct Row {
        Slot slot;
        const char* raw;
        const char* zhCN;
        const char* zhTW;
        const char* en;
    };
    const Row rows[] = {
        { Slot::bold, "bold", "加粗", "加粗", "Bold" },
        { Slot::italic, "italic", "斜体", "斜體", "Italic" },
        { Slot::heading, "heading", "标题", "標題", "Headings" },
        { Slot::inlineCode, "inlineCode", "代码", "程式碼", "Code" },
        { Slot::link, "link", "链接", "連結", "Links" },
        { Slot::strikethrough, "strikethrough", "删除线", "刪除線", "Strikethrough" },
        { Slot::listMarker, "listMarker", "列表标记", "列表標記", "List markers" },
    };
    // Stops the test on a mismatch, because the loop uses the row index for kAllSlots as well. The
    // comparison by index also fixes the order of the slots.
    ASSERT_EQ(std::size(rows), Theme::kAllSlots.size());
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(Theme::kAllSlots[i], row.slot);
        EXPECT_EQ(Theme::rawValue(row.slot), QString::fromUtf8(row.raw));
        EXPECT_EQ(Theme::slotFromRawValue(QString::fromUtf8(row.raw)), row.slot);
        EXPECT_EQ(
            Theme::defaultsKey(row.slot), QStringLiteral("rawDisplayTheme.v1.") + QString::fromUtf8(row.raw));
        EXPECT_EQ(Theme::displayName(row.slot, AppLanguage::zhCN), QString::fromUtf8(row.zhCN));
        EXPECT_EQ(Theme::displayName(row.slot, AppLanguage::zhTW), QString::fromUtf8(row.zhTW));
        EXPECT_EQ(Theme::displayName(row.slot, AppLanguage::en), QString::fromUtf8(row.en));
    }
    // Raw names are matched by exact case: "bold" names a slot, while "Bold", its English display
    // name, does not.
    EXPECT_EQ(Theme::slotFromRawValue(QStringLiteral("Bold")), std::nullopt);

    // The link colour is one blue in both appearances; the others follow it.
    EXPECT_TRUE(Theme::fallback(Slot::link).isFixed());
    EXPECT_EQ(Theme::fallback(Slot::link).resolve(VLAppearance::dark), QColor(0x2F, 0x6F, 0xED));
    for (Slot slot :
        { Slot::bold, Slot::italic, Slot::heading, Slot::inlineCode, Slot::strikethrough, Slot::listMarker })
        EXPECT_FALSE(Theme::fallback(slot).isFixed()) << Theme::rawValue(slot).toStdString();
    // The tolerance absorbs the rounding of alpha inside QColor.
    EXPECT_NEAR(Theme::fallback(Slot::italic).resolve(VLAppearance::light).alphaF(), 0.78, 0.01);
    EXPECT_NEAR(Theme::fallback(Slot::inlineCode).resolve(VLAppearance::dark).alphaF(), 0.88, 0.01);
    EXPECT_NEAR(Theme::fallback(Slot::strikethrough).resolve(VLAppearance::dark).alphaF(), 0.72, 0.01);
}

} // namespace
} // namespace velmora
