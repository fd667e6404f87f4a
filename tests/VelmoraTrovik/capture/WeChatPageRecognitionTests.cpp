#include "VelmoraTrovik/capture/wechat/WeChatPageParser.h"

#include "support/WeChatCapturePrinters.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace velmora::WeChatPageParser {

namespace {

// A recogniser that answers with fixed lines (or a failure) and keeps the
// images it was given.
struct ScriptedRecognizer {
    explicit ScriptedRecognizer(
        QList<RecognizedTextLine> lines = {}, std::optional<Error> failure = std::nullopt)
        : lines(std::move(lines)), failure(std::move(failure))
    {
    }

    QList<RecognizedTextLine> lines;
    std::optional<Error> failure;
    QList<QImage> seen;

    TextRecognition operation()
    {
        return [this](const QImage& image) -> Result<QList<RecognizedTextLine>> {
            seen.append(image);
            if (failure)
                return std::unexpected(*failure);
            return lines;
        };
    }
};

const Error kEngineFailure(
    QStringLiteral("Velmora.TestRecognizer"), 7, LocalizedText::same(QStringLiteral("no")));

QImage filled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

std::optional<QByteArray> pixelsOf(const QImage& image)
{
    return extractRGBAPixels(image);
}

TEST(WeChatHeaderTitle, TheLeftmostTextStartingInTheLeftPartOfTheTitleBarIsTheTitle)
{
    struct Case {
        const char* name;
        QList<RecognizedTextLine> lines;
        std::optional<QString> title;
    };
    // A title bar 1000 pixels wide.
    const Case cases[] = {
        { "texts at 10 %, 40 % and 70 %",
            { { QRectF(700, 10, 100, 20), QStringLiteral("right") },
                { QRectF(400, 10, 100, 20), QStringLiteral("middle") },
                { QRectF(100, 10, 100, 20), QStringLiteral("产品讨论群(12)") } },
            QStringLiteral("产品讨论群(12)") },
        { "only text at 65 %", { { QRectF(650, 10, 100, 20), QStringLiteral("…") } }, std::nullopt },
        { "equal left edges keep the recogniser's order",
            { { QRectF(100, 10, 100, 20), QStringLiteral("first") },
                { QRectF(100, 30, 100, 20), QStringLiteral("second") } },
            QStringLiteral("first") },
        { "blank lines are passed over and texts trimmed",
            { { QRectF(50, 10, 100, 20), QStringLiteral(" \n") },
                { QRectF(120, 10, 100, 20), QStringLiteral(" 张三\n") } },
            QStringLiteral("张三") },
        { "no lines", {}, std::nullopt },
    };
    const QImage image = filled(1300, 800, QColor(245, 245, 245));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRecognizer recognizer(c.lines);
        EXPECT_EQ(recognizeHeaderTitle(image, QRect(300, 0, 1000, 60), recognizer.operation()), c.title);
        ASSERT_EQ(recognizer.seen.size(), 1);
        EXPECT_EQ(recognizer.seen.front().size(), QSize(1000, 60));
    }
}

TEST(WeChatHeaderTitle, NoTitleBarAFailureOrATitleBarOutsideTheImageGiveNoTitle)
{
    const QImage image = filled(1000, 800, QColor(245, 245, 245));
    ScriptedRecognizer recognizer({ { QRectF(10, 10, 100, 20), QStringLiteral("张三") } });
    EXPECT_EQ(recognizeHeaderTitle(image, std::nullopt, recognizer.operation()), std::nullopt);
    EXPECT_EQ(recognizeHeaderTitle(image, QRect(1000, 0, 200, 60), recognizer.operation()), std::nullopt);
    EXPECT_TRUE(recognizer.seen.isEmpty());
    recognizer.failure = kEngineFailure;
    EXPECT_EQ(recognizeHeaderTitle(image, QRect(0, 0, 1000, 60), recognizer.operation()), std::nullopt);
}

// A window whose contact list (dark) lies left of a message pane at x 300:
// the pane holds a green bubble, a white bubble and bare canvas.
QImage chatWindow()
{
    QImage image = filled(1300, 800, QColor(40, 40, 40));
    QPainter p(&image);
    p.fillRect(QRect(300, 100, 1000, 600), QColor(245, 245, 245));
    p.fillRect(QRect(300 + 600, 100 + 100, 300, 50), QColor(149, 236, 105));
    p.fillRect(QRect(300 + 100, 100 + 300, 300, 50), QColor(255, 255, 255));
    return image;
}

