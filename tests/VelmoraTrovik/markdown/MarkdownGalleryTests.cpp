/*
 * Renders one markdown sample in the light and the dark appearance and saves both pictures to the
 * gallery folder for people to look at. The checks themselves are coarse: the file is saved, the
 * heading left some ink, and the page is taller than 500.
 */
#include "MarkdownTestSupport.h"

#include "VelmoraTrovik/designkit/VLColor.h"

#include "support/Gallery.h"

#include <QImage>
#include <QPainter>

namespace velmora::test {
namespace {

using MarkdownGalleryTest = MarkdownTest;

const char* const kEveryConstruct
    = "# Heading one\n"
      "## Heading two\n"
      "### Heading three\n"
      "#### Heading four\n"
      "##### Heading five\n"
      "###### Heading six\n"
      "Body text with **bold**, *italic*, ***both***, ~~struck~~, `inline code` and a "
      "[link](https://example.org).\n"
      "中文正文，**加粗**与*倾斜* \U0001F600\n"
      "- a bullet item\n"
      "- [ ] an open task\n"
      "- [x] a done task\n"
      "1. a numbered item\n"
      "> a quoted line\n"
      "```swift\n"
      "let answer = 42\n"
      "```\n"
      "![guide](velmora-guide://notes-and-formats/en)\n"
      "The end.";

TEST_F(MarkdownGalleryTest, EveryConstructInLightAndDark)
{
    for (const VLAppearance appearance : { VLAppearance::light, VLAppearance::dark }) {
        const auto document = Markdown::parse(QString::fromUtf8(kEveryConstruct), presentation(appearance));
        document->setDocumentMargin(24);
        document->setTextWidth(640);
        // The height depends on the text width, so it is read after setTextWidth, and rounded up
        // so that a fraction of a pixel is not cut from the last line.
        const QSize size(640, int(std::ceil(document->size().height())));
        // Twice the pixels with a pixel ratio of 2: painting still uses 640 units across, over
        // 1280 pixels.
        QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        const QColor surface = VLColor::vlLongSessionPanelSurface().resolve(appearance);
        image.fill(surface);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        document->drawContents(&painter);
        painter.end();
        const QString name = appearance == VLAppearance::dark ? QStringLiteral("every-construct-dark.png")
                                                              : QStringLiteral("every-construct-light.png");
        const QString path = galleryFolder(QStringLiteral("markdown")) + u'/' + name;
        ASSERT_TRUE(image.save(path));
        // The heading's ink is on the page.
        bool inked = false;
        // pixelColor counts real pixels, so the scan starts at 48, the margin of 24 times the
        // ratio of 2. It stops at the first pixel that differs from the background.
        for (int x = 48; x < 400 && !inked; ++x) {
            for (int y = 48; y < 110 && !inked; ++y)
                inked = image.pixelColor(x, y) != surface;
        }
        EXPECT_TRUE(inked) << qPrintable(path);
        EXPECT_GT(size.height(), 500);
    }
}

} // namespace
} // namespace velmora::test
