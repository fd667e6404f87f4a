/*
 * Chooses, shapes and places the labels of one frame. beginFrame resets the frame's lists and
 * budget, decide is then called for one node after another and queues at most one label for it,
 * and endFrame hands the placed rectangles to the state for hit testing. The order of the decide
 * calls matters, since a label takes its space in m_occupied and later ones have to yield or move.
 * Shaped lines and the places of priority labels are cached across frames.
 */
#include "VelmoraTrovik/museum/canvas/MuseumCanvasLabels.h"

#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/museum/canvas/MuseumCanvasColors.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"
#include "VelmoraTrovik/museum/text/MuseumViewpointEditorial.h"

#include <QFontMetricsF>
#include <QLineF>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// The margin comes on top of the padding decide adds to taken rectangles, so a free place is at
// least 7 units to the side of an earlier label or 5 above or below it.
bool isFree(const QRectF& r, const std::vector<QRectF>& occupied)
{
    const QRectF grown = r.adjusted(-3, -2, 3, 2);
    return std::none_of(
        occupied.begin(), occupied.end(), [&](const QRectF& o) { return o.intersects(grown); });
}

} // namespace

MuseumLabelLine MuseumCanvasLabels::labelLine(const QString& text, const QFont& font, double maxWidth)
{
    // The key holds what tells the label fonts apart: family, size and weight. Fonts differing
    // only in another attribute, such as italics, would share a line, so such an attribute would
    // have to join the key.
    const QString key = font.family() + QLatin1Char('|') + QString::number(font.pointSizeF())
        + QLatin1Char('|') + QString::number(font.weight()) + QLatin1Char('|') + QString::number(maxWidth)
        + QLatin1Char('|') + text;
    const auto found = m_lineCache.find(key);
    if (found != m_lineCache.end())
        return found->second;
    if (m_lineCache.size() >= kLineCacheLimit)
        m_lineCache.clear();
    const QFontMetricsF metrics(font);
    MuseumLabelLine line;
    line.text = text;
    line.width = metrics.horizontalAdvance(text);
    line.ascent = metrics.ascent();
    if (line.width > maxWidth) {
        // Titles are plain text: the cut keeps every character as written.
        const QString cut = metrics.elidedText(text, Qt::ElideRight, maxWidth);
        if (!cut.isEmpty()) {
            line.text = cut;
            line.width = metrics.horizontalAdvance(cut);
        }
    }
    QTextLayout layout(line.text, font);
    layout.beginLayout();
    const QTextLine shaped = layout.createLine();
    layout.endLayout();
    if (shaped.isValid()) {
        line.glyphs = layout.glyphRuns();
        line.glyphBaseline = shaped.ascent();
    }
    // The caller gets a copy, as a later call may empty the cache.
    m_lineCache.emplace(key, line);
    return line;
}

QRectF MuseumCanvasLabels::focusedLabelRect(
    const QRectF& rect, QPointF anchor, const std::vector<QRectF>& occupied, bool dense, const QRectF& bounds)
{
    const QRectF area = bounds.adjusted(12, 48, -12, -48);
    auto clamp = [&](QRectF r) {
        // When the label is larger than the area, the inner max falls back to the left or top
        // edge, so its start stays in view.
        const double x
            = std::min(std::max(r.left(), area.left()), std::max(area.left(), area.right() - r.width()));
        const double y
            = std::min(std::max(r.top(), area.top()), std::max(area.top(), area.bottom() - r.height()));
        r.moveTo(x, y);
        return r;
    };
    QRectF best = clamp(rect);
    // A dense focus skips the rings and goes straight to the cells, even if the label's own place
    // is free.
    if (!dense) {
        double bestScore = std::numeric_limits<double>::infinity();
        for (int i = 0; i < 3; ++i) {
            // Step 0 is the label's own place. A 100 by 19 label then tries 27 units down and up,
            // and 112 sideways; step 2 goes 54 down and up but still 112 sideways. The first free
            // candidate wins, so below is preferred to above.
            const double dx = std::floor((i + 2) / 3.0) * (rect.width() + 12);
            const double dy = i * (rect.height() + 8);
            const QPointF offsets[] = { { 0, dy }, { 0, -dy }, { dx, dy }, { -dx, dy }, { dx, -dy },
                { -dx, -dy }, { dx, 0 }, { -dx, 0 } };
            for (const QPointF& o : offsets) {
                const QRectF candidate = clamp(rect.translated(o));
                if (isFree(candidate, occupied))
                    return candidate;
                double overlap = 0;
                for (const QRectF& taken : occupied) {
                    const QRectF both = taken.intersected(candidate);
                    if (!both.isEmpty())
                        overlap += both.width() * both.height();
                }
                // Overlap outweighs distance: one square unit costs as much as 1000 units of
                // distance, which mainly decides between candidates that overlap equally. The
                // isFree margin is not counted here.
                const double score = 1000 * overlap + QLineF(candidate.center(), anchor).length();
                if (score < bestScore) {
                    bestScore = score;
                    best = candidate;
                }
            }
        }
    }
    // The columns are centred on the area: a width of 1000 gives 4, at -318, -106, 106 and 318
    // from the middle. At least one row and one column remain however small the area is.
    const int columns = std::max(1, int(area.width() / 212));
    const int rows = std::max(1, int(area.height() / (rect.height() + 8)));
    std::vector<QRectF> cells;
    cells.reserve(size_t(columns) * size_t(rows));
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < columns; ++k)
            cells.emplace_back(area.center().x() + (k - (columns - 1) / 2.0) * 212 - rect.width() / 2,
                area.top() + r * (rect.height() + 8), rect.width(), rect.height());
    std::stable_sort(cells.begin(), cells.end(), [&](const QRectF& a, const QRectF& b) {
        return QLineF(a.center(), anchor).length() < QLineF(b.center(), anchor).length();
    });
    // With no free cell either, the label goes to the best ring place, or to its own clamped place
    // when dense, and may overlap others.
    for (const QRectF& cell : cells)
        if (isFree(cell, occupied))
            return cell;
    return best;
}