TEST(WeChatMessagePage, LinesAreMeasuredOnThePaneAsFractionsWithTheirColours)
{
    ScriptedRecognizer recognizer({
        { QRectF(610, 110, 280, 30), QStringLiteral(" 好的，明天见\n") },
        { QRectF(110, 310, 280, 30), QStringLiteral("See you") },
        { QRectF(400, 500, 200, 20), QStringLiteral("12:30") },
        { QRectF(400, 550, 200, 20), QStringLiteral("  ") },
    });
    const Result<QList<PositionedObservation>> page
        = recognizeMessagePage(chatWindow(), QRect(300, 100, 1000, 600), recognizer.operation());
    ASSERT_TRUE(page);
    ASSERT_EQ(recognizer.seen.size(), 1);
    EXPECT_EQ(recognizer.seen.front().size(), QSize(1000, 600));
    EXPECT_EQ(recognizer.seen.front().pixelColor(650, 120), QColor(149, 236, 105));
    const QList<PositionedObservation> expected {
        { QRectF(0.61, 110.0 / 600, 0.28, 30.0 / 600), QStringLiteral("好的，明天见"), true, true },
        { QRectF(0.11, 310.0 / 600, 0.28, 30.0 / 600), QStringLiteral("See you"), false, true },
        { QRectF(0.4, 500.0 / 600, 0.2, 20.0 / 600), QStringLiteral("12:30"), false, false },
    };
    EXPECT_EQ(*page, expected);
}

TEST(WeChatMessagePage, LinesAtThePaneSidesAreDropped)
{
    struct Case {
        QRectF box;
        bool kept;
    };
    // A pane 1000 pixels wide.
    const Case cases[] = {
        { QRectF(0, 10, 80, 20), false },
        { QRectF(1, 10, 80, 20), true },
        { QRectF(920, 10, 60, 20), false },
        { QRectF(919, 10, 60, 20), true },
    };
    const QImage image = filled(1000, 400, QColor(245, 245, 245));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.box.x() << " to " << c.box.x() + c.box.width());
        ScriptedRecognizer recognizer({ { c.box, QStringLiteral("x") } });
        const Result<QList<PositionedObservation>> page
            = recognizeMessagePage(image, QRect(0, 0, 1000, 400), recognizer.operation());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->size(), c.kept ? 1 : 0);
    }
}

TEST(WeChatMessagePage, AFailedRecognitionIsTheRecognizersErrorAndAPaneOutsideTheImageHasNoLines)
{
    const QImage image = filled(1000, 400, QColor(245, 245, 245));
    ScriptedRecognizer recognizer({}, kEngineFailure);
    const Result<QList<PositionedObservation>> failed
        = recognizeMessagePage(image, QRect(0, 0, 1000, 400), recognizer.operation());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), kEngineFailure);

    recognizer.seen.clear();
    const Result<QList<PositionedObservation>> outside
        = recognizeMessagePage(image, QRect(0, 500, 1000, 400), recognizer.operation());
    ASSERT_TRUE(outside);
    EXPECT_TRUE(outside->isEmpty());
    EXPECT_TRUE(recognizer.seen.isEmpty());
}

TEST(WeChatMessagePage, ATinyPaneMarksEveryLineAsABubbleWithoutGreen)
{
    // 8 pixels high: too small to sample, whatever the pixels show.
    const QImage image = filled(1000, 8, QColor(149, 236, 105));
    ScriptedRecognizer recognizer({ { QRectF(300, 1, 400, 6), QStringLiteral("ok") } });
    const Result<QList<PositionedObservation>> page
        = recognizeMessagePage(image, QRect(0, 0, 1000, 8), recognizer.operation());
    ASSERT_TRUE(page);
    ASSERT_EQ(page->size(), 1);
    EXPECT_FALSE(page->front().hasSelfGreenTint);
    EXPECT_TRUE(page->front().hasBubbleBackground);
}

