/*
 * Checks the guide pictures that are drawn from an address made of a scheme, a kind and an
 * optional language. The first tests decide which addresses give a picture, of what size and in
 * which language. The later ones build addresses with address() and sample single pixels through
 * colourAt(), comparing them with near() to confirm palettes, window buttons, card edges and the
 * caret. Sample points are given in device-independent pixels and hold for the layout at those
 * coordinates, so moving an element means moving its points. The last test checks text placement
 * without reading pixels.
 */
#include "VelmoraTrovik/markdown/VelmoraGuideArtwork.h"

#include <QFont>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Artwork = VelmoraGuideArtwork;

TEST(GuideArtworkTest, OnlyAddressesOfAKnownKindYieldAPicture)
{
    struct Case {
        const char* source;
        std::optional<QSize> size;
        // None: the address names no language this version knows.
        std::optional<AppLanguage> language {};
    };
    // The kind decides whether there is a picture, and it must match exactly, including case. The
    // language does not: "fr", an empty part or "en/more" still gives a picture but resolves to no
    // language. Dictation and recording scenes are 168 high, the other three 124.
    const Case cases[] = {
        { "velmora-guide://short-dictation/en", QSize(540, 168), AppLanguage::en },
        { "velmora-guide://long-recording/zhTW", QSize(540, 168), AppLanguage::zhTW },
        { "velmora-guide://import-file", QSize(540, 124) },
        { "velmora-guide://import-file/fr", QSize(540, 124) },
        { "velmora-guide://notes-and-formats/zhCN", QSize(540, 124), AppLanguage::zhCN },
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
        const std::optional<QImage> image = Artwork::image(source, AppLanguage::zhCN);
        ASSERT_EQ(image.has_value(), c.size.has_value());
        if (!image)
            continue;
        // The image holds more pixels than this size, so it is compared after division by its
        // pixel ratio.
        EXPECT_EQ(image->deviceIndependentSize().toSize(), *c.size);
        EXPECT_EQ(Artwork::resolve(source)->language, c.language);
    }
}

TEST(GuideArtworkTest, AnAddressWithoutAKnownLanguageIsDrawnInTheLanguageItsDrawerGives)
{
    for (const AppLanguage language : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en }) {
        SCOPED_TRACE(toString(language).toStdString());
        // The address names the language here, so the zhCN passed as the drawer's language must
        // have no effect. The unnamed addresses below get the language only from that argument and
        // must match this image pixel for pixel.
        const QImage named = *Artwork::image(
            QStringLiteral("velmora-guide://import-file/") + toString(language), AppLanguage::zhCN);
        for (const char* unnamed : { "velmora-guide://import-file", "velmora-guide://import-file/fr" })
            EXPECT_EQ(*Artwork::image(QString::fromUtf8(unnamed), language), named) << unnamed;
    }
    // A language the address names wins over the drawer's.
    EXPECT_NE(*Artwork::image(QStringLiteral("velmora-guide://import-file/en"), AppLanguage::zhCN),
        *Artwork::image(QStringLiteral("velmora-guide://import-file/zhCN"), AppLanguage::zhCN));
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
        const QImage image = *Artwork::image(
            QStringLiteral("velmora-guide://idea-network/en"), AppLanguage::zhCN, c.appearance);
        // Left of the scene's card only the canvas shows.
        const QColor margin = image.pixelColor(6 * 2, 62 * 2);
        // rgb() brings both colours to eight bits a channel; the float colour is stored more
        // finely than a pixel can be.
        EXPECT_EQ(margin.rgb(), c.canvas.rgb());
        // Outside the rounded corner nothing is drawn.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    }
    // Copies of one QImage share a cache key, so differing keys show that each call draws a new
    // image instead of handing out a stored one.
    EXPECT_NE(Artwork::image(QStringLiteral("velmora-guide://idea-network"), AppLanguage::zhCN)->cacheKey(),
        Artwork::image(QStringLiteral("velmora-guide://idea-network"), AppLanguage::zhCN)->cacheKey());
}

const Artwork::Kind kKinds[] = { Artwork::Kind::shortDictation, Artwork::Kind::longRecording,
    Artwork::Kind::importFile, Artwork::Kind::notesAndFormats, Artwork::Kind::ideaNetwork };
// The order matters: the scene test below compares its pictures by index, with zhCN at 0, zhTW at
// 1 and en at 2.
const AppLanguage kLanguages[] = { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en };

QString address(Artwork::Kind kind, AppLanguage language)
{
    // Any language other than zhTW and en is written as zhCN.
    const char* code = language == AppLanguage::zhTW ? "zhTW" : language == AppLanguage::en ? "en" : "zhCN";
    return QStringLiteral("velmora-guide://") + Artwork::rawValue(kind) + u'/' + QLatin1String(code);
}

