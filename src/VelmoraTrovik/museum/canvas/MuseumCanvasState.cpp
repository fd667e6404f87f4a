#include "VelmoraTrovik/museum/canvas/MuseumCanvasState.h"

#include "VelmoraTrovik/museum/graph/MuseumEdgeBends.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora {

namespace {

constexpr double kPositionDuration = 0.36;
constexpr double kLocalDuration = 0.32;
constexpr double kCameraDuration = 0.35;
constexpr double kSelectionDuration = 0.22;
constexpr double kEntranceDuration = 0.28;
constexpr double kMinScale = 0.12;
constexpr double kMaxScale = 3.5;

double clampScale(double s, double hi = kMaxScale)
{
    return std::clamp(s, kMinScale, hi);
}

MuseumPoint lerp(const MuseumPoint& a, const MuseumPoint& b, double k)
{
    return { a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k };
}

} // namespace

double museumSpringEasing(double u)
{
    return (1.0 - (1.0 + 6.0 * u) * std::exp(-6.0 * u)) / 0.9826487347633355;
}

double museumSmoothstep(double u)
{
    return u * u * (3.0 - 2.0 * u);
}

MuseumCamera museumCameraBetween(const MuseumCamera& from, const MuseumCamera& to, double m)
{
    const double a = std::log(from.scale);
    const double b = std::log(to.scale);
    return { std::exp(a + (b - a) * m), lerp(from.offset, to.offset, m) };
}

MuseumCanvasState::MuseumCanvasState(Clock& clock, Hooks hooks, QObject* parent)
    : QObject(parent), m_clock(clock), m_hooks(std::move(hooks))
{
}

MuseumCanvasState::~MuseumCanvasState()
{
    if (m_saveTimer)
        m_clock.cancel(*m_saveTimer);
    if (m_settleRedraw)
        m_clock.cancel(*m_settleRedraw);
}

void MuseumCanvasState::redraw()
{
    if (m_hooks.redraw)
        m_hooks.redraw();
}

bool MuseumCanvasState::animationAllowed() const
{
    return !reducedMotion && m_hooks.windowVisible && m_hooks.windowVisible();
}

void MuseumCanvasState::setAnimationClock(bool on)
{
    if (animationClock == on)
        return;
    animationClock = on;
    if (m_hooks.framesChanged)
        m_hooks.framesChanged();
}

void MuseumCanvasState::setMotionClock(bool on)
{
    if (motionClock == on)
        return;
    motionClock = on;
    if (m_hooks.framesChanged)
        m_hooks.framesChanged();
}

void MuseumCanvasState::setReducedMotion(bool on)
{
    const bool turningOn = on && !reducedMotion;
    reducedMotion = on;
    if (!turningOn)
        return;
    for (const auto& [id, p] : transitionTo)
        state.positions[id] = p;
    if (cameraTo) {
        state.scale = cameraTo->scale;
        state.offset = cameraTo->offset;
    }
    cancelTransitions();
    stopMotion();
    redraw();
}

void MuseumCanvasState::setReadingRecordID(const std::optional<QString>& id)
{
    if (id == readingRecordID)
        return;
    readingRecordID = id;
    ++focusedLabelGeneration;
    rebuildDrawingOrder();
    redraw();
}

