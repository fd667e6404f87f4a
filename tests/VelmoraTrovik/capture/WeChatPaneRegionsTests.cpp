#include "VelmoraTrovik/capture/wechat/WeChatPageParser.h"

#include "support/WeChatCapturePrinters.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

namespace velmora::WeChatPageParser {

namespace {

constexpr int kCanvas = 245;

// A window image of one grey with drawn features on top.
QImage window(int width, int height, const std::function<void(QPainter&)>& draw = {})
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(kCanvas, kCanvas, kCanvas));
    if (draw) {
        QPainter painter(&image);
        draw(painter);
    }
    return image;
}

void column(QPainter& p, int x, int grey, int height)
{
    p.fillRect(QRect(x, 0, 1, height), QColor(grey, grey, grey));
}

void row(QPainter& p, int y, int grey, int width)
{
    p.fillRect(QRect(0, y, width, 1), QColor(grey, grey, grey));
}

ChatPaneRegions regions(int sidebar, int headerBottom, int top, int paneBottom, int width, int height)
{
    const QRect pane(sidebar, top, width - sidebar, paneBottom - top);
    return { QRect(sidebar, 0, width - sidebar, headerBottom), pane,
        QPointF((pane.x() + pane.width() / 2.0) / width, (pane.y() + pane.height() / 2.0) / height) };
}