void MuseumCanvasLabels::useFonts(AppLanguage language)
{
    if (m_fontLanguage == language)
        return;
    m_fonts = { VLFont::system(13, VLFontWeight::semibold, language),
        VLFont::system(12, VLFontWeight::medium, language),
        VLFont::system(11.5, VLFontWeight::medium, language),
        VLFont::system(11, VLFontWeight::regular, language) };
    m_fontLanguage = language;
}

// Cached by node id alone, so a changed title shows only once the old entry has been removed.
const QString& MuseumCanvasLabels::recordText(MuseumCanvasState& state, const MuseumGraphNode& node)
{
    auto cached = state.compactTitleCache.find(node.id);
    if (cached == state.compactTitleCache.end())
        cached = state.compactTitleCache.emplace(node.id, MuseumViewpointEditorial::compactCanvasTitle(node.title))
                     .first;
    return cached->second;
}

std::vector<MuseumLabelLine> MuseumCanvasLabels::prepareFocusLines(MuseumCanvasState& state, AppLanguage language)
{
    useFonts(language);
    std::vector<MuseumLabelLine> lines;
    lines.reserve(size_t(state.graph.nodes.size()));
    for (const MuseumGraphNode& node : state.graph.nodes) {
        // Fonts and widths must match those decide uses for priority labels, or the prepared lines
        // are never found in the cache. Records in a small local focus use another width there and
        // are not covered.
        if (node.kind == MuseumGraphNode::Kind::keyword)
            lines.push_back(labelLine(node.title, m_fonts[0], 150));
        else
            lines.push_back(labelLine(recordText(state, node), m_fonts[2], 200));
    }
    return lines;
}

void MuseumCanvasLabels::beginFrame(MuseumCanvasState& state, const QRectF& bounds, AppLanguage language)
{
    m_bounds = bounds;
    m_language = language;
    useFonts(language);
    // The budget grows with the view and the zoom: 1600 by 1000 at scale 1 gives 80, and at scale
    // 3, clamped to 1.5, 120. It limits only labels without priority.
    const double area = bounds.width() * bounds.height() / 20000 * std::clamp(state.state.scale, 0.7, 1.5);
    m_budget = std::isfinite(area) ? std::max(16, int(std::min(area, 1e6))) : 16;
    m_count = 0;
    m_occupied.clear();
    m_queue.clear();
    const MuseumGraphFocus& focus = state.displayFocus();
    // Places remembered for priority labels hold only for the same bounds, focus and generation;
    // otherwise they are searched afresh.
    if (bounds != m_cacheBounds || focus.nodes != m_cacheFocus
        || state.focusedLabelGeneration != m_cacheGeneration) {
        m_focusedCache.clear();
        m_cacheBounds = bounds;
        m_cacheFocus = focus.nodes;
        m_cacheGeneration = state.focusedLabelGeneration;
    }
    m_focusTint.reset();
    if (focus.keywordColorSlot)
        m_focusTint
            = MuseumCanvasColors::blended(MuseumCanvasColors::tint(*focus.keywordColorSlot, state.dark),
                MuseumCanvasColors::lineBase(state.dark), 0.5);
}