void MuseumCanvasState::update(const MuseumGraph& newGraph, const MuseumWorkspace& workspace,
    const std::optional<QString>& newSelected, const QStringList& path, int revision,
    bool deferLocalFocusSync)
{
    // A host state that brings the same scene again (a command, a reading
    // record) leaves the kept drawings standing; the focus and camera it
    // changes are keyed on their own.
    bool sceneChanged = false;
    // Route.
    if (path != presentedPath) {
        sceneChanged = true;
        stopMotion();
        presentedPath = path;
        pathPositions.clear();
        const double n = double(path.size());
        for (qsizetype j = 0; j < path.size(); ++j)
            pathPositions.try_emplace(path[j], MuseumPoint { 230.0 * (double(j) - (n - 1) / 2.0), 0.0 });
    }
    // First load.
    if (!loaded && (!newGraph.nodes.isEmpty() || workspace.hasCamera)) {
        sceneChanged = true;
        state = workspace;
        state.scale = clampScale(workspace.scale, 3.0);
        loaded = true;
        shouldFit = !workspace.hasCamera;
    }
    // New positions only; shown ones move only through a graph change.
    for (const auto& [id, p] : workspace.positions)
        sceneChanged = state.positions.try_emplace(id, p).second || sceneChanged;
    // Graph change.
    if (newGraph != graph || revision != layoutRevision) {
        sceneChanged = true;
        stopMotion();
        layoutRevision = revision;
        state.pinned = workspace.pinned;
        MuseumStringSet oldIDs;
        for (const MuseumGraphNode& node : graph.nodes)
            oldIDs.insert(node.id);
        graph = newGraph;
        compactTitleCache.clear();
        entering.clear();
        if (!reducedMotion) {
            for (const MuseumGraphNode& node : graph.nodes)
                if (!oldIDs.contains(node.id))
                    entering.insert(node.id);
        }
        entranceStart = now();
        // A running fade's kept start values follow their ids.
        auto remapped
            = [](const MuseumWeights& weights, const QHash<QString, int>& oldIndex, const QStringList& ids) {
                  if (weights.empty())
                      return MuseumWeights {};
                  MuseumWeights next(size_t(ids.size()), std::numeric_limits<double>::quiet_NaN());
                  for (qsizetype i = 0; i < ids.size(); ++i) {
                      const int old = oldIndex.value(ids[i], -1);
                      if (old >= 0 && size_t(old) < weights.size())
                          next[size_t(i)] = weights[size_t(old)];
                  }
                  return next;
              };
        const QHash<QString, int> oldNodeIndex = std::move(nodeIndexByID);
        const QHash<QString, int> oldEdgeIndex = std::move(edgeIndexByID);
        nodeMap.clear();
        nodeIndexByID.clear();
        QStringList nodeIDs;
        for (const MuseumGraphNode& node : graph.nodes) {
            nodeMap.try_emplace(node.id, node);
            if (!nodeIndexByID.contains(node.id))
                nodeIndexByID.insert(node.id, int(nodeIDs.size()));
            nodeIDs.append(node.id);
        }
        edgeByID.clear();
        edgeIDs.clear();
        edgeIndexByID.clear();
        for (const MuseumGraphEdge& edge : graph.edges) {
            edgeIDs.append(edge.id());
            edgeByID.try_emplace(edgeIDs.back(), edge);
            if (!edgeIndexByID.contains(edgeIDs.back()))
                edgeIndexByID.insert(edgeIDs.back(), int(edgeIDs.size() - 1));
        }
        edgeFacts.clear();
        edgeFacts.reserve(size_t(graph.edges.size()));
        for (qsizetype i = 0; i < graph.edges.size(); ++i) {
            const MuseumGraphEdge& edge = graph.edges[i];
            const auto keyword = nodeMap.find(edge.keyword);
            edgeFacts.push_back({ nodeIndexByID.value(edge.keyword, -1), nodeIndexByID.value(edge.record, -1),
                keyword != nodeMap.end() ? keyword->second.colorSlot : 0,
                edgeByID.at(edgeIDs[i]).isCrossProjectBridge });
        }
        selectionNodeWeights = remapped(selectionNodeWeights, oldNodeIndex, nodeIDs);
        selectionEdgeWeights = remapped(selectionEdgeWeights, oldEdgeIndex, edgeIDs);
        QStringList keys;
        for (const MuseumProjectDomain& domain : graph.projectDomains)
            keys.append(domain.folderKey);
        std::sort(keys.begin(), keys.end(),
            [](const QString& a, const QString& b) { return CodePointOrder {}(a, b); });
        for (const QString& key : keys)
            folderHueIndex.try_emplace(key, int(folderHueIndex.size()));
        hoverFocus = {};
        hoverEdge.reset();
        hoverSecondary.clear();
        MuseumPositions targets;
        for (const auto& [id, p] : workspace.positions)
            if (nodeMap.contains(id))
                targets[id] = p;
        if (localFocusTopicID) {
            for (const auto& [id, p] : targets)
                state.positions[id] = p;
            transitionTo.clear();
        } else {
            animate(targets);
        }
        if (m_hooks.rebuildAccessibility)
            m_hooks.rebuildAccessibility();
    }
    if (sceneChanged)
        ++sceneSerial;
    // Selection.
    const MuseumGraphFocus newFocus(graph, newSelected, path);
    const bool focusChanged = newFocus != focus;
    const bool fade = focusChanged && animationAllowed();
    if (fade)
        captureFadeStart();
    const MuseumGraphFocus oldFocus = focus;
    selected = newSelected;
    focus = newFocus;
    if (fade) {
        selectionFrom = oldFocus;
        selectionStart = now();
        startAnimationTimer();
    }
    highlighted = displayFocus().nodes;
    pathEdges = path.isEmpty() ? MuseumStringSet {} : focus.edges;
    if (edgeControlOffsets.empty() || layoutRevision != lastOffsetRevision)
        recomputeEdgeOffsets();
    if (!deferLocalFocusSync)
        syncLocalFocusPositionsIfNeeded(false, false);
    rebuildDrawingOrder();
    if (shouldFit && bounds.width() > 10 && !graph.nodes.isEmpty()) {
        if (localFocusActive())
            fitLocalFocus(false, true);
        else
            fit(false);
        shouldFit = false;
    }
    redraw();
}

