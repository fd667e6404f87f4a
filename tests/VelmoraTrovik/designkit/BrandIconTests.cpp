/*
 * Checks how a resource bundle directory is chosen and how the brand images read from it turn into
 * icons. Candidates are tried in order, with a fallback path when none qualifies, and a lookup
 * that fails there gives an empty value or a null image instead of an error. The tray icon builder
 * takes such an unusable image as its cue to draw bars itself, which the later tests confirm pixel
 * by pixel.
 */
#include "VelmoraTrovik/designkit/BrandIcon.h"
#include "VelmoraTrovik/designkit/VelmoraResourceBundle.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(VelmoraResourceBundle, FirstExistingCandidateWinsAndNoneFallsBack)
{
    QTemporaryDir root;
    const QString missing = root.filePath(QStringLiteral("missing.bundle"));
    const QString second = root.filePath(QStringLiteral("second.bundle"));
    const QString third = root.filePath(QStringLiteral("third.bundle"));
    ASSERT_TRUE(QDir().mkpath(second));
    ASSERT_TRUE(QDir().mkpath(third));
    // A regular file that exists stands ahead of the directories, so getting the second path back
    // shows that a candidate must be a directory, not merely exist.
    QFile plainFile(root.filePath(QStringLiteral("file.bundle")));
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));

    EXPECT_EQ(
        VelmoraResourceBundle::resolve({ missing, plainFile.fileName(), second, third }, QStringLiteral(":/"))
            .path(),
        second);
    const auto none = VelmoraResourceBundle::resolve({ missing }, root.path());
    EXPECT_EQ(none.path(), root.path());
    // Looking up in the fallback finds nothing rather than failing.
    EXPECT_EQ(none.url(QStringLiteral("icon_256x256"), QStringLiteral("svg")), std::nullopt);
    EXPECT_TRUE(BrandIcon::loadImage(none, QStringLiteral("icon_256x256"), { 256, 256 }).isNull());
}

TEST(VelmoraResourceBundle, CompiledInBundleHoldsTheBrandImages)
{
    const auto& bundle = VelmoraResourceBundle::bundle();
    EXPECT_EQ(bundle.path(), QStringLiteral(":/VelmoraTrovik_VelmoraTrovik.bundle"));
    ASSERT_TRUE(bundle.url(QStringLiteral("StatusIcon"), QStringLiteral("svg")).has_value());
    EXPECT_EQ(BrandIcon::appIconMaster().size(), QSize(256, 256));
    EXPECT_TRUE(BrandIcon::statusBarTemplate().isMask());
    EXPECT_FALSE(BrandIcon::statusBarTemplate().pixmap(22, 22).isNull());
}

bool inked(const QImage& image, int x, int y)
{
    // Alpha runs from 0 to 255; asking for more than half keeps faint antialiased edge pixels from
    // counting as drawn.
    return qAlpha(image.pixel(x, y)) > 128;
}

TEST(BrandIcon, MissingOrEmptyResourceImageGivesTheDrawnBars)
{
    for (const QImage& resource :
        { QImage(), QImage(0, 22, QImage::Format_ARGB32), QImage(22, 0, QImage::Format_ARGB32) }) {
        const QIcon icon = BrandIcon::makeStatusBarTemplate(resource);
        EXPECT_TRUE(icon.isMask());
        // The ratio of 1.0 pins the result to 22 physical pixels, so the coordinates below hold on
        // a high-density screen too.
        const QImage image = icon.pixmap(QSize(22, 22), 1.0).toImage();
        ASSERT_EQ(image.size(), QSize(22, 22));
        // Bar 3 (x 11) runs from 3 to 19; bar 1 (x 4) only from 8.5 to 13.5.
        EXPECT_TRUE(inked(image, 11, 4));
        EXPECT_TRUE(inked(image, 11, 17));
        EXPECT_TRUE(inked(image, 4, 11));
        EXPECT_FALSE(inked(image, 4, 6));
        EXPECT_FALSE(inked(image, 4, 16));
        // Gaps between the bars stay clear.
        EXPECT_FALSE(inked(image, 9, 11));
        EXPECT_FALSE(inked(image, 1, 11));
    }
}

TEST(BrandIcon, UsableResourceImageBecomesTheTrayIconAtTwentyTwo)
{
    // The 64 pixel source makes the size check prove scaling. Pixel (4, 4) lies above bar 1 of the
    // drawn fallback, so red there can come only from this image.
    QImage red(64, 64, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const QIcon icon = BrandIcon::makeStatusBarTemplate(red);
    EXPECT_TRUE(icon.isMask());
    const QImage image = icon.pixmap(QSize(22, 22), 1.0).toImage();
    EXPECT_EQ(image.size(), QSize(22, 22));
    EXPECT_EQ(QColor(image.pixel(4, 4)), QColor(Qt::red));
}

} // namespace
} // namespace velmora
