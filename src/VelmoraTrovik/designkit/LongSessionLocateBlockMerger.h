#pragma once

#include <QList>
#include <QRectF>

namespace velmora {

// Joins the line rectangles of located text into blocks, so that the wrapped
// lines of one passage are outlined as one shape. Pure; any thread.
namespace LongSessionLocateBlockMerger {

// Rectangles whose top lies within 1.6 tallest line heights below the block
// above join that block; the blocks come top to bottom.
QList<QRectF> mergedRects(QList<QRectF> rects);

} // namespace LongSessionLocateBlockMerger

} // namespace velmora