void MuseumCanvasState::captureFadeStart()
{
    ++sceneSerial;
    // What every node and edge shows at this instant, a running fade
    // included, so the next fade starts there.
    MuseumWeights nodes(size_t(graph.nodes.size()));
    const MuseumGraphFocus& current = displayFocus();
    const double t = selectionFrom ? (now() - selectionStart) / kSelectionDuration : 0;
    for (qsizetype i = 0; i < graph.nodes.size(); ++i) {
        const QString& id = graph.nodes[i].id;
        double o = targetOpacity(id, false, current);
        if (selectionFrom) {
            const double w = t < 0 ? 1.0 : std::pow(1.0 - std::min(t, 1.0), 3);
            const double stored = i < qsizetype(selectionNodeWeights.size())
                ? selectionNodeWeights[size_t(i)]
                : std::numeric_limits<double>::quiet_NaN();
            const double b = std::isnan(stored) ? targetOpacity(id, false, *selectionFrom) : stored;
            o = b + (1.0 - w) * (o - b);
        }
        nodes[size_t(i)] = o;
    }
    selectionEdgeWeights = edgeOpacities(selectionFrom ? fadeProgress() : 1.0);
    selectionNodeWeights = std::move(nodes);
}

void MuseumCanvasState::perform(const MuseumCanvasCommand::Action& action)
{
    using C = MuseumCanvasCommand;
    if (const auto* focusAction = std::get_if<C::Focus>(&action)) {
        const auto p = activePosition(focusAction->nodeID);
        if (!p)
            return;
        const double s = std::max(state.scale, 0.85);
        moveCamera({ clampScale(s), { -p->x * s, -p->y * s } });
    } else if (const auto* visible = std::get_if<C::EnsureVisible>(&action)) {
        const auto p = activePosition(visible->nodeID);
        if (!p)
            return;
        const double mx = localFocusTopicID ? 34 : 60;
        const double my = localFocusTopicID ? 52 : 100;
        const QRectF inner = QRectF(QPointF(0, 0), bounds).adjusted(mx, my, -mx, -my);
        if (inner.contains(viewPoint(*p)))
            return;
        moveCamera({ clampScale(state.scale), { -p->x * state.scale, -p->y * state.scale } });
    } else if (const auto* cam = std::get_if<C::Camera>(&action)) {
        moveCamera({ clampScale(cam->scale), cam->offset }, true);
    } else if (std::holds_alternative<C::Fit>(action)) {
        if (localFocusActive())
            fitLocalFocus(true, true);
        else
            fit(true);
    } else if (std::holds_alternative<C::ZoomIn>(action)) {
        zoom(kZoomInFactor, QPointF(bounds.width() / 2, bounds.height() / 2), true);
    } else if (std::holds_alternative<C::ZoomOut>(action)) {
        zoom(kZoomOutFactor, QPointF(bounds.width() / 2, bounds.height() / 2), true);
    } else if (std::holds_alternative<C::Unpin>(action)) {
        state.pinned.clear();
        redraw();
        commit();
    } else if (std::holds_alternative<C::Relayout>(action)) {
        state.pinned.clear();
        commit();
    }
}

