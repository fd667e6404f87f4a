/*
 * Pins the ink colours a short panel paints with, and the way a widget finds them. The first test
 * builds palettes directly from a scheme and a contrast flag and compares the inks with a table.
 * The others go through ShortPanelPalette::of, which takes its answer from the closest
 * ShortPanelAppearance installed on the widget or above it, and that object in turn reflects the
 * root's appearance and the desktop contrast setting. Without an installed appearance the result
 * is the default palette.
 */
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/panel/ShortPanelAppearance.h"
#include "VelmoraTrovik/panel/ShortPanelPalette.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Unpacks 0xRRGGBB, so 0x292B30 becomes 41, 43, 48. The three-argument QColor is opaque and in the
// Rgb spec, which matters because QColor equality also compares alpha and spec.
QColor rgb(quint32 value)
{
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

struct InkRow {
    VLAppearance scheme;
    bool increasedContrast;
    quint32 ink;
    quint32 inkSecondary;
    quint32 transcriptInk;
    quint32 transcriptProvisionalInk;
};

TEST(ShortPanelPaletteTest, EveryInkFollowsSchemeAndContrast)
{
    // Raised contrast moves just the two weaker inks: inkSecondary and transcriptProvisionalInk
    // take on the transcriptInk value, while ink keeps its own.
    const InkRow rows[] = {
        { VLAppearance::light, false, 0x292B30, 0x4C4F58, 0x17181B, 0x41434A },
        { VLAppearance::light, true, 0x292B30, 0x17181B, 0x17181B, 0x17181B },
        { VLAppearance::dark, false, 0xE4E5E9, 0xC1C4CC, 0xF0F1F3, 0xCED0D5 },
        { VLAppearance::dark, true, 0xE4E5E9, 0xF0F1F3, 0xF0F1F3, 0xF0F1F3 },
    };
    for (const InkRow& row : rows) {
        const ShortPanelPalette palette { row.scheme, row.increasedContrast };
        SCOPED_TRACE(testing::Message() << "dark=" << (row.scheme == VLAppearance::dark)
                                        << " contrast=" << row.increasedContrast);
        EXPECT_EQ(palette.ink(), rgb(row.ink));
        EXPECT_EQ(palette.inkSecondary(), rgb(row.inkSecondary));
        EXPECT_EQ(palette.transcriptInk(), rgb(row.transcriptInk));
        EXPECT_EQ(palette.transcriptProvisionalInk(), rgb(row.transcriptProvisionalInk));
        for (const QColor& ink : { palette.ink(), palette.inkSecondary(), palette.transcriptInk(),
                 palette.transcriptProvisionalInk() }) {
            EXPECT_EQ(ink.alpha(), 255);
            EXPECT_EQ(ink.spec(), QColor::Rgb);
        }
    }
}

TEST(ShortPanelPaletteTest, WidgetOutsideAnyAppearanceReadsLightDefault)
{
    QWidget root;
    // A dark root does not reach the child by itself: with nothing installed, the lookup still
    // yields the light, normal-contrast default.
    VLAppKitTheme::setViewAppearance(&root, VLAppearance::dark);
    QWidget child(&root);
    const ShortPanelPalette palette = ShortPanelPalette::of(&child);
    EXPECT_EQ(palette, ShortPanelPalette {});
    EXPECT_EQ(palette.ink(), rgb(0x292B30));
    EXPECT_EQ(ShortPanelPalette::of(nullptr), ShortPanelPalette {});
}

TEST(ShortPanelPaletteTest, InstalledAppearanceFollowsRootAppearanceAndDesktopContrast)
{
    // Declared before the widgets, so it is destroyed after them and outlives the appearance
    // installed with it.
    VLSystemAppearance desktop;
    QWidget root;
    QWidget middle(&root);
    QWidget leaf(&middle);
    VLAppKitTheme::setViewAppearance(&root, VLAppearance::light);
    ShortPanelAppearance* installed = ShortPanelAppearance::install(&root, desktop);
    ASSERT_NE(installed, nullptr);
    // Installing twice on one root hands back the existing object instead of stacking a second
    // one.
    EXPECT_EQ(ShortPanelAppearance::install(&root, desktop), installed);
    EXPECT_EQ(ShortPanelAppearance::nearest(&leaf), installed);

    EXPECT_EQ(ShortPanelPalette::of(&leaf), (ShortPanelPalette { VLAppearance::light, false }));

    // Switching the appearance while the panel is up changes what every
    // widget reads on its next paint.
    VLAppKitTheme::setViewAppearance(&root, VLAppearance::dark);
    EXPECT_EQ(ShortPanelPalette::of(&leaf).ink(), rgb(0xE4E5E9));

    // No reinstall and no new lookup object is needed; the next call to of() already sees the
    // desktop change.
    desktop.setIncreaseContrast(true);
    const ShortPanelPalette contrasted = ShortPanelPalette::of(&leaf);
    EXPECT_TRUE(contrasted.increasedContrast);
    EXPECT_EQ(contrasted.inkSecondary(), rgb(0xF0F1F3));
    EXPECT_EQ(contrasted.transcriptProvisionalInk(), rgb(0xF0F1F3));
    EXPECT_EQ(contrasted.ink(), rgb(0xE4E5E9));
}

TEST(ShortPanelPaletteTest, NearestAppearanceWinsOverOuterOne)
{
    VLSystemAppearance desktop;
    QWidget outer;
    VLAppKitTheme::setViewAppearance(&outer, VLAppearance::light);
    ShortPanelAppearance::install(&outer, desktop);
    QWidget inner(&outer);
    VLAppKitTheme::setViewAppearance(&inner, VLAppearance::dark);
    ShortPanelAppearance::install(&inner, desktop);
    QWidget leaf(&inner);
    // The search upwards from leaf stops at inner, so the light outer root is not consulted.
    EXPECT_EQ(ShortPanelPalette::of(&leaf).colorScheme, VLAppearance::dark);
    EXPECT_EQ(ShortPanelPalette::of(&outer).colorScheme, VLAppearance::light);
}

} // namespace
} // namespace velmora
