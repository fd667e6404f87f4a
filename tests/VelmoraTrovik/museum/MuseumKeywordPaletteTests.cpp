/*
 * These tests check how a keyword's slot number becomes a colour and how slots are given out. The
 * colour side is a pure function of slot and dark mode, while assign works in place on the keyword
 * list and only changes slots, never the order. Stability is the point: a valid slot already held
 * stays unless a smaller id holds the same one.
 */
#include "VelmoraTrovik/museum/keywords/MuseumKeywordPalette.h"

#include "MuseumTestSupport.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

namespace Palette = MuseumKeywordPalette;
using museumtest::kw;

TEST(MuseumKeywordPaletteTest, ComponentsOfSlots)
{
    EXPECT_EQ(Palette::size(), 380);
    struct Case {
        int slot;
        bool dark;
        double hue;
        double saturation;
        double brightness;
    };
    // Slot -4 gives the same colour as slot 0. Slot 379 is the last of the palette, and 380
    // returns to slot 0's saturation and brightness with its hue moved on and wrapped below 1:
    // 0.52778 + 0.61803 - 1 = 0.14581.
    const Case cases[] = {
        { 0, false, 19.0 / 36, 0.78, 0.65 },
        { 0, true, 19.0 / 36, 0.75, 0.86 },
        { -4, false, 19.0 / 36, 0.78, 0.65 },
        { 1, false, 0, 0.96, 0.78 },
        { 5, true, 31.0 / 36, 0.95, 0.74 },
        { 15, false, 28.0 / 36, 0.96, 0.78 },
        { 379, false, 29.0 / 36, 0.42, 0.39 },
        { 380, false, 19.0 / 36 + 0.618033988749895 - 1, 0.78, 0.65 },
    };
    for (const Case& c : cases) {
        const Palette::Components got = Palette::components(c.slot, c.dark);
        EXPECT_NEAR(got.hue, c.hue, 1e-12) << c.slot;
        EXPECT_DOUBLE_EQ(got.saturation, c.saturation) << c.slot;
        EXPECT_DOUBLE_EQ(got.brightness, c.brightness) << c.slot;
    }
    EXPECT_NEAR(Palette::components(380, false).hue, 0.14581, 0.00001);

    // Slot 0 worked through by hand: the hue 19/36 lies a sixth of the way into the fourth of six
    // sectors, so red is 0.65 * (1 - 0.78) = 0.143, green 0.65 * (1 - 0.78 / 6) = 0.5655 and blue
    // the full 0.65.
    const QColor light = Palette::color(0, false);
    EXPECT_NEAR(light.redF(), 0.1430, 0.002);
    EXPECT_NEAR(light.greenF(), 0.5655, 0.002);
    EXPECT_NEAR(light.blueF(), 0.6500, 0.002);
    const QColor dark = Palette::color(0, true);
    EXPECT_NEAR(dark.redF(), 0.2150, 0.002);
    EXPECT_NEAR(dark.greenF(), 0.7525, 0.002);
    EXPECT_NEAR(dark.blueF(), 0.8600, 0.002);
    EXPECT_EQ(dark.alphaF(), 1.0F);
}

// An unknown id and a keyword without a slot both give nullopt, so the caller compares the ids
// first.
std::optional<int> slotOf(const MuseumRules& rules, const QString& id)
{
    for (const MuseumKeyword& keyword : rules.keywords) {
        if (keyword.id == id)
            return keyword.colorSlot;
    }
    return std::nullopt;
}

// The id doubles as the name, which keeps the terms of the test keywords distinct.
MuseumKeyword slotted(const QString& id, std::optional<int> slot, bool enabled = true, bool pending = false)
{
    MuseumKeyword keyword = kw(id, id, {}, enabled, pending);
    keyword.colorSlot = slot;
    return keyword;
}

TEST(MuseumKeywordPaletteTest, AssignKeepsSlotsStableAndUnique)
{
    struct Case {
        const char* name;
        QList<MuseumKeyword> keywords;
        QList<std::optional<int>> expected;
    };
    // In the shared case x keeps 3 as the smallest id, y is active and gets the lowest free slot,
    // 0, and the disabled z loses its claim without a replacement. In the last case 0 and 2 are
    // held, so c, d and e get 1, 3 and 4. A pending keyword without a slot gets none, even when it
    // is enabled.
    const Case cases[] = {
        { "by id, not by place", { slotted("b", {}), slotted("a", {}), slotted("c", {}) }, { 1, 0, 2 } },
        { "a shared slot stays with the smaller id",
            { slotted("y", 3), slotted("x", 3), slotted("z", 3, false) }, { 0, 3, std::nullopt } },
        { "a disabled keyword keeps its slot, a slotless one stays so",
            { slotted("a", 5, false), slotted("b", {}, false), slotted("c", {}),
                slotted("d", {}, true, true) },
            { 5, std::nullopt, 0, std::nullopt } },
        { "the slot of a disabled keyword is not handed out", { slotted("a", 0, false), slotted("b", {}) },
            { 0, 1 } },
        { "a negative slot is cleared and refilled", { slotted("a", -2), slotted("b", -1, false) },
            { 0, std::nullopt } },
        { "free slots are filled from the lowest",
            { slotted("a", 0), slotted("b", 2), slotted("c", {}), slotted("d", {}), slotted("e", {}) },
            { 0, 2, 1, 3, 4 } },
    };
    for (const Case& c : cases) {
        MuseumRules rules;
        rules.keywords = c.keywords;
        Palette::assign(rules);
        ASSERT_EQ(rules.keywords.size(), c.keywords.size()) << c.name;
        for (qsizetype i = 0; i < c.keywords.size(); ++i) {
            EXPECT_EQ(rules.keywords[i].id, c.keywords[i].id) << c.name;
            EXPECT_EQ(slotOf(rules, c.keywords[i].id), c.expected[i]) << c.name << " " << i;
        }
    }
}

} // namespace
} // namespace velmora