bool MuseumCanvasState::easeCamera(const MuseumCamera& target, bool animated)
{
    if (animated && animationAllowed()) {
        cameraFrom = camera();
        cameraTo = target;
        cameraStart = now();
        startAnimationTimer();
        return true;
    }
    cameraFrom.reset();
    cameraTo.reset();
    state.scale = target.scale;
    state.offset = target.offset;
    redraw();
    return false;
}

void MuseumCanvasState::moveCamera(const MuseumCamera& target, bool alwaysCommit)
{
    // The camera command always reports; focus and ensure-visible leave the
    // local camera unsaved.
    if (easeCamera(target, true))
        return;
    if (!localFocusTopicID || alwaysCommit)
        commit();
}

MuseumWorkspace MuseumCanvasState::reportedWorkspace() const
{
    MuseumWorkspace copy = state;
    if (savedGlobalCameraBeforeLocalFocus) {
        copy.scale = savedGlobalCameraBeforeLocalFocus->scale;
        copy.offset = savedGlobalCameraBeforeLocalFocus->offset;
    }
    return copy;
}

void MuseumCanvasState::finish()
{
    cancelTransitions();
    stopMotion();
    if (m_saveTimer) {
        m_clock.cancel(*m_saveTimer);
        m_saveTimer.reset();
    }
    if (m_settleRedraw) {
        m_clock.cancel(*m_settleRedraw);
        m_settleRedraw.reset();
    }
    if (!loaded)
        return;
    // The callback of this moment, delivered even when the view is gone.
    auto onChange = callbacks.onChange;
    if (!onChange)
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [onChange, copy = reportedWorkspace()] { onChange(copy); },
        Qt::QueuedConnection);
}

void MuseumCanvasState::layout(QSizeF size)
{
    bounds = size;
    if (pendingLocalFocusFit && size.width() > 10 && !graph.nodes.isEmpty()) {
        fitLocalFocus(false, true);
        pendingLocalFocusFit = false;
        shouldFit = false;
    } else if (shouldFit && !graph.nodes.isEmpty()) {
        fit(false);
        shouldFit = false;
    }
    if (std::abs(size.width() - lastViewportSize.width()) > 0.5
        || std::abs(size.height() - lastViewportSize.height()) > 0.5) {
        lastViewportSize = size;
        if (localFocusTopicID && presentedPath.isEmpty() && !graph.nodes.isEmpty()) {
            if (!pressed && !motion)
                fitLocalFocus(false, true);
        } else if (readingRecordID) {
            perform(MuseumCanvasCommand::EnsureVisible { *readingRecordID });
        }
    }
    redraw();
}

std::optional<MuseumPoint> MuseumCanvasState::activePosition(const QString& id) const
{
    for (const MuseumPositions* table : { &pathPositions, &localFocusPositions, &state.positions }) {
        const auto found = table->find(id);
        if (found != table->end())
            return found->second;
    }
    return std::nullopt;
}

QPointF MuseumCanvasState::viewPoint(const MuseumPoint& p) const
{
    return { bounds.width() / 2 + state.offset.x + state.scale * p.x,
        bounds.height() / 2 + state.offset.y + state.scale * p.y };
}

