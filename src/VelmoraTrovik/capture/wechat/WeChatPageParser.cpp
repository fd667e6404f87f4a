#include "VelmoraTrovik/capture/wechat/WeChatPageParser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The regions of a window image and the pixel buffer every colour test reads.
namespace velmora::WeChatPageParser {

namespace {

// Reads the luma of single pixels of one RGBA buffer.
class LumaReader {
public:
    LumaReader(const QByteArray& pixels, int width)
        : m_bytes(reinterpret_cast<const uchar*>(pixels.constData())), m_width(width)
    {
    }

    double at(int x, int y) const
    {
        const uchar* p = m_bytes + (static_cast<qsizetype>(y) * m_width + x) * 4;
        return luma(p[0], p[1], p[2]);
    }

    // The largest luma step among three samples two pixels apart across the
    // direction of the line looked for.
    double horizontalStrength(int x, int y) const { return strength(at(x - 2, y), at(x, y), at(x + 2, y)); }
    double verticalStrength(int x, int y) const { return strength(at(x, y - 2), at(x, y), at(x, y + 2)); }

private:
    static double strength(double before, double centre, double after)
    {
        return std::max({ std::abs(before - after), std::abs(centre - before), std::abs(centre - after) });
    }

    const uchar* m_bytes;
    int m_width;
};

// How a line is told from texture: the strengths that count as hits, the
// most one hit adds, and the share of hits a line needs at all.
struct LineRule {
    double low;
    double high;
    double cap;
    double ratioFloor;
};

constexpr LineRule kSidebarEdgeRule { 6, 80, 28, 0.62 };
constexpr LineRule kSeparatorRule { 5.5, 85, 26, 0.65 };

// Adds up the samples of one candidate line.
class LineScore {
public:
    explicit LineScore(const LineRule& rule) : m_rule(rule) { }
    explicit LineScore(const LineRule&& rule) = delete;

    void add(double strength)
    {
        ++m_samples;
        if (strength >= m_rule.low && strength <= m_rule.high) {
            ++m_hits;
            m_sum += std::min(strength, m_rule.cap);
        }
    }

    double score() const
    {
        if (m_samples == 0)
            return 0;
        const double ratio = static_cast<double>(m_hits) / m_samples;
        return ratio >= m_rule.ratioFloor ? (m_sum / m_samples) * ratio : 0;
    }

private:
    const LineRule& m_rule;
    int m_samples = 0;
    int m_hits = 0;
    double m_sum = 0;
};

double verticalLineScore(const LumaReader& luma, int x, int yStart, int yEnd)
{
    LineScore score(kSidebarEdgeRule);
    for (int y = yStart; y < yEnd; y += 4)
        score.add(luma.horizontalStrength(x, y));
    return score.score();
}

double horizontalLineScore(const LumaReader& luma, int y, int xFrom, int xTo)
{
    LineScore score(kSeparatorRule);
    for (int x = xFrom; x < xTo; x += 6)
        score.add(luma.verticalStrength(x, y));
    return score.score();
}

struct BestLine {
    int position = 0;
    double score = 0;
};

// The rows first to last, both included; a row replaces the best only with
// a strictly greater score, so the topmost of equal rows wins.
BestLine bestSeparatorRow(const LumaReader& luma, int first, int last, int xFrom, int xTo)
{
    BestLine best;
    for (int y = first; y <= last; ++y) {
        const double score = horizontalLineScore(luma, y, xFrom, xTo);
        if (score > best.score)
            best = { y, score };
    }
    return best;
}

int floorOf(double value)
{
    return static_cast<int>(value);
}

} // namespace

ChatPaneRegions fallbackRegions(int width, int height)
{
    return { std::nullopt, QRect(0, 0, width, height), QPointF(0.65, 0.5) };
}

std::optional<QByteArray> extractRGBAPixels(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    const QImage converted = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (converted.isNull())
        return std::nullopt;
    const int width = converted.width();
    const int height = converted.height();
    const qsizetype rowBytes = static_cast<qsizetype>(width) * 4;
    QByteArray pixels(rowBytes * height, Qt::Uninitialized);
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels.data() + rowBytes * y, converted.constScanLine(y), rowBytes);
    return pixels;
}

ChatPaneRegions detectChatPaneRegions(const QImage& image)
{
    const int W = image.width();
    const int H = image.height();
    if (W < 240 || H < 240)
        return fallbackRegions(std::max(W, 1), std::max(H, 1));
    const std::optional<QByteArray> pixels = extractRGBAPixels(image);
    if (!pixels)
        return fallbackRegions(W, H);
    const LumaReader luma(*pixels, W);

    // The contact list's right edge: scanned from the right, so the rightmost
    // of equal columns wins.
    int S = 0;
    if (W >= 900) {
        const int xStart = floorOf(0.2 * W);
        const int xEnd = std::min(W - 120, floorOf(0.46 * W));
        const int yStart = floorOf(0.16 * H);
        const int yEnd = floorOf(0.84 * H);
        BestLine best;
        for (int x = xEnd; x >= xStart; --x) {
            const double score = verticalLineScore(luma, x, yStart, yEnd);
            if (score > best.score)
                best = { x, score };
        }
        S = best.score >= 6.5 ? best.position + 4 : 0;
    }

    const int xFrom = std::min(S + 24, W - 20);
    const int xTo = std::max(W - 24, xFrom + 1);

    const int a = floorOf(0.045 * H);
    const int headerFirst = a < 36 ? 36 : std::min(a, H / 4);
    const int headerLast = std::min(H / 3, std::max(headerFirst + 10, floorOf(0.14 * H)));
    const BestLine header = bestSeparatorRow(luma, headerFirst, headerLast, xFrom, xTo);
    const int B = header.score >= 5 ? header.position : std::min(H / 5, std::max(floorOf(0.075 * H), 48));

    const BestLine input = bestSeparatorRow(luma, floorOf(0.62 * H), floorOf(0.9 * H), xFrom, xTo);
    const int P = input.score >= 5.5 ? input.position - 4 : H - 12;

    ChatPaneRegions regions;
    regions.headerRect = QRect(S, 0, std::max(W - S, 60), B);
    const int top = std::min(H - 40, B + 4);
    regions.messagesRect = QRect(S, top, std::max(W - S, 80), std::max(P - top, 40));
    const QRect& pane = regions.messagesRect;
    regions.messageCenterNormalizedInWindow
        = QPointF((pane.x() + pane.width() / 2.0) / W, (pane.y() + pane.height() / 2.0) / H);
    return regions;
}

} // namespace velmora::WeChatPageParser
