/*
 * Drives the transcription status and recording metrics widgets directly and reads back their
 * state, accessible texts and size hints. The status view derives a total and a fraction from two
 * counts, and its bar moves when there is no fraction, the view is shown and reduced motion is
 * off. The metrics view presents two texts as one accessible element, sized to fit them literally.
 */
#include "VelmoraTrovik/designkit/ScopedApplicationAppearance.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/longsession/views/LongSessionRecordingMetricsView.h"
#include "VelmoraTrovik/longsession/views/LongSessionTranscriptionStatusView.h"

#include <QAccessible>
#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct StatusRow {
    const char* name;
    int completed;
    int remaining;
    bool reduceMotion;
    int total;
    std::optional<double> fraction;
    const char* percent;
    bool staticCapsule;
    bool moving;
};

TEST(LongSessionTranscriptionStatusView, CountsPercentAndBar)
{
    // Negative counts are taken as 0 before adding: -3 completed and 2 remaining give a total of 2
    // and a fraction of 0. A total of 0 has no fraction and an empty percent text, so the bar
    // either moves or, with reduced motion, shows the static capsule.
    const StatusRow rows[] = {
        { "done with nothing left", 5, -1, false, 5, 1.0, "100%", false, false },
        { "three of four", 3, 1, false, 4, 0.75, "75%", false, false },
        { "three of four, reduced motion", 3, 1, true, 4, 0.75, "75%", false, false },
        { "nothing counted, reduced motion", 0, 0, true, 0, std::nullopt, "", true, false },
        { "nothing counted", 0, 0, false, 0, std::nullopt, "", false, true },
        { "negative completed", -3, 2, false, 2, 0.0, "0%", false, false },
        { "both negative", -1, -1, false, 0, std::nullopt, "", false, true },
    };
    for (const StatusRow& row : rows) {
        SCOPED_TRACE(row.name);
        test::ScopedApplicationAppearance scoped;
        scoped.appearance.setReduceMotion(row.reduceMotion);
        LongSessionTranscriptionStatusView view(scoped.appearance, AppLanguage::en);
        view.resize(320, view.sizeHint().height());
        // The bar does not move while the view is hidden, so the view is shown before its state is
        // read.
        view.show();
        view.setStatus(row.completed, row.remaining, AppLanguage::en);
        EXPECT_EQ(view.total(), row.total);
        EXPECT_EQ(view.fraction(), row.fraction);
        EXPECT_EQ(view.percentLabel(), QString::fromUtf8(row.percent));
        EXPECT_EQ(view.showsStaticCapsule(), row.staticCapsule);
        EXPECT_EQ(view.isBarMoving(), row.moving);
        EXPECT_EQ(view.accessibleName(), QStringLiteral("Transcribing"));
        EXPECT_EQ(view.accessibleDescription(), QString::fromUtf8(row.percent));
    }
}

TEST(LongSessionTranscriptionStatusView, MotionFollowsTheSettingAndVisibility)
{
    // Declared before the view so that it is destroyed after it. The view reacts to changes of
    // this appearance while it exists.
    test::ScopedApplicationAppearance scoped;
    LongSessionTranscriptionStatusView view(scoped.appearance, AppLanguage::zhTW);
    view.setStatus(0, 0, AppLanguage::zhTW);
    EXPECT_FALSE(view.isBarMoving());
    view.show();
    EXPECT_TRUE(view.isBarMoving());
    scoped.appearance.setReduceMotion(true);
    EXPECT_FALSE(view.isBarMoving());
    EXPECT_TRUE(view.showsStaticCapsule());
    scoped.appearance.setReduceMotion(false);
    EXPECT_TRUE(view.isBarMoving());
    view.setStatus(1, 3, AppLanguage::zhTW);
    EXPECT_FALSE(view.isBarMoving());
    // Going back to zero counts makes the bar indeterminate again, so the hide that follows is
    // what has to stop it.
    view.setStatus(0, 0, AppLanguage::zhTW);
    view.hide();
    EXPECT_FALSE(view.isBarMoving());
    EXPECT_EQ(view.title(), QStringLiteral("轉寫中"));
}

TEST(LongSessionRecordingMetricsView, ReadsAsOneElementWithoutTheSeparator)
{
    LongSessionRecordingMetricsView view(AppLanguage::zhCN);
    view.setMetrics(QStringLiteral("01:02:03"), QStringLiteral("1.2万字"));
    view.show();
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("01:02:03, 1.2万字"));
    EXPECT_FALSE(element->text(QAccessible::Name).contains(QStringLiteral("·")));
    EXPECT_EQ(element->childCount(), 0);

    // Grows with its texts instead of truncating them.
    EXPECT_GT(view.sizeHint().width(), 0);
    const int before = view.sizeHint().width();
    view.setMetrics(QStringLiteral("101:02:03"), QStringLiteral("1.2万字"));
    EXPECT_GT(view.sizeHint().width(), before);
    // An equal minimum tells layouts not to squeeze the view below the width of its texts.
    EXPECT_EQ(view.minimumSizeHint(), view.sizeHint());
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

TEST(LongSessionRecordingMetricsView, MarkupIsDrawnAsItsCharacters)
{
    LongSessionRecordingMetricsView plain(AppLanguage::en);
    plain.setMetrics(QStringLiteral("00:01"), QStringLiteral("12"));
    LongSessionRecordingMetricsView markup(AppLanguage::en);
    markup.setMetrics(QStringLiteral("00:01"), QStringLiteral("<b>12</b>"));
    const QFontMetricsF metrics(VLFont::system(12, VLFontWeight::medium, AppLanguage::en));
    // If the tags were read as markup, they would add no width of their own. Drawn literally, they
    // widen the view by the advance of "<b></b>" in the same font, and the tolerance absorbs the
    // rounding of size hints to whole pixels.
    EXPECT_NEAR(markup.sizeHint().width() - plain.sizeHint().width(),
        metrics.horizontalAdvance(QStringLiteral("<b></b>")), 1.5);
    EXPECT_EQ(markup.accessibleName(), QStringLiteral("00:01, <b>12</b>"));
}

} // namespace
} // namespace velmora