void MuseumCanvasState::fit(bool animated)
{
    if (bounds.width() <= 10 || bounds.height() <= 10) {
        shouldFit = true;
        return;
    }
    std::vector<MuseumPoint> points;
    for (const MuseumGraphNode& node : graph.nodes) {
        for (const MuseumPositions* table : { &pathPositions, &transitionTo, &state.positions }) {
            const auto found = table->find(node.id);
            if (found != table->end()) {
                points.push_back(found->second);
                break;
            }
        }
    }
    if (points.empty())
        return;
    double minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (const MuseumPoint& p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const double sx = std::max(bounds.width() - 240, 100.0) / std::max(maxX - minX, 200.0);
    const double sy = std::max(bounds.height() - 180, 100.0) / std::max(maxY - minY, 200.0);
    const double scale = std::clamp(std::min(sx, sy), kMinScale, 1.3);
    const MuseumCamera target { scale, { -(minX + maxX) / 2 * scale, -(minY + maxY) / 2 * scale + 20 } };
    if (easeCamera(target, animated))
        return;
    commit();
}

void MuseumCanvasState::animate(const MuseumPositions& targets)
{
    if (animationAllowed() && !targets.empty()) {
        MuseumPositions kept;
        for (const auto& [id, p] : targets) {
            const auto shown = state.positions.find(id);
            if ((shown == state.positions.end() || shown->second != p) && !state.pinned.contains(id))
                kept[id] = p;
        }
        if (kept.empty() && entering.empty())
            return;
        transitionFrom = state.positions;
        transitionTo = std::move(kept);
        transitionStart = now();
        startAnimationTimer();
        return;
    }
    for (const auto& [id, p] : targets)
        state.positions[id] = p;
    entering.clear();
    transitionTo.clear();
    redraw();
}

void MuseumCanvasState::startAnimationTimer()
{
    if (animationClock || reducedMotion || !(m_hooks.windowVisible && m_hooks.windowVisible()))
        return;
    setAnimationClock(true);
}

void MuseumCanvasState::frame()
{
    if (animationClock)
        animateFrame();
    if (motionClock)
        simulateFrame();
}

void MuseumCanvasState::animateFrame()
{
    const double t = now();
    if (!transitionTo.empty()) {
        const double u = std::min((t - transitionStart) / kPositionDuration, 1.0);
        const double k = museumSpringEasing(u);
        for (const auto& [id, target] : transitionTo) {
            if (id == pressed || state.pinned.contains(id))
                continue;
            const auto from = transitionFrom.find(id);
            state.positions[id] = lerp(from != transitionFrom.end() ? from->second : target, target, k);
        }
        if (u >= 1)
            transitionTo.clear();
    }
    if (!localFocusTransitionTo.empty()) {
        const double u = std::min((t - localFocusTransitionStart) / kLocalDuration, 1.0);
        const double k = museumSpringEasing(u);
        for (const auto& [id, target] : localFocusTransitionTo) {
            if (id == pressed)
                continue;
            const auto from = localFocusTransitionFrom.find(id);
            localFocusPositions[id]
                = lerp(from != localFocusTransitionFrom.end() ? from->second : target, target, k);
        }
        if (u >= 1) {
            localFocusTransitionTo.clear();
            localFocusTransitionFrom.clear();
        }
    }
    if (cameraFrom && cameraTo) {
        const double u = std::min((t - cameraStart) / kCameraDuration, 1.0);
        const MuseumCamera shown = museumCameraBetween(*cameraFrom, *cameraTo, museumSmoothstep(u));
        state.scale = shown.scale;
        state.offset = shown.offset;
        if (u >= 1) {
            cameraFrom.reset();
            cameraTo.reset();
        }
    }
    if (t - selectionStart >= kSelectionDuration)
        selectionFrom.reset();
    if (t - entranceStart >= kEntranceDuration)
        entering.clear();
    redraw();
    if (transitionTo.empty() && localFocusTransitionTo.empty() && !cameraTo && !selectionFrom
        && entering.empty()) {
        setAnimationClock(false);
        if (!localFocusTopicID)
            commit();
    }
}

void MuseumCanvasState::beginMotion(const std::optional<QString>& grabbed)
{
    if (reducedMotion)
        return;
    localFocusTransitionTo.clear();
    localFocusTransitionFrom.clear();
    const MuseumPositions& positions = !presentedPath.isEmpty() ? pathPositions
        : !localFocusPositions.empty()                          ? localFocusPositions
                                                                : state.positions;
    motion.emplace(graph, positions, grabbed.value_or(QString()), inheritedVelocities);
    inheritedVelocities.clear();
    motionLastFrame = now();
    motionLastDrag = motionLastFrame;
    setMotionClock(true);
}

void MuseumCanvasState::simulateFrame()
{
    if (!motion || reducedMotion) {
        stopMotion();
        return;
    }
    MuseumStringSet fixed;
    if (presentedPath.isEmpty() && localFocusPositions.empty())
        fixed = state.pinned;
    if (pressed)
        fixed.insert(*pressed);
    const double t = now();
    motion->step(fixed, t - motionLastFrame);
    motionLastFrame = t;
    const bool onPath = !presentedPath.isEmpty();
    const bool onRing = !onPath && !localFocusPositions.empty();
    if (onPath)
        pathPositions.clear();
    else if (onRing)
        localFocusPositions.clear();
    for (qsizetype i = 0; i < motion->ids.size(); ++i) {
        const MuseumPoint& p = motion->points[size_t(i)];
        (onPath ? pathPositions : onRing ? localFocusPositions : state.positions)[motion->ids[i]] = p;
    }
    redraw();
    if (!pressed && (motion->quietTime >= 0.2 || t - motionLastDrag > 2.5)) {
        stopMotion();
        if (!localFocusTopicID)
            commit();
    }
}

void MuseumCanvasState::commit()
{
    if (!motionClock && !pressed)
        recomputeEdgeOffsets();
    state.hasCamera = true;
    postReport(reportedWorkspace());
}

void MuseumCanvasState::postReport(const MuseumWorkspace& workspace)
{
    // Delivered after the current event, to the callback current then, and
    // only while this state lives.
    QMetaObject::invokeMethod(
        this,
        [this, workspace] {
            if (callbacks.onChange)
                callbacks.onChange(workspace);
        },
        Qt::QueuedConnection);
}

void MuseumCanvasState::queueCameraSave()
{
    if (m_saveTimer)
        m_clock.cancel(*m_saveTimer);
    m_saveTimer = m_clock.callAfter(std::chrono::milliseconds(250), this, [this] {
        m_saveTimer.reset();
        commit();
    });
}

void MuseumCanvasState::stopMotion()
{
    setMotionClock(false);
    motion.reset();
}

void MuseumCanvasState::cancelTransitions()
{
    setAnimationClock(false);
    transitionTo.clear();
    localFocusTransitionTo.clear();
    localFocusTransitionFrom.clear();
    selectionFrom.reset();
    cameraFrom.reset();
    cameraTo.reset();
    entering.clear();
}

const MuseumGraphFocus& MuseumCanvasState::displayFocus() const
{
    if (focus.nodes.empty() && !localFocusTopicID && presentedPath.isEmpty())
        return hoverFocus;
    return focus;
}

bool MuseumCanvasState::isInteracting() const
{
    if (animationClock || motionClock || pressed)
        return true;
    return now() - lastInteraction < 0.16;
}

void MuseumCanvasState::noteInteraction()
{
    lastInteraction = now();
    if (m_settleRedraw)
        m_clock.cancel(*m_settleRedraw);
    m_settleRedraw = m_clock.callAfter(std::chrono::milliseconds(180), this, [this] {
        m_settleRedraw.reset();
        redraw();
    });
}

void MuseumCanvasState::rebuildDrawingOrder()
{
    auto rank = [this](const MuseumGraphNode& node) {
        if (node.id == selected || node.id == readingRecordID)
            return 5;
        if (highlighted.contains(node.id))
            return 4;
        if (node.id == hover)
            return 3;
        return node.kind == MuseumGraphNode::Kind::keyword ? 2 : 1;
    };
    drawingOrder = graph.nodes;
    std::stable_sort(
        drawingOrder.begin(), drawingOrder.end(), [&](const MuseumGraphNode& a, const MuseumGraphNode& b) {
            const int ra = rank(a), rb = rank(b);
            if (ra != rb)
                return ra > rb;
            if (a.degree != b.degree)
                return a.degree > b.degree;
            return CodePointOrder {}(a.id, b.id);
        });
}

void MuseumCanvasState::recomputeEdgeOffsets()
{
    ++sceneSerial;
    MuseumPositions shown;
    for (const MuseumGraphNode& node : graph.nodes)
        if (const auto p = activePosition(node.id))
            shown[node.id] = *p;
    edgeControlOffsets = MuseumEdgeBends::compute(graph, shown);
    lastOffsetRevision = layoutRevision;
}

} // namespace velmora
