#include "VelmoraTrovik/markdown/VelmoraGuideArtwork.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Artwork = VelmoraGuideArtwork;

TEST(GuideArtworkTest, OnlyAddressesOfAKnownKindYieldAPicture)
{
    struct Case {
        const char* source;
        std::optional<QSize> size;
        AppLanguage language = AppLanguage::zhCN;
    };
    const Case cases[] = {
        { "velmora-guide://short-dictation/en", QSize(540, 168), AppLanguage::en },
        { "velmora-guide://long-recording/zhTW", QSize(540, 168), AppLanguage::zhTW },
        { "velmora-guide://import-file", QSize(540, 124) },
        { "velmora-guide://import-file/fr", QSize(540, 124) },
        { "velmora-guide://notes-and-formats/zhCN", QSize(540, 124) },
        { "velmora-guide://idea-network/", QSize(540, 124) },
        { "velmora-guide://short-dictation/en/more", QSize(540, 168) },
        { "velmora-guide://Short-Dictation", std::nullopt },
        { "velmora-guide://unknown-kind/en", std::nullopt },
        { "VELMORA-GUIDE://short-dictation", std::nullopt },
        { "velmora-guide://", std::nullopt },
        { "file:///x", std::nullopt },
        { " velmora-guide://short-dictation", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const QString source = QString::fromUtf8(c.source);
        const std::optional<QImage> image = Artwork::image(source);
        ASSERT_EQ(image.has_value(), c.size.has_value());
        if (!image)
            continue;
        EXPECT_EQ(image->deviceIndependentSize().toSize(), *c.size);
        EXPECT_EQ(Artwork::resolve(source)->language, c.language);
    }
}

TEST(GuideArtworkTest, TheCanvasFollowsTheAppearance)
{
    struct Case {
        VLAppearance appearance;
        QColor canvas;
    };
    const Case cases[] = {
        { VLAppearance::light, QColor::fromRgbF(0.968f, 0.973f, 0.985f) },
        { VLAppearance::dark, QColor::fromRgbF(0.12f, 0.125f, 0.145f) },
    };
    for (const Case& c : cases) {
        const QImage image = *Artwork::image(QStringLiteral("velmora-guide://idea-network/en"), c.appearance);
        const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
        EXPECT_EQ(middle.rgb(), c.canvas.rgb());
        // Outside the rounded corner nothing is drawn.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    }
    EXPECT_NE(Artwork::image(QStringLiteral("velmora-guide://idea-network"))->cacheKey(),
        Artwork::image(QStringLiteral("velmora-guide://idea-network"))->cacheKey());
}

} // namespace
} // namespace velmora