// The colour at a point of the picture, in device-independent pixels.
QColor colourAt(const QImage& image, qreal x, qreal y)
{
    // Converts to real pixels and drops the fraction: at ratio 2, x = 134.7 becomes 269.4 and
    // reads column 269.
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(int(x * ratio), int(y * ratio));
}

// The tolerance applies to each channel by itself. A red of 0.145 is 37 of 255, so 34 to 40 passes
// by default. The pixel must also be fully opaque, which means that a transparent one is never
// near anything. Where a test expects no match, a larger tolerance makes the check stricter.
bool near(const QColor& actual, const QColor& expected, int tolerance = 3)
{
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance && actual.alpha() == 255;
}

std::string describe(const QColor& colour)
{
    return colour.name(QColor::HexArgb).toStdString();
}

QColor rgbF(float red, float green, float blue)
{
    return QColor::fromRgbF(red, green, blue);
}

TEST(GuideArtworkTest, EveryAddressDrawsItsSceneInItsLanguage)
{
    for (const Artwork::Kind kind : kKinds) {
        SCOPED_TRACE(Artwork::rawValue(kind).toStdString());
        QList<QImage> pictures;
        for (const AppLanguage language : kLanguages) {
            const QImage picture = *Artwork::image(address(kind, language), AppLanguage::zhCN);
            // More than the bare canvas: some element covers its middle row.
            const QColor canvas = Artwork::canvasColor(VLAppearance::light);
            // Counts the pixels of the middle row that differ from the canvas. A picture 1080
            // pixels wide needs more than 540 of them.
            int covered = 0;
            for (int x = 0; x < picture.width(); ++x)
                covered += picture.pixelColor(x, picture.height() / 2).rgb() != canvas.rgb();
            EXPECT_GT(covered, picture.width() / 2);
            pictures.append(picture);
        }
        EXPECT_NE(pictures[0], pictures[2]) << "the texts follow the language";
        EXPECT_NE(pictures[0], pictures[1]);
    }
    // The asking screen's pixel ratio, at the same size in points.
    for (const qreal ratio : { 1.0, 1.5, 3.0 }) {
        // The pixel size follows the ratio while the size in points stays: 1.5 gives 810 by 186
        // and 3 gives 1620 by 372, both still 540 by 124.
        const QImage picture = *Artwork::image(address(Artwork::Kind::importFile, AppLanguage::en),
            AppLanguage::zhCN, VLAppearance::light, ratio);
        EXPECT_EQ(picture.size(), (QSizeF(540, 124) * ratio).toSize());
        EXPECT_EQ(picture.deviceIndependentSize().toSize(), QSize(540, 124));
    }
}

TEST(GuideArtworkTest, TheDictationCaretHasAFixedPlacePerLanguage)
{
    const QColor accent = rgbF(0.145f, 0.388f, 0.922f);
    struct Case {
        AppLanguage language;
        qreal caretX;
        qreal otherX;
    };
    // otherX is where the caret stands in the other group of languages. Checking that it is absent
    // there proves that the place really changes between 134 and 184 and that no accent colour
    // fills both.
    const Case cases[]
        = { { AppLanguage::zhCN, 134, 184 }, { AppLanguage::zhTW, 134, 184 }, { AppLanguage::en, 184, 134 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.language));
        const QImage picture
            = *Artwork::image(address(Artwork::Kind::shortDictation, c.language), AppLanguage::zhCN);
        // The 0.7 moves the sample off the caret's left edge and into its narrow body.
        const QColor caret = colourAt(picture, c.caretX + 0.7, 103);
        EXPECT_TRUE(near(caret, accent, 8)) << describe(caret);
        // With a tolerance of 40 even a colour roughly like the accent would fail here.
        EXPECT_FALSE(near(colourAt(picture, c.otherX + 0.7, 103), accent, 40));
    }
}

