/*
 * Turns pointer, wheel and key input into changes of the canvas state. Hover, node positions and
 * the camera are written here directly, while a new selection is only announced through
 * callbacks.onSelect. hitNode and hitEdge tell what lies under a point in view coordinates, and
 * the pointer methods build on them. A press runs through mouseDown, mouseDragged and mouseUp,
 * with pressed, nodeStart, downPoint and didDrag carrying it from one call to the next.
 */
#include "VelmoraTrovik/museum/canvas/MuseumCanvasState.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

// Hit tests, hover, pressing, dragging, zooming, panning and keyboard
// selection on the canvas.
namespace velmora {

namespace {

// The projection of p is clamped to the segment, so past an end the distance is to that end: a
// (0,0), b (10,0) and p (13,4) give t = 1.3, clamped to 1, and distance 5. A segment of no length
// uses t = 0 and measures to a.
double distanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF d = b - a;
    const double len2 = d.x() * d.x() + d.y() * d.y();
    double t = len2 > 0 ? ((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return QLineF(p, a + d * t).length();
}

} // namespace

std::optional<QString> MuseumCanvasState::hitNode(QPointF point) const
{
    if (!graph.nodes.isEmpty()) {
        const MuseumGraphNode* best = &graph.nodes.first();
        std::optional<double> bestDistance;
        if (const auto p = activePosition(best->id))
            bestDistance = QLineF(viewPoint(*p), point).length();
        for (qsizetype i = 1; i < graph.nodes.size(); ++i) {
            const MuseumGraphNode& node = graph.nodes[i];
            const auto p = activePosition(node.id);
            if (!p)
                continue;
            // A positioned node takes over from a first node that has none.
            const double d = QLineF(viewPoint(*p), point).length();
            if (!bestDistance || d < *bestDistance) {
                best = &node;
                bestDistance = d;
            }
        }
        // Small nodes keep a reach of 13 view units: radius 6 gives max(11, 13) = 13, radius 10
        // gives 15. Labels are tried only when the nearest node is out of reach.
        if (bestDistance && *bestDistance < std::max(radius(*best) + 5, 13.0))
            return best->id;
    }
    // endFrame fills this list in queue order, so walking it backwards lets the later label win
    // where two overlap.
    for (qsizetype i = labelHitOrder.size() - 1; i >= 0; --i) {
        const auto rect = renderedLabels.find(labelHitOrder[i]);
        if (rect != renderedLabels.end() && rect->second.contains(point))
            return labelHitOrder[i];
    }
    return std::nullopt;
}

std::optional<MuseumGraphEdge> MuseumCanvasState::hitEdge(QPointF point) const
{
    std::optional<MuseumGraphEdge> best;
    double bestDistance = 6;
    for (const MuseumGraphEdge& edge : graph.edges) {
        const auto pa = activePosition(edge.keyword);
        const auto pb = activePosition(edge.record);
        if (!pa || !pb)
            continue;
        const QPointF a = viewPoint(*pa);
        const QPointF b = viewPoint(*pb);
        // Cheap rejection before sampling. The margin leaves room for a curve bending out of its
        // ends' box, and gives a level or upright edge, whose box is flat, an area to hit.
        const QRectF span = QRectF(a, b).normalized().adjusted(-60, -60, 60, 60);
        if (!span.contains(point))
            continue;
        const auto c = edgeControl(edge.id(), a, b);
        QPointF previous = a;
        double d = std::numeric_limits<double>::infinity();
        // The curve is measured as 20 short segments; the distance to sample points alone would
        // miss a long edge between two samples.
        for (int i = 1; i <= 20; ++i) {
            const double t = i / 20.0;
            const QPointF sample
                = c ? (1 - t) * (1 - t) * a + 2 * t * (1 - t) * *c + t * t * b : a + (b - a) * t;
            d = std::min(d, distanceToSegment(point, previous, sample));
            previous = sample;
        }
        if (d < bestDistance) {
            bestDistance = d;
            best = edge;
        }
    }
    return best;
}

bool MuseumCanvasState::hoverAt(QPointF point)
{
    const std::optional<QString> n = hitNode(point);
    std::optional<MuseumGraphEdge> e;
    bool runUpdate = false;
    if (n == hover) {
        runUpdate = hoverEdge.has_value();
    } else if (!n) {
        e = hitEdge(point);
        if (hover)
            runUpdate = true;
        else
            runUpdate = !((!e && !hoverEdge) || (e && e->id() == hoverEdge));
    } else {
        runUpdate = true;
    }
    if (!runUpdate)
        return false;
    hover = n;
    toolTip.clear();
    const auto keywordNode = e ? nodeMap.find(e->keyword) : nodeMap.end();
    const auto recordNode = e ? nodeMap.find(e->record) : nodeMap.end();
    if (e) {
        hoverEdge = e->id();
        if (keywordNode != nodeMap.end() && recordNode != nodeMap.end())
            toolTip = keywordNode->second.title + QStringLiteral(" ↔ ") + recordNode->second.title;
    } else {
        hoverEdge.reset();
    }
    if (toolTip.isEmpty() && hover) {
        const auto node = nodeMap.find(*hover);
        if (node != nodeMap.end())
            toolTip = node->second.title;
    }
    rebuildDrawingOrder();
    setHoverFocus();
    redraw();
    return true;
}

void MuseumCanvasState::mouseExited()
{
    hover.reset();
    hoverEdge.reset();
    toolTip.clear();
    setHoverFocus();
    rebuildDrawingOrder();
    redraw();
}

void MuseumCanvasState::clearHoverUnderOverlay()
{
    if (!hover)
        return;
    hover.reset();
    toolTip.clear();
    rebuildDrawingOrder();
    redraw();
}

// Derives the focus from hover and hoverEdge, so both must be set before the call. The result is
// empty while a local focus or a path is shown.
void MuseumCanvasState::setHoverFocus()
{
    MuseumGraphFocus next;
    MuseumStringSet secondary;
    if (!localFocusTopicID && presentedPath.isEmpty()) {
        if (hover) {
            next = MuseumGraphFocus(graph, hover, {});
        } else if (hoverEdge && edgeByID.contains(*hoverEdge)) {
            const MuseumGraphEdge& edge = edgeByID.at(*hoverEdge);
            next = MuseumGraphFocus(graph, std::nullopt, { edge.keyword, edge.record });
            const auto keyword = nodeMap.find(edge.keyword);
            next.keywordColorSlot
                = keyword != nodeMap.end() ? std::optional<int>(keyword->second.colorSlot) : std::nullopt;
            for (const MuseumGraphEdge& other : graph.edges) {
                const QString id = other.id();
                if (id != *hoverEdge && (other.keyword == edge.keyword || other.record == edge.record))
                    secondary.insert(id);
            }
        }
    }
    // Without this return, a pointer moving over the same node or edge would restart the fade.
    if (next == hoverFocus && secondary == hoverSecondary)
        return;
    const bool fade = focus.nodes.empty() && animationAllowed();
    if (fade) {
        // From a still canvas without an edge's neighbours lit, the old
        // focus alone gives every opacity the fade starts from, so none is
        // kept (a fade from no focus otherwise stores every edge's).
        if (selectionFrom || !hoverSecondary.empty() || next == hoverFocus) {
            captureFadeStart();
        } else {
            ++sceneSerial;
            selectionNodeWeights.clear();
            selectionEdgeWeights.clear();
        }
    }
    // Taken by value before hoverFocus is replaced, because the fade needs the old focus as its
    // start.
    const MuseumGraphFocus oldDisplay = displayFocus();
    hoverFocus = std::move(next);
    hoverSecondary = std::move(secondary);
    highlighted = displayFocus().nodes;
    if (fade) {
        selectionFrom = oldDisplay;
        selectionStart = now();
        startAnimationTimer();
    }
}

void MuseumCanvasState::mouseDown(QPointF point)
{
    downPoint = point;
    lastPoint = point;
    pressed = hitNode(point);
    nodeStart = pressed ? activePosition(*pressed) : std::nullopt;
    didDrag = false;
    cancelTransitions();
    inheritedVelocities.clear();
    // The velocities must be copied before stopMotion ends the simulation. ids and velocities
    // match by index.
    if (motion) {
        for (qsizetype i = 0; i < motion->ids.size(); ++i)
            inheritedVelocities[motion->ids[i]] = motion->velocities[size_t(i)];
    }
    stopMotion();
}

// Writes to the positions of the view being shown: path first, then local focus, then global. Only
// a drag in the global view pins the node.
void MuseumCanvasState::writeDragPosition(const QString& id, const MuseumPoint& p)
{
    if (!presentedPath.isEmpty()) {
        pathPositions[id] = p;
    } else if (!localFocusPositions.empty()) {
        localFocusPositions[id] = p;
    } else {
        state.positions[id] = p;
        state.pinned.insert(id);
    }
}

void MuseumCanvasState::mouseDragged(QPointF point)
{
    if (!didDrag) {
        // Up to 3 units from the press still count as a click, so a slightly shaky click moves
        // nothing.
        if (QLineF(point, downPoint).length() <= 3)
            return;
        didDrag = true;
        if (pressed) {
            beginMotion(pressed);
            if (pressed != selected && callbacks.onSelect)
                callbacks.onSelect(pressed);
        }
    }
    noteInteraction();
    if (pressed && nodeStart) {
        // Measured from the press, so the node also catches up on the threshold distance. Dividing
        // by the scale gives graph units: 30 view units at scale 2 move the node by 15.
        const QPointF delta = (point - downPoint) / state.scale;
        const MuseumPoint p { nodeStart->x + delta.x(), nodeStart->y + delta.y() };
        writeDragPosition(*pressed, p);
        if (motion && motion->indexes.contains(*pressed))
            motion->move(*pressed, p);
        motionLastDrag = now();
    } else {
        // The offset is in view units and needs no division. A pressed node that has no position
        // also ends up here and pans the canvas.
        const QPointF delta = point - lastPoint;
        state.offset.x += delta.x();
        state.offset.y += delta.y();
    }
    lastPoint = point;
    redraw();
}

void MuseumCanvasState::mouseUp(QPointF point, int clickCount)
{
    if (didDrag) {
        if (!localFocusTopicID || !presentedPath.isEmpty()) {
            commit();
        } else {
            // A drag in the local focus is not kept: the forced sync takes the nodes from where
            // they were dropped back to their computed places.
            stopMotion();
            pressed.reset();
            syncLocalFocusPositionsIfNeeded(true, true);
            redraw();
        }
        pressed.reset();
        nodeStart.reset();
        return;
    }
    if (pressed) {
        const QString id = *pressed;
        if (callbacks.onSelect)
            callbacks.onSelect(id);
        if (clickCount == 2 && callbacks.onExpand)
            callbacks.onExpand(id);
    } else if (const auto edge = hitEdge(point)) {
        if (callbacks.onEdge)
            callbacks.onEdge(*edge);
    } else if (callbacks.onSelect) {
        callbacks.onSelect(std::nullopt);
    }
    pressed.reset();
    nodeStart.reset();
}

MuseumCamera MuseumCanvasState::zoomTarget(double factor, QPointF v) const
{
    const double s = state.scale;
    const MuseumPoint o = state.offset;
    const double mx = bounds.width() / 2;
    const double my = bounds.height() / 2;
    const double s2 = std::clamp(factor * s, 0.12, 3.5);
    return { s2, { v.x() + (o.x + mx - v.x()) * s2 / s - mx, v.y() + (o.y + my - v.y()) * s2 / s - my } };
}

void MuseumCanvasState::zoom(double factor, QPointF v, bool animated)
{
    // Unanimated zooms are not committed here; magnify and scrollZoom queue the save themselves.
    if (easeCamera(zoomTarget(factor, v), animated))
        return;
    if (animated)
        commit();
}

void MuseumCanvasState::magnify(double magnification, QPointF at)
{
    noteInteraction();
    zoom(1 + magnification, at, false);
    queueCameraSave();
}

void MuseumCanvasState::scrollZoom(double delta, QPointF at)
{
    noteInteraction();
    cameraFrom.reset();
    cameraTo.reset();
    // Exponential, so opposite steps cancel out: a delta of 10 gives about 1.28 and -10 its
    // inverse, unless a scale limit cuts one of them short.
    zoom(std::exp(delta * 0.025), at, false);
    queueCameraSave();
}

void MuseumCanvasState::scrollPan(QPointF delta)
{
    noteInteraction();
    cameraFrom.reset();
    cameraTo.reset();
    state.offset.x += delta.x();
    state.offset.y += delta.y();
    redraw();
    queueCameraSave();
}

void MuseumCanvasState::panByKey(double dx, double dy)
{
    cameraFrom.reset();
    cameraTo.reset();
    state.offset.x += dx;
    state.offset.y += dy;
    redraw();
    commit();
}

// Returns whether a selection existed, even when the callback for it is not set.
bool MuseumCanvasState::activateSelection(bool expand)
{
    if (!selected)
        return false;
    const QString id = *selected;
    if (expand) {
        if (callbacks.onExpand)
            callbacks.onExpand(id);
    } else if (callbacks.onSelect) {
        callbacks.onSelect(id);
    }
    return true;
}

void MuseumCanvasState::selectNext(bool backwards)
{
    const qsizetype count = graph.nodes.size();
    if (count == 0)
        return;
    qsizetype i = -1;
    for (qsizetype k = 0; k < count; ++k)
        if (graph.nodes[k].id == selected)
            i = k;
    // Adding count keeps the left side of % from going negative: backwards from node 0 of 5 gives
    // (0 - 1 + 5) % 5 = 4. Forwards, the last node wraps to 0, which is also the start when
    // nothing is selected.
    const qsizetype j = ((backwards ? i - 1 : i + 1) + count) % count;
    const QString id = graph.nodes[j].id;
    if (callbacks.onSelect)
        callbacks.onSelect(id);
    perform(MuseumCanvasCommand::Focus { id });
}

void MuseumCanvasState::clearSelection()
{
    if (callbacks.onSelect)
        callbacks.onSelect(std::nullopt);
}

// Selects the node it finds, so the menu and the selection agree; a spot without a node leaves the
// selection alone.
std::optional<QString> MuseumCanvasState::menuNode(QPointF point)
{
    const auto n = hitNode(point);
    if (n && callbacks.onSelect)
        callbacks.onSelect(n);
    return n;
}

void MuseumCanvasState::togglePin(const QString& id)
{
    // erase returns 0 when the node was not pinned, and only then is it inserted.
    if (!state.pinned.erase(id))
        state.pinned.insert(id);
    redraw();
    commit();
}

void MuseumCanvasState::pressAccessibleNode(const QString& id)
{
    if (callbacks.onSelect)
        callbacks.onSelect(id);
    perform(MuseumCanvasCommand::Focus { id });
}

} // namespace velmora