TEST(WeChatPaneRegions, ImagesTooSmallOrEmptyGiveTheWholeImageAsThePaneWithoutAHeader)
{
    struct Case {
        QImage image;
        QRect pane;
    };
    const Case cases[] = {
        { window(239, 800), QRect(0, 0, 239, 800) },
        { window(800, 239), QRect(0, 0, 800, 239) },
        { window(1, 1), QRect(0, 0, 1, 1) },
        { QImage(), QRect(0, 0, 1, 1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image.width() << "x" << c.image.height());
        const ChatPaneRegions found = detectChatPaneRegions(c.image);
        EXPECT_EQ(found, (ChatPaneRegions { std::nullopt, c.pane, QPointF(0.65, 0.5) }));
    }
}

TEST(WeChatPaneRegions, AUniformWindowGetsTheFixedProportions)
{
    // 1000 × 800: header 60 (H/5 = 160, 0.075 H = 60), pane from 64 to 788.
    EXPECT_EQ(detectChatPaneRegions(window(1000, 800)),
        (ChatPaneRegions { QRect(0, 0, 1000, 60), QRect(0, 64, 1000, 724), QPointF(0.5, 426.0 / 800) }));
    // A low window keeps a header of at least 48 pixels.
    EXPECT_EQ(detectChatPaneRegions(window(1000, 400)).headerRect, QRect(0, 0, 1000, 48));
}

// The contact list's edge on a 1000 × 800 window: columns 200 to 460 are
// scored, rows 128 to 671 sampled. A one-pixel line scores alike in its own
// column and two pixels to each side.
TEST(WeChatPaneRegions, TheContactListEdgeIsTheRightmostBestColumnPlusFour)
{
    struct Case {
        const char* name;
        std::function<void(QPainter&)> draw;
        int sidebar;
    };
    const Case cases[] = {
        { "a darker list up to column 328: columns 327 to 330 score alike",
            [](QPainter& p) { p.fillRect(QRect(0, 0, 329, 800), QColor(225, 225, 225)); }, 334 },
        { "a line at 330 scores at 328, 330 and 332", [](QPainter& p) { column(p, 330, 225, 800); }, 336 },
        { "a stronger line left of a weaker one wins",
            [](QPainter& p) {
                column(p, 250, 220, 800);
                column(p, 380, 235, 800);
            },
            256 },
        { "equal lines: the right one wins",
            [](QPainter& p) {
                column(p, 250, 225, 800);
                column(p, 380, 225, 800);
            },
            386 },
        { "a line at 198 is scored only at the first column, 200",
            [](QPainter& p) { column(p, 198, 225, 800); }, 204 },
        { "a line at 462 is scored only at the last column, 460",
            [](QPainter& p) { column(p, 462, 225, 800); }, 464 },
        { "a line outside the band", [](QPainter& p) { column(p, 470, 225, 800); }, 0 },
        { "a step of 5 is too faint", [](QPainter& p) { column(p, 330, 240, 800); }, 0 },
        { "a step of 90 is no edge", [](QPainter& p) { column(p, 330, 155, 800); }, 0 },
        { "a line over half the sampled rows is too short",
            [](QPainter& p) { p.fillRect(QRect(330, 128, 1, 272), QColor(225, 225, 225)); }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChatPaneRegions found = detectChatPaneRegions(window(1000, 800, c.draw));
        EXPECT_EQ(found, regions(c.sidebar, 60, 64, 788, 1000, 800));
    }
}

TEST(WeChatPaneRegions, AWindowBelow900PixelsHasNoContactListSearch)
{
    const auto edge = [](QPainter& p) { p.fillRect(QRect(0, 0, 329, 800), QColor(225, 225, 225)); };
    EXPECT_EQ(detectChatPaneRegions(window(899, 800, edge)).messagesRect.x(), 0);
    EXPECT_EQ(detectChatPaneRegions(window(899, 800, edge)).headerRect->x(), 0);
    EXPECT_EQ(detectChatPaneRegions(window(900, 800, edge)).messagesRect.x(), 334);
}

// On an 800-pixel-high window the header separator is looked for in rows 36
// to 112 and the input area's in rows 496 to 720; a one-pixel line scores in
// its own row and two rows above and below.
TEST(WeChatPaneRegions, SeparatorsAreTheTopmostBestRowsOfTheirBands)
{
    struct Case {
        const char* name;
        std::function<void(QPainter&)> draw;
        int headerBottom;
        int paneBottom;
    };
    const Case cases[] = {
        { "a darker title bar down to row 69: rows 68 to 71 score alike",
            [](QPainter& p) { p.fillRect(QRect(0, 0, 1000, 70), QColor(235, 235, 235)); }, 68, 788 },
        { "a line at 34 is scored only at the first row, 36", [](QPainter& p) { row(p, 34, 235, 1000); }, 36,
            788 },
        { "a line at 114 is scored only at the last row, 112", [](QPainter& p) { row(p, 114, 235, 1000); },
            112, 788 },
        { "equal header lines: the upper one wins",
            [](QPainter& p) {
                row(p, 50, 235, 1000);
                row(p, 90, 235, 1000);
            },
            48, 788 },
        { "a line at 494 is scored only at the first row, 496", [](QPainter& p) { row(p, 494, 235, 1000); },
            60, 492 },
        { "a line at 722 is scored only at the last row, 720", [](QPainter& p) { row(p, 722, 235, 1000); },
            60, 716 },
        { "equal input lines: the upper one wins",
            [](QPainter& p) {
                row(p, 600, 235, 1000);
                row(p, 650, 235, 1000);
            },
            60, 594 },
        { "a separator across only half the width is no line",
            [](QPainter& p) { p.fillRect(QRect(0, 600, 500, 1), QColor(235, 235, 235)); }, 60, 788 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChatPaneRegions found = detectChatPaneRegions(window(1000, 800, c.draw));
        EXPECT_EQ(found, regions(0, c.headerBottom, c.headerBottom + 4, c.paneBottom, 1000, 800));
    }
}

TEST(WeChatPaneRegions, AChatWindowIsCutRightOfTheContactListBetweenItsSeparators)
{
    const QImage image = window(1200, 900, [](QPainter& p) {
        p.fillRect(QRect(0, 0, 361, 900), QColor(230, 230, 230));
        p.fillRect(QRect(361, 0, 839, 70), QColor(238, 238, 238));
        p.fillRect(QRect(361, 700, 839, 200), QColor(255, 255, 255));
    });
    // Edge columns 359 to 362 (best 362), title bar rows 68 to 71 (best 68),
    // input area rows 698 to 701 (best 698).
    EXPECT_EQ(detectChatPaneRegions(image),
        (ChatPaneRegions { QRect(366, 0, 834, 68), QRect(366, 72, 834, 622),
            QPointF((366 + 834 / 2.0) / 1200, (72 + 622 / 2.0) / 900) }));
}

TEST(WeChatPaneRegions, ThePixelBufferIsRedGreenBlueAlphaRowsFromTheTop)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::black);
    image.setPixelColor(2, 1, QColor(10, 20, 30));
    image.setPixelColor(0, 0, QColor(200, 100, 50));
    const std::optional<QByteArray> pixels = extractRGBAPixels(image);
    ASSERT_TRUE(pixels);
    ASSERT_EQ(pixels->size(), 3 * 2 * 4);
    const auto byte = [&](int i) { return static_cast<uchar>(pixels->at(i)); };
    EXPECT_EQ((QList<int> { byte(0), byte(1), byte(2), byte(3) }), (QList<int> { 200, 100, 50, 255 }));
    const int last = (1 * 3 + 2) * 4;
    EXPECT_EQ((QList<int> { byte(last), byte(last + 1), byte(last + 2), byte(last + 3) }),
        (QList<int> { 10, 20, 30, 255 }));
    EXPECT_FALSE(extractRGBAPixels(QImage()));
}

} // namespace

} // namespace velmora::WeChatPageParser
