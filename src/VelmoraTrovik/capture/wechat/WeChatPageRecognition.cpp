#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/capture/wechat/WeChatPageParser.h"

#include <algorithm>
#include <cmath>

// The text of the title bar and of the message pane, and the colour facts of
// every message line.
namespace velmora::WeChatPageParser {

namespace {

constexpr double kUnknownCanvasLuma = 243;

// The part of the image inside the rectangle; absent when they do not meet.
std::optional<QImage> crop(const QImage& image, const QRect& rect)
{
    const QRect inside = rect.intersected(image.rect());
    if (inside.isEmpty())
        return std::nullopt;
    return image.copy(inside);
}

} // namespace

std::optional<QString> recognizeHeaderTitle(
    const QImage& image, const std::optional<QRect>& headerRect, const TextRecognition& recognize)
{
    if (!headerRect)
        return std::nullopt;
    const std::optional<QImage> header = crop(image, *headerRect);
    if (!header)
        return std::nullopt;
    // A title bar that cannot be read has no title; the page itself can
    // still be read.
    const Result<QList<RecognizedTextLine>> lines = recognize(*header);
    if (!lines)
        return std::nullopt;

    struct Candidate {
        double left;
        QString text;
    };
    QList<Candidate> kept;
    for (const RecognizedTextLine& line : *lines) {
        QString text = TextTrimming::trimmedWhitespacesAndNewlines(line.text);
        const double left = line.box.x() / header->width();
        if (!text.isEmpty() && left < 0.65)
            kept.append({ left, std::move(text) });
    }
    std::stable_sort(
        kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) { return a.left < b.left; });
    if (kept.isEmpty())
        return std::nullopt;
    return kept.front().text;
}

Result<QList<PositionedObservation>> recognizeMessagePage(
    const QImage& image, const QRect& messagesRect, const TextRecognition& recognize)
{
    const std::optional<QImage> pane = crop(image, messagesRect);
    if (!pane)
        return QList<PositionedObservation>();
    Result<QList<RecognizedTextLine>> lines = recognize(*pane);
    if (!lines)
        return std::unexpected(std::move(lines.error()));

    const std::optional<QByteArray> pixels = extractRGBAPixels(*pane);
    const int w = pane->width();
    const int h = pane->height();
    const double canvasLuma = estimateCanvasLuma(pixels, w, h);

    QList<PositionedObservation> observations;
    for (const RecognizedTextLine& line : *lines) {
        QString text = TextTrimming::trimmedWhitespacesAndNewlines(line.text);
        if (text.isEmpty())
            continue;
        const QRectF rect(line.box.x() / w, line.box.y() / h, line.box.width() / w, line.box.height() / h);
        // Wholly in the outer 8 % at either side.
        if (rect.x() + rect.width() <= 0.08 || rect.x() >= 0.92)
            continue;
        const BubbleColors colors = inspectBubbleColors(pixels, w, h, rect, canvasLuma);
        observations.append({ rect, std::move(text), colors.hasSelfGreenTint, colors.hasBubbleBackground });
    }
    return observations;
}

double estimateCanvasLuma(const std::optional<QByteArray>& pixels, int width, int height)
{
    if (!pixels || width <= 20 || height <= 20)
        return kUnknownCanvasLuma;
    const auto* bytes = reinterpret_cast<const uchar*>(pixels->constData());
    const int x = width / 2;
    const int step = height >= 240 ? height / 30 : 8;
    QList<double> greys;
    for (int y = 10; y < height - 10; y += step) {
        const uchar* p = bytes + (static_cast<qsizetype>(y) * width + x) * 4;
        const int r = p[0], g = p[1], b = p[2];
        if (std::abs(r - g) < 8 && std::abs(g - b) < 8)
            greys.append(luma(r, g, b));
    }
    if (greys.isEmpty())
        return kUnknownCanvasLuma;
    std::sort(greys.begin(), greys.end());
    return greys[greys.size() / 2];
}

BubbleColors inspectBubbleColors(
    const std::optional<QByteArray>& pixels, int width, int height, const QRectF& normRect, double canvasLuma)
{
    const BubbleColors unknown { false, true };
    if (!pixels || width <= 10 || height <= 10)
        return unknown;
    // Truncation towards zero, as the box's corners are measured.
    const int x0 = std::max(static_cast<int>(normRect.left() * width) - 6, 0);
    const int x1 = std::min(static_cast<int>((normRect.x() + normRect.width()) * width) + 6, width - 1);
    const int y0 = std::max(static_cast<int>(normRect.top() * height) - 4, 0);
    const int y1 = std::min(static_cast<int>((normRect.y() + normRect.height()) * height) + 4, height - 1);
    if (x1 <= x0 || y1 <= y0)
        return unknown;
    const int rowStep = y1 - y0 >= 12 ? (y1 - y0) / 6 : 2;
    const int columnStep = x1 - x0 >= 28 ? (x1 - x0) / 14 : 2;

    const auto* bytes = reinterpret_cast<const uchar*>(pixels->constData());
    int counted = 0;
    int green = 0;
    int offCanvas = 0;
    for (int y = y0; y <= y1; y += rowStep) {
        for (int x = x0; x <= x1; x += columnStep) {
            const uchar* p = bytes + (static_cast<qsizetype>(y) * width + x) * 4;
            const int r = p[0], g = p[1], b = p[2];
            ++counted;
            if (g >= 75 && g - r >= 16 && g - b >= 16)
                ++green;
            if (std::abs(luma(r, g, b) - canvasLuma) >= 7.5 || g - r >= 14)
                ++offCanvas;
        }
    }
    if (counted == 0)
        return unknown;
    const double greenShare = static_cast<double>(green) / counted;
    if (greenShare >= 0.18)
        return { true, true };
    const double offCanvasShare = static_cast<double>(offCanvas) / counted;
    return { false, offCanvasShare >= 0.22 };
}

} // namespace velmora::WeChatPageParser
