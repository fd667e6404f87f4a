/*
 * Sorts the rectangles by top, then left, and sweeps once, growing the current block or closing it
 * and starting another. Only vertical distance decides; rectangles far apart sideways still join.
 */
#include "VelmoraTrovik/designkit/LongSessionLocateBlockMerger.h"

#include <algorithm>

namespace velmora::LongSessionLocateBlockMerger {

namespace {

// The bounding box of both; QRectF::united would drop a side of zero size.
QRectF bounding(const QRectF& a, const QRectF& b)
{
    const qreal left = std::min(a.left(), b.left());
    const qreal top = std::min(a.top(), b.top());
    const qreal right = std::max(a.right(), b.right());
    const qreal bottom = std::max(a.bottom(), b.bottom());
    return QRectF(left, top, right - left, bottom - top);
}

} // namespace

QList<QRectF> mergedRects(QList<QRectF> rects)
{
    if (rects.isEmpty())
        return {};
    qreal tallest = 0;
    for (const QRectF& rect : rects)
        tallest = std::max(tallest, rect.height());
    // With a tallest height of 10 the gap is 16: under a block ending at 10, a top of 26 joins and
    // 27 starts a new block.
    const qreal gap = 1.6 * tallest;
    // The sweep compares each rectangle with the latest block alone, which works only because tops
    // ascend.
    std::stable_sort(rects.begin(), rects.end(), [](const QRectF& a, const QRectF& b) {
        if (a.top() != b.top())
            return a.top() < b.top();
        return a.left() < b.left();
    });
    QList<QRectF> blocks;
    QRectF block = rects.first();
    for (qsizetype i = 1; i < rects.size(); ++i) {
        const QRectF& next = rects.at(i);
        if (next.top() <= block.bottom() + gap) {
            block = bounding(block, next);
        } else {
            blocks.append(block);
            block = next;
        }
    }
    // The last block is still open when the loop ends.
    blocks.append(block);
    return blocks;
}

} // namespace velmora::LongSessionLocateBlockMerger
