/*
 * Checks how a segmented picker divides its width, that long labels fit in a narrow picker, and
 * that a shown picker restyles its segments when its window changes appearance. The width rule is
 * tested as a pure function on lists of numbers, the other two on real widgets after events have
 * run.
 */
#include "VelmoraTrovik/designkit/VLSegmentedPicker.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "support/WaitUntil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <numeric>

namespace velmora {
namespace {

// Each segment's wanted width; 2 of margin on each side and 2 between
// segments.
TEST(VLSegmentedPickerTest, SegmentsShareTheWidthEquallyUntilALabelWouldBeCut)
{
    struct Case {
        const char* what;
        QList<int> wanted;
        int width;
        QList<int> widths;
    };
    // At 400 the inner width is 400 - 4 - 4 = 392, shared as 131, 130 and 131 so that no pixel is
    // lost. At 264 it is 256, exactly what the labels want, though an equal share of 85 would cut
    // the 129. At 256 it is 248, and 66 * 248 / 256 rounds to 64.
    const Case cases[] = {
        { "room for all: equal", { 66, 61, 129 }, 400, { 131, 130, 131 } },
        { "the long label wants more than a share", { 66, 61, 129 }, 264, { 66, 61, 129 } },
        { "less than the labels want: in proportion", { 66, 61, 129 }, 256, { 64, 59, 125 } },
        { "one segment", { 48 }, 100, { 96 } },
        { "no room at all", { 66, 61 }, 0, { 0, 0 } },
        { "no segments", {}, 300, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<int> widths = VLSegmentedPicker::segmentWidths(c.wanted, c.width);
        EXPECT_EQ(widths, c.widths);
        // With a width of 0 the formula would give -6 for two segments, while the widths stop at
        // 0, so the sum is checked only where there is room.
        if (!widths.isEmpty() && c.width > 0) {
            const int inner = c.width - 4 - 2 * int(widths.size() - 1);
            EXPECT_EQ(std::accumulate(widths.begin(), widths.end(), 0), inner);
        }
    }
}

TEST(VLSegmentedPickerTest, ALongLabelKeepsItsWholeTextInANarrowPicker)
{
    VLSegmentedPicker picker({ { QStringLiteral("zh"), QStringLiteral("Chinese") },
                                 { QStringLiteral("en"), QStringLiteral("English") },
                                 { QStringLiteral("mixed"), QStringLiteral("Chinese + English") } },
        QStringLiteral("Content language"), [] { return AppLanguage::en; });
    // Uses the narrowest width the picker itself asks for, so the test also covers whether that
    // hint is large enough.
    picker.resize(picker.minimumSizeHint().width(), picker.sizeHint().height());
    picker.show();
    QApplication::processEvents();
    for (int i = 0; i < picker.count(); ++i) {
        const QAbstractButton* segment = picker.segment(i);
        SCOPED_TRACE(segment->text().toStdString());
        // The label must fit with 10 pixels of the segment's width to spare.
        EXPECT_GE(segment->width() - 10, segment->fontMetrics().horizontalAdvance(segment->text()));
        EXPECT_EQ(segment->height(), 22);
    }
    EXPECT_GT(picker.segment(2)->width(), picker.segment(0)->width());
}

// A picker on screen takes its window's new look: its segments' ink is the
// primary text colour of that look.
TEST(VLSegmentedPickerTest, AShownPickerFollowsItsWindowsLookBothWays)
{
    QWidget window;
    // The window is its parent and deletes it, so the raw pointer needs no cleanup.
    auto* picker = new VLSegmentedPicker(
        { { QStringLiteral("a"), QStringLiteral("Record") },
            { QStringLiteral("b"), QStringLiteral("Upload") } },
        QStringLiteral("Tabs"), [] { return AppLanguage::en; }, &window);
    picker->setCurrentValue(QStringLiteral("b"));
    picker->resize(240, 28);
    // Starting light makes the first step of the loop, to dark, a real change, as are the two
    // after it.
    VLAppKitTheme::setWindowAppearance(&window, VLAppearance::light);
    window.resize(300, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const VLAppearance look : { VLAppearance::dark, VLAppearance::light, VLAppearance::dark }) {
        SCOPED_TRACE(look == VLAppearance::dark ? "dark" : "light");
        VLAppKitTheme::setWindowAppearance(&window, look);
        velmora::test::drainEvents();
        // HexArgb writes the alpha first, so an opaque F5F5F7 is looked for as "#fff5f5f7". Both
        // the selected and the unselected segment must carry it.
        const QColor ink = VLColor::vlTextPrimary().resolve(look);
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(picker->segment(i)->styleSheet().contains(u"color: "_qs + ink.name(QColor::HexArgb)))
                << picker->segment(i)->styleSheet().toStdString();
    }
}

} // namespace
} // namespace velmora
