/*
 * Drives the progress card for a structure run over a fake clock and reads back its accessible
 * texts, its fraction and its fill width. One test feeds counts in and out of range, one steps the
 * clock through the fill's movement, and one saves a picture for each appearance, language and
 * width. The fill depends on the time since the last change of progress, so a test has to advance
 * the clock before it reads a settled width.
 */
#include "VelmoraTrovik/workbench/LongSessionStructureProgressView.h"

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"

#include "support/FakeClock.h"
#include "support/Gallery.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// One call of setProgress and what the card must report after it. An empty fraction means the bar
// has no progress to show, which differs from a fraction of 0.
struct ValueCase {
    int current;
    int total;
    AppLanguage language;
    QString value;
    std::optional<double> fraction;
};

TEST(StructureProgressView, TheAccessibleValueAndTheBarFollowTheClampedProgress)
{
    test::FakeClock clock;
    LongSessionStructureProgressView card(clock, AppLanguage::en);
    // A total of 0 gives an empty value and no fraction, so nothing is divided by zero. Counts
    // outside the range are clamped: 5 of 3 reads 100% and -2 of 3 reads 0%. Percentages are
    // rounded, so 2 of 3 reads 67%.
    const std::vector<ValueCase> cases {
        { 0, 0, AppLanguage::en, QString(), std::nullopt },
        { 1, 3, AppLanguage::en, u"33% processed"_qs, 1.0 / 3 },
        { 2, 3, AppLanguage::zhTW, u"已處理 67%"_qs, 2.0 / 3 },
        { 0, 1, AppLanguage::zhCN, u"已处理 0%"_qs, 0.0 },
        { 5, 3, AppLanguage::en, u"100% processed"_qs, 1.0 },
        { -2, 3, AppLanguage::en, u"0% processed"_qs, 0.0 },
    };
    for (const ValueCase& c : cases) {
        card.setProgress(c.current, c.total, c.language);
        EXPECT_EQ(card.accessibleValue(), c.value) << c.current << "/" << c.total;
        EXPECT_EQ(card.fraction(), c.fraction) << c.current << "/" << c.total;
    }
    EXPECT_EQ(card.accessibleTitle(), u"Preparing draft"_qs);
    card.setProgress(0, 1, AppLanguage::zhTW);
    EXPECT_EQ(card.accessibleTitle(), u"正在整理"_qs);
}

TEST(StructureProgressView, TheFillEasesOutOverAQuarterSecondAndNeverDrawsBelowFourPoints)
{
    test::FakeClock clock;
    LongSessionStructureProgressView card(clock, AppLanguage::en);
    card.setProgress(0, 4, AppLanguage::en);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(card.fillWidth(300), 0);

    card.setProgress(2, 4, AppLanguage::en);
    EXPECT_EQ(card.fillWidth(300), 0) << "the move starts from the old width";
    // 125 ms is half of the quarter second. The eased share there is 1 - (1 - 0.5)^2 = 0.75, and
    // the target is half of 300, so the fill stands near 112.5.
    clock.advance(std::chrono::milliseconds(125));
    // Eased out: three quarters of the way at half the time.
    EXPECT_NEAR(card.fillWidth(300), 300 * 0.5 * 0.75, 0.5);
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_DOUBLE_EQ(card.fillWidth(300), 150);

    // One in a thousand of 300 is 0.3, which is raised to the minimum of 4. The minimum applies
    // only once there is progress: 0 of 4 above draws nothing.
    card.setProgress(1, 1000, AppLanguage::en);
    clock.advance(std::chrono::seconds(1));
    EXPECT_DOUBLE_EQ(card.fillWidth(300), 4);
    EXPECT_DOUBLE_EQ(card.fillWidth(-10), 4);
}

TEST(StructureProgressView, GalleryInBothAppearancesWidthsAndLanguages)
{
    test::FakeClock clock;
    const QString folder = test::galleryFolder(QStringLiteral("longsession"));
    for (VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        for (const AppLanguage language : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en }) {
            for (const int width : { 120, 360 }) {
                QWidget page;
                VLAppKitTheme::setWindowAppearance(&page, appearance);
                auto* card = new LongSessionStructureProgressView(clock, language, &page);
                card->setProgress(2, 3, language);
                // Lets the fill finish its movement, so the picture shows two thirds and not a bar
                // still at its start.
                clock.advance(std::chrono::seconds(1));
                // A widget whose height does not depend on its width answers -1 here, and then the
                // size hint supplies the height.
                const int height = card->heightForWidth(width) > 0 ? card->heightForWidth(width)
                                                                   : card->sizeHint().height();
                card->setGeometry(0, 0, width, height + 4);
                page.resize(width, height + 4);
                page.show();
                QApplication::processEvents();
                const QImage image = page.grab().toImage();
                EXPECT_FALSE(image.isNull());
                const QString name = QStringLiteral("structure-progress-%1-%2-%3.png")
                                         .arg(appearance == VLAppearance::dark ? u"dark"_qs : u"light"_qs,
                                             toString(language), QString::number(width));
                EXPECT_TRUE(image.save(folder + QLatin1Char('/') + name)) << name.toStdString();
            }
        }
    }
}

} // namespace
} // namespace velmora
