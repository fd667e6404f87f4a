/*
 * Enters, lays out, frames and leaves the view around a single topic. A topic change goes through
 * handleLocalFocusTopicTransition, which syncs the positions first and then fits the camera to
 * them. The sync gets its targets from computeLocalFocusPositions and either applies them or
 * starts a transition towards them. While the bounds are too small to fit, pendingLocalFocusFit
 * records that a fit is still due.
 */
#include "VelmoraTrovik/museum/canvas/MuseumCanvasState.h"

#include "VelmoraTrovik/museum/text/MuseumTextForms.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// The local focus view: one keyword at the origin with its neighbours on an
// ellipse around it, grouped by folder, framed by a camera of its own.
namespace velmora {

// The sync reads localFocusTopicID and not `to`, so that member must already hold the new topic
// when this is called.
void MuseumCanvasState::handleLocalFocusTopicTransition(
    const std::optional<QString>& from, const std::optional<QString>& to)
{
    stopMotion();
    if (!to) {
        syncLocalFocusPositionsIfNeeded(false, true);
        if (!savedGlobalCameraBeforeLocalFocus)
            return;
        const MuseumCamera saved = *savedGlobalCameraBeforeLocalFocus;
        savedGlobalCameraBeforeLocalFocus.reset();
        pendingLocalFocusFit = false;
        const MuseumCamera target { std::clamp(saved.scale, 0.12, 3.5), saved.offset };
        // An animated return commits when it lands, like every animation of
        // the global view; a jump commits nothing.
        if (animationAllowed()) {
            cameraFrom = camera();
            cameraTo = target;
            cameraStart = now();
            startAnimationTimer();
        } else {
            cameraFrom.reset();
            cameraTo.reset();
            state.scale = target.scale;
            state.offset = target.offset;
            redraw();
        }
        return;
    }
    if (to->isEmpty() || !presentedPath.isEmpty()) {
        syncLocalFocusPositionsIfNeeded(false, true);
        return;
    }
    // Saved only on entry from the global view. Going from topic A to B and then out returns to
    // the camera from before A.
    if (!from && !savedGlobalCameraBeforeLocalFocus)
        savedGlobalCameraBeforeLocalFocus = camera();
    if (!from || *from != *to) {
        localFocusPositions.clear();
        localFocusLayoutSignature.reset();
    }
    if (bounds.width() > 10 && !graph.nodes.isEmpty()) {
        syncLocalFocusPositionsIfNeeded(true, true);
        // The positions were just synced, so they are not recomputed: a second sync without
        // animation would end the transition that has just begun.
        fitLocalFocus(from.has_value(), false);
        pendingLocalFocusFit = false;
    } else {
        pendingLocalFocusFit = true;
    }
}

void MuseumCanvasState::syncLocalFocusPositionsIfNeeded(bool animated, bool force)
{
    const bool applies = localFocusTopicID && presentedPath.isEmpty() && nodeMap.contains(*localFocusTopicID);
    if (!applies) {
        localFocusPositions.clear();
        localFocusTransitionFrom.clear();
        localFocusTransitionTo.clear();
        localFocusLayoutSignature.reset();
        return;
    }
    const QString topic = *localFocusTopicID;
    const QString signature = currentLocalFocusSignature(topic);
    // Unforced calls leave a drag or running motion alone and do nothing while size and nodes are
    // unchanged.
    if (!force) {
        if (pressed || motion)
            return;
        if (signature == localFocusLayoutSignature && !localFocusPositions.empty())
            return;
    }
    const MuseumPositions targets = computeLocalFocusPositions(topic);
    localFocusLayoutSignature = signature;
    if (animated && animationAllowed() && bounds.width() > 10) {
        MuseumPositions starts;
        for (const auto& [id, target] : targets) {
            const auto shown = localFocusPositions.find(id);
            if (shown != localFocusPositions.end())
                starts[id] = shown->second;
            else if (id == topic)
                starts[id] = {};
            else
                starts[id] = { target.x * 0.35, target.y * 0.35 };
        }
        localFocusPositions = starts;
        localFocusTransitionFrom = std::move(starts);
        localFocusTransitionTo = targets;
        localFocusTransitionStart = now();
        startAnimationTimer();
        return;
    }
    localFocusPositions = targets;
    localFocusTransitionFrom.clear();
    localFocusTransitionTo.clear();
}

// The ids are sorted, so a mere reordering of graph.nodes does not cause a new layout. Titles and
// folders are not included, although they affect the order on the ring; after such a change only a
// forced sync lays out again.
QString MuseumCanvasState::currentLocalFocusSignature(const QString& topic) const
{
    const long long w = bounds.width() > 40 ? std::llround(bounds.width()) : 520;
    const long long h = bounds.height() > 40 ? std::llround(bounds.height()) : 780;
    QStringList ids;
    for (const MuseumGraphNode& node : graph.nodes)
        ids.append(node.id);
    std::sort(
        ids.begin(), ids.end(), [](const QString& a, const QString& b) { return CodePointOrder {}(a, b); });
    return topic + QLatin1Char('|') + QString::number(w) + QLatin1Char('x') + QString::number(h)
        + QLatin1Char('|') + ids.join(QLatin1Char(','));
}

MuseumPositions MuseumCanvasState::computeLocalFocusPositions(const QString& topic)
{
    MuseumPositions result;
    result[topic] = {};
    // Stays empty with fewer than three neighbours, which is how fitLocalFocus tells that there is
    // no ring.
    localFocusAngles.clear();
    QList<MuseumGraphNode> others;
    for (const MuseumGraphNode& node : graph.nodes)
        if (node.id != topic)
            others.append(node);
    // Sorting by folder first puts a folder's nodes side by side on the ring; the id settles equal
    // titles, so the layout does not depend on the graph's order.
    std::stable_sort(others.begin(), others.end(), [](const MuseumGraphNode& a, const MuseumGraphNode& b) {
        const CodePointOrder less;
        if (a.projectFolder != b.projectFolder)
            return less(a.projectFolder, b.projectFolder);
        if (a.isLowPriorityUnorganized != b.isLowPriorityUnorganized)
            return !a.isLowPriorityUnorganized;
        if (a.title != b.title)
            return less(a.title, b.title);
        return less(a.id, b.id);
    });
    const qsizetype n = others.size();
    const double b = bounds.width() > 40 ? bounds.width() * 0.25 : 130;
    // For a view of 800 by 1000, rx is 200 and ry is min(252, 220) = 220.
    const double rx = std::clamp(b, 82.0, 260.0);
    const double h = bounds.height() > 40 ? bounds.height() : 780;
    const double ry = std::clamp(std::min(rx * 1.26, h * 0.22), 112.0, 270.0);
    if (n == 1) {
        result[others[0].id] = { 0, -0.85 * ry };
    } else if (n == 2) {
        result[others[0].id] = { -0.68 * rx, -0.76 * ry };
        result[others[1].id] = { 0.68 * rx, 0.76 * ry };
    } else if (n >= 3) {
        QStringList keys;
        MuseumStringSet distinct;
        for (const MuseumGraphNode& node : others) {
            keys.append(MuseumIndex::folded(node.projectFolder));
            distinct.insert(keys.last());
        }
        const bool gaps = distinct.size() >= 2;
        std::vector<double> slots(size_t(n), 0.0);
        // A change of folder adds 1.6 slots. Folders A, A, B give slots 0, 1 and 3.6 and a total
        // of 6.2, so the gap from the last node round to the first is 2.6, the same as between A
        // and B.
        for (qsizetype i = 1; i < n; ++i)
            slots[size_t(i)] = slots[size_t(i - 1)] + 1 + (gaps && keys[i] != keys[i - 1] ? 1.6 : 0.0);
        const double total = slots[size_t(n - 1)] + 1 + (gaps ? 1.6 : 0.0);
        double start = -std::numbers::pi / 2;
        // Turns the ring by half a step: four nodes of one folder then sit on the diagonals
        // instead of straight above, below and beside the topic.
        if (distinct.size() == 1 && n % 4 == 0)
            start += std::numbers::pi / double(n);
        for (qsizetype i = 0; i < n; ++i) {
            const double a = start + slots[size_t(i)] * 2 * std::numbers::pi / total;
            result[others[i].id] = { rx * std::cos(a), ry * std::sin(a) };
            localFocusAngles[others[i].id] = a;
        }
        localFocusSlotWidth = 2 * std::numbers::pi / total;
    }
    localFocusRx = rx;
    localFocusRy = ry;
    return result;
}

void MuseumCanvasState::fitLocalFocus(bool animated, bool recomputePositions)
{
    const double width = bounds.width();
    const double height = bounds.height();
    if (width <= 10 || height <= 10) {
        pendingLocalFocusFit = true;
        return;
    }
    if (recomputePositions)
        syncLocalFocusPositionsIfNeeded(animated, true);
    std::vector<MuseumPoint> points;
    for (const MuseumGraphNode& node : graph.nodes) {
        // A node in transition counts with its target, so the camera frames where the nodes will
        // land.
        const auto target = localFocusTransitionTo.find(node.id);
        if (target != localFocusTransitionTo.end()) {
            points.push_back(target->second);
            continue;
        }
        if (const auto p = activePosition(node.id))
            points.push_back(*p);
    }
    if (points.empty())
        return;
    const bool ring = !localFocusAngles.empty();
    if (ring) {
        for (MuseumPoint& p : points)
            p = { p.x * 1.24, p.y * 1.24 };
    }
    double minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (const MuseumPoint& p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const double mx = std::min(width * 0.12, ring ? 40.0 : 96.0);
    const double my = std::min(height * 0.16, 110.0);
    // The lower limits on the spans prevent a division by zero when there is one point, or all
    // points share a row or column.
    const double sx = std::max(width - 2 * mx, 90.0) / std::max(maxX - minX, 160.0);
    const double sy = std::max(height - 2 * my, 90.0) / std::max(maxY - minY, 170.0);
    // In a view of 800 by 1000, a ring reaching 200 sideways and 220 up and down spans 496 by
    // 545.6 after the 1.24. That gives 720 / 496 = 1.45 and 780 / 545.6 = 1.43, clamped to 1.26,
    // and the offset then lifts the centre by 75.
    const double scale = std::clamp(std::min(sx, sy), 0.42, 1.26);
    const MuseumCamera target { scale,
        { -(minX + maxX) / 2 * scale, -(minY + maxY) / 2 * scale - std::min(height * 0.075, 110.0) } };
    // The local camera is never reported.
    if (easeCamera(target, animated))
        return;
}

} // namespace velmora