TEST(GuideArtworkTest, TheLightAndDarkPalettesColourTheirElements)
{
    struct Case {
        const char* element;
        Artwork::Kind kind;
        QPointF at;
        QColor light;
        QColor dark;
    };
    const float g11 = 0.11f;
    // Each point was placed for the English picture and has to lie on a plain area of its element,
    // away from text and edges. The two progress rows share y = 61: x = 210 is in the filled part
    // and x = 330 in the empty track, so they also fix that the fill ends somewhere between.
    const Case cases[] = {
        { "window face", Artwork::Kind::shortDictation, { 300, 50 }, rgbF(1, 1, 1),
            rgbF(0.17f, 0.176f, 0.2f) },
        { "sent message", Artwork::Kind::shortDictation, { 260, 69 }, rgbF(0.93f, 0.955f, 1),
            rgbF(0.16f, 0.24f, 0.38f) },
        { "floating bar", Artwork::Kind::shortDictation, { 205, 150 }, rgbF(0.14f, 0.15f, 0.18f),
            rgbF(g11, g11, g11) },
        { "record dot", Artwork::Kind::shortDictation, { 96, 145 }, rgbF(0.78f, 0.24f, 0.3f),
            rgbF(1, 0.46f, 0.5f) },
        { "stop button", Artwork::Kind::longRecording, { 440, 143.6 }, rgbF(0.78f, 0.24f, 0.3f),
            rgbF(1, 0.46f, 0.5f) },
        { "recording bar", Artwork::Kind::longRecording, { 300, 136 }, rgbF(1, 0.94f, 0.935f),
            rgbF(0.3f, 0.17f, 0.2f) },
        { "title bar", Artwork::Kind::longRecording, { 400, 20 }, rgbF(0.945f, 0.953f, 0.97f),
            rgbF(0.22f, 0.23f, 0.26f) },
        { "import button", Artwork::Kind::importFile, { 36, 51 }, rgbF(0.945f, 0.953f, 0.97f),
            rgbF(0.22f, 0.23f, 0.26f) },
        { "import progress", Artwork::Kind::importFile, { 210, 61 }, rgbF(0.145f, 0.388f, 0.922f),
            rgbF(0.45f, 0.66f, 1) },
        { "progress track", Artwork::Kind::importFile, { 330, 61 }, rgbF(0.92f, 0.92f, 0.92f),
            rgbF(0.26f, 0.265f, 0.29f) },
        { "network node", Artwork::Kind::ideaNetwork, { 62, 46.5 }, rgbF(0.93f, 0.955f, 1),
            rgbF(0.16f, 0.24f, 0.38f) },
        { "canvas", Artwork::Kind::ideaNetwork, { 6, 84 }, rgbF(0.968f, 0.973f, 0.985f),
            rgbF(0.12f, 0.125f, 0.145f) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        // English for every row, since the layout can shift with the language, as the dictation
        // caret does.
        const QString source = address(c.kind, AppLanguage::en);
        const QColor light
            = colourAt(*Artwork::image(source, AppLanguage::zhCN, VLAppearance::light), c.at.x(), c.at.y());
        const QColor dark
            = colourAt(*Artwork::image(source, AppLanguage::zhCN, VLAppearance::dark), c.at.x(), c.at.y());
        EXPECT_TRUE(near(light, c.light)) << describe(light);
        EXPECT_TRUE(near(dark, c.dark)) << describe(dark);
    }
}

// The windows in the pictures carry this desktop's title-bar buttons:
// minimise, maximise and close at the right end, in the window's own
// neutral colours, and no coloured dots at the left.
TEST(GuideArtworkTest, TheWindowsHaveTheTitleBarButtonsOfThisDesktop)
{
    struct Window {
        Artwork::Kind kind;
        // The x of the window's right edge, in device-independent pixels; the buttons are measured
        // from it.
        qreal right;
    };
    for (const Window window :
        { Window { Artwork::Kind::shortDictation, 334 }, Window { Artwork::Kind::longRecording, 528 } }) {
        for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
            // Puts both loop values in one number, with the appearance as the last digit and the
            // kind before it.
            SCOPED_TRACE(int(window.kind) * 10 + int(appearance));
            const QImage picture
                = *Artwork::image(address(window.kind, AppLanguage::en), AppLanguage::zhCN, appearance);
            const QColor bar
                = appearance == VLAppearance::dark ? rgbF(0.22f, 0.23f, 0.26f) : rgbF(0.945f, 0.953f, 0.97f);
            // Scans the whole title bar, up to just short of the right edge. The spread between a
            // pixel's largest and smallest channel measures how coloured it is: the light bar is
            // about 241, 243, 247 with a spread of 6, the dark one 56, 59, 66 with 10, while the
            // accent blue would reach 198.
            for (qreal x = 14; x < window.right - 2; x += 1) {
                for (qreal y = 14; y < 31; y += 1) {
                    const QColor c = colourAt(picture, x, y);
                    const int chroma = std::max({ c.red(), c.green(), c.blue() })
                        - std::min({ c.red(), c.green(), c.blue() });
                    // An assertion, so the test stops at the first coloured pixel instead of
                    // reporting every one.
                    ASSERT_LT(chroma, 24) << x << "," << y << " " << describe(c);
                }
            }
            // Where the dots were, the bar; at the right, three buttons.
            EXPECT_TRUE(near(colourAt(picture, 26, 22), bar)) << describe(colourAt(picture, 26, 22));
            // For the window ending at 334 the centres are 320.5, 304.5 and 288.5, 16 apart.
            // Sampling 4.5 left of each meets the outer part of its symbol, which must differ from
            // the bar by more than 2 in some channel.
            for (const qreal centre : { window.right - 13.5, window.right - 29.5, window.right - 45.5 }) {
                const QColor edge = colourAt(picture, centre - 4.5, 22.5);
                EXPECT_FALSE(near(edge, bar, 2)) << centre << " " << describe(edge);
            }
            // Left of the third button the bar is bare again, at x = 274 for that window.
            EXPECT_TRUE(near(colourAt(picture, window.right - 60, 22.5), bar));
        }
    }
}

