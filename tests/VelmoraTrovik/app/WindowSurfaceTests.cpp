/*
 * Renders the two hosting widgets into images and puts them in small windows, to check what they
 * paint and whether their content can force a size on the window. The document page has an opaque
 * path, which paints paper by appearance, and a glass path, which clears the backgrounds beneath
 * it; the dictation panel paints a rounded plate and keeps its content clear. Appearance is set
 * first and refreshed after, and the pixels or colours are read last.
 */
#include "VelmoraTrovik/app/ClearBackgroundHostingController.h"
#include "VelmoraTrovik/app/DocumentGlassHostingController.h"
#include "VelmoraTrovik/app/ShortDictationPanelController.h"
#include "VelmoraTrovik/designkit/VLAppKitTheme.h"

#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

QImage renderTransparent(QWidget& widget)
{
    // Left without DrawWindowBackground, the widget's own background is not drawn, so a pixel that
    // nothing paints keeps alpha 0.
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QImage renderWithBackground(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // Magenta is neither of the paper colours, so a spot the widget fails to paint cannot pass for
    // white or black.
    image.fill(QColor(255, 0, 255));
    widget.render(&image);
    return image;
}

// A content widget that insists on being large.
QWidget* stubbornContent()
{
    auto* content = new QWidget;
    // Larger both ways than the windows below, which are 300 wide and at most 200 high, so a
    // minimum that gets through shows as growth.
    content->setMinimumSize(500, 400);
    return content;
}

} // namespace

TEST(DocumentGlassHostingControllerTest, OpaquePagePaintsPaperByAppearanceAndRepaintsOnRefresh)
{
    DocumentGlassHostingController page(new QWidget, false, false);
    page.resize(200, 120);
    VLAppKitTheme::setViewAppearance(&page, VLAppearance::light);
    page.refreshDocumentGlassAppearance();
    EXPECT_EQ(renderWithBackground(page).pixelColor(100, 60), QColor(Qt::white));

    VLAppKitTheme::setViewAppearance(&page, VLAppearance::dark);
    page.refreshDocumentGlassAppearance();
    EXPECT_EQ(page.surfaceColor(), QColor(Qt::black));
    EXPECT_EQ(renderWithBackground(page).pixelColor(100, 60), QColor(Qt::black));
}

TEST(DocumentGlassHostingControllerTest, OnlyTheGlassPathClearsTheHostingLayers)
{
    auto* pageContent = new QWidget;
    DocumentGlassHostingController page(pageContent, false, false);
    EXPECT_FALSE(page.hosting()->appliesClearBackground());
    EXPECT_TRUE(page.hosting()->autoFillBackground());

    auto* glassContent = new QWidget;
    // Turned on beforehand so that the check below shows the glass path switching it off.
    glassContent->setAutoFillBackground(true);
    DocumentGlassHostingController glass(glassContent, false, true);
    EXPECT_TRUE(glass.hosting()->appliesClearBackground());
    EXPECT_FALSE(glassContent->autoFillBackground());
    VLAppKitTheme::setViewAppearance(&glass, VLAppearance::dark);
    EXPECT_EQ(glass.surfaceColor(), VLAppKitTheme::documentFrost(VLAppearance::dark));
}

TEST(DocumentGlassHostingControllerTest, ContentResizesTheWindowOnlyWhenTheControllerOwnsGeometry)
{
    for (bool owns : { true, false }) {
        SCOPED_TRACE(owns);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The second argument says whether the controller owns the geometry. When it does, the
        // content's minimum of 500 reaches the layout and widens the 300 wide window; otherwise
        // the window stays at 300 × 200.
        layout->addWidget(new DocumentGlassHostingController(stubbornContent(), owns, false));
        window.resize(300, 200);
        window.show();
        if (owns)
            EXPECT_GE(window.width(), 500);
        else
            EXPECT_EQ(window.size(), QSize(300, 200));
    }
}

TEST(ShortDictationPanelControllerTest, PlateHasRoundedCornersAndContentStaysClear)
{
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    ShortDictationPanelController panel(content);
    panel.resize(300, 72);
    EXPECT_FALSE(content->autoFillBackground());
    const QImage image = renderTransparent(panel);
    // The corner pixel lies outside the rounding and stays empty, while the middle of the 300 × 72
    // panel must be nearly opaque, above 200 of 255.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    EXPECT_GT(image.pixelColor(150, 36).alpha(), 200);

    // Something turned a background back on; a refresh clears it again.
    content->setAutoFillBackground(true);
    panel.refreshLiquidGlass();
    EXPECT_FALSE(content->autoFillBackground());
}

TEST(ShortDictationPanelControllerTest, ContentNeverSizesThePanel)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ShortDictationPanelController(stubbornContent()));
    window.resize(300, 36);
    window.show();
    // The content asks for 500 × 400, yet the window keeps the size it was given.
    EXPECT_EQ(window.size(), QSize(300, 36));
}