TEST(WeChatCanvasLuma, TheUpperMedianOfTheGreySamplesDownTheMiddleColumn)
{
    // 30 × 50: the middle column x 15 is sampled at rows 10, 18, 26 and 34.
    struct Case {
        const char* name;
        QList<QColor> samples;
        double luma;
    };
    const QColor red(200, 30, 30);
    const Case cases[] = {
        { "all white", { Qt::white, Qt::white, Qt::white, Qt::white }, 255 },
        { "no grey sample", { red, red, QColor(248, 240, 240), QColor(240, 240, 232) }, 243 },
        { "240, 241, 242 and 250",
            { QColor(250, 250, 250), QColor(240, 240, 240), QColor(242, 242, 242), QColor(241, 241, 241) },
            luma(242, 242, 242) },
        { "nearly grey samples count, others not", { QColor(247, 240, 240), red, QColor(230, 236, 230), red },
            luma(247, 240, 240) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image = filled(30, 50, red);
        const int rows[] = { 10, 18, 26, 34 };
        for (int i = 0; i < 4; ++i)
            image.setPixelColor(15, rows[i], c.samples[i]);
        EXPECT_DOUBLE_EQ(estimateCanvasLuma(pixelsOf(image), 30, 50), c.luma);
    }
    EXPECT_EQ(estimateCanvasLuma(std::nullopt, 300, 300), 243);
    EXPECT_EQ(estimateCanvasLuma(pixelsOf(filled(20, 300, Qt::white)), 20, 300), 243);
    EXPECT_EQ(estimateCanvasLuma(pixelsOf(filled(300, 20, Qt::white)), 300, 20), 243);
}

// On a 200 × 200 image the box (0.13, 0, 0.13, 0.02) widens to columns 20 to
// 58 and rows 0 to 8, visited every second pixel: 20 × 5 = 100 samples.
constexpr int kSampleColumns = 20;
QImage samplesImage(const QList<std::pair<int, QColor>>& runs, QColor background)
{
    QImage image = filled(200, 200, background);
    int sample = 0;
    for (const auto& [count, colour] : runs) {
        for (int i = 0; i < count; ++i, ++sample)
            image.setPixelColor(20 + 2 * (sample % kSampleColumns), 2 * (sample / kSampleColumns), colour);
    }
    return image;
}

TEST(WeChatBubbleColors, GreenAndOffCanvasSharesDecideTheColourFacts)
{
    const QColor green(0, 200, 0);
    const QColor canvas(237, 237, 237);
    const QColor white(255, 255, 255);
    // Brightness of the canvas but 14 more green than red.
    const QColor tinted(230, 244, 236);
    struct Case {
        const char* name;
        QList<std::pair<int, QColor>> runs;
        QColor rest;
        BubbleColors colors;
    };
    const Case cases[] = {
        { "all green", {}, green, { true, true } },
        { "all white over a canvas of 237", {}, white, { false, true } },
        { "all canvas", {}, canvas, { false, false } },
        { "a green excess of 14 is off the canvas", {}, tinted, { false, true } },
        { "exactly 18 % green", { { 18, green } }, canvas, { true, true } },
        { "17 % green and 5 % white: 22 % off the canvas", { { 17, green }, { 5, white } }, canvas,
            { false, true } },
        { "17 % green and 4 % white: 21 % off the canvas", { { 17, green }, { 4, white } }, canvas,
            { false, false } },
    };
    const QRectF box(0.13, 0, 0.13, 0.02);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = samplesImage(c.runs, c.rest);
        EXPECT_EQ(inspectBubbleColors(pixelsOf(image), 200, 200, box, 237), c.colors);
    }
}

TEST(WeChatBubbleColors, WithoutPixelsOrRoomToSampleALineIsABubbleWithoutGreen)
{
    const QImage green = filled(200, 200, QColor(0, 200, 0));
    const BubbleColors unknown { false, true };
    const QRectF box(0.13, 0, 0.13, 0.02);
    EXPECT_EQ(inspectBubbleColors(std::nullopt, 200, 200, box, 237), unknown);
    EXPECT_EQ(inspectBubbleColors(pixelsOf(filled(200, 10, QColor(0, 200, 0))), 200, 10, box, 237), unknown);
    EXPECT_EQ(inspectBubbleColors(pixelsOf(filled(10, 200, QColor(0, 200, 0))), 10, 200, box, 237), unknown);
    EXPECT_EQ(inspectBubbleColors(pixelsOf(green), 200, 200, QRectF(1.2, 0.5, 0.1, 0.02), 237), unknown);
    EXPECT_EQ(inspectBubbleColors(pixelsOf(green), 200, 200, box, 237), (BubbleColors { true, true }));
}

} // namespace

} // namespace velmora::WeChatPageParser