// Priority labels skip the budget and are moved when their place is taken; the rest stay under
// their node or are dropped. In the local focus, records get a label only if emphasised, on a
// path, or in a graph of fewer than 14 nodes.
void MuseumCanvasLabels::decide(MuseumCanvasState& state, const MuseumGraphNode& node, QPointF s, double r,
    double alpha, bool emphasised, bool inFocus)
{
    const bool keyword = node.kind == MuseumGraphNode::Kind::keyword;
    const bool local = state.localFocusTopicID.has_value();
    const bool onPath = !state.presentedPath.isEmpty();
    const bool small = local && !onPath && state.graph.nodes.size() < 14;
    const bool reading = state.readingRecordID.has_value();
    bool priority = false;
    if (!local) {
        if (!keyword && reading && !emphasised)
            return;
        priority = emphasised || inFocus;
    } else {
        if (!keyword && reading && !emphasised && !small)
            return;
        if (keyword || small || onPath)
            priority = emphasised || small;
        else if (emphasised)
            priority = true;
        else
            return;
    }
    const MuseumGraphFocus& focus = state.displayFocus();
    const double scale = state.state.scale;
    if (!priority) {
        if (m_count >= m_budget)
            return;
        bool keep;
        // While a fade from an earlier focus runs, keywords outside the new focus may keep their
        // labels, which then fade with alpha.
        if (keyword)
            keep = focus.nodes.empty() || inFocus || state.selectionFrom.has_value();
        else
            keep = (focus.nodes.empty() && scale > (node.isLowPriorityUnorganized ? 0.95 : 0.65))
                || (inFocus && scale > 0.5);
        if (!keep)
            return;
    }
    const double maxWidth = keyword ? 150
        : small                     ? std::clamp(std::round(m_bounds.width() * 0.43), 126.0, 210.0)
                                    : 200;
    const QFont& font = m_fonts[keyword ? (priority || node.degree > 8 ? 0 : 1) : (priority ? 2 : 3)];
    QString text;
    if (keyword) {
        text = node.title;
        if (node.id == state.localFocusTopicID)
            text += QStringLiteral("  ")
                + MuseumL10n::noteCount(node.degree, m_language);
    } else {
        text = recordText(state, node);
    }
    const MuseumLabelLine line = labelLine(text, font, maxWidth);
    const QColor base
        = (!keyword && inFocus && m_focusTint) ? *m_focusTint : MuseumCanvasColors::lineBase(state.dark);
    // Records outside the focus fade in with the zoom from the 0.65 threshold, so they do not pop
    // up: scale 0.825 gives 0.5, scale 1 gives 1.
    const double fade = (keyword || inFocus || priority) ? 1.0 : std::clamp((scale - 0.65) / 0.35, 0.0, 1.0);
    const QColor color = MuseumCanvasColors::withAlpha(base, (keyword ? 0.88 : 0.78) * alpha * fade);
    const double w = std::min(line.width + 12, maxWidth);
    QRectF rect(s.x() - w / 2, s.y() + r + 5, w, 19);
    if (!priority) {
        const bool overlaps = std::any_of(
            m_occupied.begin(), m_occupied.end(), [&](const QRectF& o) { return o.intersects(rect); });
        if (overlaps)
            return;
        ++m_count;
    } else {
        // A remembered place is reused only if the node has not moved, the size is the same and no
        // earlier label of this frame has taken it. This keeps labels from jumping between frames.
        const auto cached = m_focusedCache.find(node.id);
        if (cached != m_focusedCache.end() && cached->second.first == s
            && cached->second.second.size() == rect.size() && isFree(cached->second.second, m_occupied)) {
            rect = cached->second.second;
        } else {
            rect = focusedLabelRect(rect, s, m_occupied, focus.nodes.size() > 40, m_bounds);
            m_focusedCache[node.id] = { s, rect };
        }
    }
    m_occupied.push_back(rect.adjusted(-4, -3, 4, 3));
    m_queue.push_back({ node.id, line, rect, font, color, priority, s });
}

std::vector<QLineF> MuseumCanvasLabels::leaderLines() const
{
    std::vector<QLineF> lines;
    for (const MuseumCanvasLabel& label : m_queue) {
        if (!label.priority)
            continue;
        const QPointF p = label.anchor;
        // Clamping the anchor into the rectangle gives its nearest point. A label in its natural
        // place is r + 5 away, so it gets no line up to a radius of 17.
        const QPointF nearest(std::clamp(p.x(), label.rect.left(), label.rect.right()),
            std::clamp(p.y(), label.rect.top(), label.rect.bottom()));
        if (QLineF(p, nearest).length() > 22)
            lines.emplace_back(p, nearest);
    }
    return lines;
}

// Labels dropped by decide are absent here, so hitNode cannot find a node by a label that was not
// queued.
void MuseumCanvasLabels::endFrame(MuseumCanvasState& state) const
{
    state.renderedLabels.clear();
    state.labelHitOrder.clear();
    for (const MuseumCanvasLabel& label : m_queue) {
        state.renderedLabels[label.id] = label.rect;
        state.labelHitOrder.append(label.id);
    }
}

} // namespace velmora