TEST(GuideArtworkTest, TheThreeCardFrameStandsOnTheCanvas)
{
    for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        const QImage picture = *Artwork::image(
            address(Artwork::Kind::importFile, AppLanguage::en), AppLanguage::zhCN, appearance);
        const QColor canvas = Artwork::canvasColor(appearance);
        const QColor face = appearance == VLAppearance::dark ? rgbF(0.17f, 0.176f, 0.2f) : rgbF(1, 1, 1);
        // The cards start 178 apart. Samples at 4 and 156 from a card's left edge must show its
        // face, and those at -3 and 163 the canvas, which pins the width between these limits. The
        // gaps so found, 175 to 187 and 353 to 365, are where the arrows are sampled at 180 and
        // 358.
        for (const qreal left : { 12.0, 190.0, 368.0 }) {
            SCOPED_TRACE(left);
            // Inside the card, beside its contents, and just outside it.
            EXPECT_TRUE(near(colourAt(picture, left + 4, 60), face))
                << describe(colourAt(picture, left + 4, 60));
            EXPECT_TRUE(near(colourAt(picture, left + 156, 108), face));
            EXPECT_TRUE(near(colourAt(picture, left - 3, 60), canvas));
            EXPECT_TRUE(near(colourAt(picture, left + 163, 60), canvas));
            EXPECT_TRUE(near(colourAt(picture, left + 80, 9), canvas));
            EXPECT_TRUE(near(colourAt(picture, left + 80, 115), canvas));
        }
        // The arrows between the cards are drawn over the canvas.
        EXPECT_FALSE(near(colourAt(picture, 180, 62), canvas, 20));
        EXPECT_FALSE(near(colourAt(picture, 358, 62), canvas, 20));
    }
}

TEST(GuideArtworkTest, EveryTextStaysInsideItsRectangle)
{
    const QRectF bounds(0, 0, 540, 168);
    for (const Artwork::Kind kind : kKinds) {
        for (const AppLanguage language : kLanguages) {
            SCOPED_TRACE(address(kind, language).toStdString());
            const QList<Artwork::PlacedText> texts = Artwork::placedTexts(kind, language);
            // Without this an empty list would pass, because the loop below would check nothing.
            ASSERT_FALSE(texts.isEmpty());
            for (const Artwork::PlacedText& text : texts) {
                SCOPED_TRACE(text.text.toStdString());
                EXPECT_TRUE(bounds.contains(text.rect));
                // The small allowance covers floating-point rounding in the measured width.
                EXPECT_LE(text.shownWidth, text.rect.width() + 0.01);
                EXPECT_FALSE(text.shown.isEmpty());
            }
        }
    }
    const QFont font = QFont(QStringLiteral("Sans"), 10);
    // A text that fits is shown unchanged.
    const Artwork::PlacedText fits
        = Artwork::placeText(QStringLiteral("Import file"), QRectF(0, 0, 200, 16), font);
    EXPECT_EQ(fits.shown, QStringLiteral("Import file"));
    const QString tooLong
        = QStringLiteral("Connect keywords across every record you have ever saved in Velmora");
    // The rectangle is only 120 wide, so the sentence is shortened and ends in a single ellipsis
    // character, U+2026, which has to fit within the width too.
    const Artwork::PlacedText cut = Artwork::placeText(tooLong, QRectF(262, 34, 120, 20), font);
    EXPECT_NE(cut.shown, tooLong);
    EXPECT_TRUE(cut.shown.endsWith(QChar(0x2026))) << cut.shown.toStdString();
    EXPECT_LE(cut.shownWidth, 120.0);
    // Without its last character, the ellipsis, the shown text must be an unaltered beginning of
    // the original, so the cut takes place at the end and not in the middle.
    EXPECT_TRUE(tooLong.startsWith(cut.shown.chopped(1)));
}

} // namespace
} // namespace velmora
