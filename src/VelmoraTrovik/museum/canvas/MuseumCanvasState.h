#pragma once

#include "VelmoraTrovik/museum/canvas/MuseumCanvasHostState.h"
#include "VelmoraTrovik/museum/graph/MuseumGraphMotion.h"

#include "VelmoraBase/core/Clock.h"

#include <QHash>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <map>
#include <optional>
#include <vector>

namespace velmora {

// The camera: canvas point p is shown at view point
// (midX + offset.x + scale × p.x, midY + offset.y + scale × p.y).
struct MuseumCamera {
    double scale = 1.0;
    MuseumPoint offset;

    bool operator==(const MuseumCamera&) const = default;
};

// Opacities by index in graph order, NaN where none is kept.
using MuseumWeights = std::vector<double>;

// All live state of the network canvas and every rule that changes it: the
// shown positions, camera, transitions, drag physics, hover and press, local
// focus ring and the reports to the page. It paints nothing; the view draws
// from it, forwards input to it and runs its frames while `wantsFrames()`.
// Time is the injected clock's monotonic seconds. Main thread only.
class MuseumCanvasState final : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        // Repaint the view.
        std::function<void()> redraw;
        // Whether the view's window is visible, a condition of animating.
        std::function<bool()> windowVisible;
        // `wantsFrames()` may have changed.
        std::function<void()> framesChanged;
        // The graph or the language changed: the accessible nodes are rebuilt.
        std::function<void()> rebuildAccessibility;
    };

    MuseumCanvasState(Clock& clock, Hooks hooks, QObject* parent = nullptr);
    ~MuseumCanvasState() override;

    // --- host values -----------------------------------------------------
    void setReducedMotion(bool on);
    void setReadingRecordID(const std::optional<QString>& id);
    void update(const MuseumGraph& graph, const MuseumWorkspace& workspace,
        const std::optional<QString>& selected, const QStringList& path, int revision,
        bool deferLocalFocusSync);
    void perform(const MuseumCanvasCommand::Action& action);
    // Stops everything and reports the final workspace.
    void finish();
    // The view's size changed or was laid out.
    void layout(QSizeF size);

    // --- camera and animation --------------------------------------------
    double now() const { return m_clock.monotonicSeconds(); }
    bool animationAllowed() const;
    std::optional<MuseumPoint> activePosition(const QString& id) const;
    QPointF viewPoint(const MuseumPoint& p) const;
    MuseumCamera camera() const { return { state.scale, state.offset }; }
    void fit(bool animated);
    void animate(const MuseumPositions& targets);
    void startAnimationTimer();
    // Eases the camera to `target` when `animated` and motion is allowed
    // (true: the animation runs); otherwise jumps there and redraws.
    bool easeCamera(const MuseumCamera& target, bool animated);
    // Animates to `target`, or jumps and reports (in the local focus view only
    // with `alwaysCommit`).
    void moveCamera(const MuseumCamera& target, bool alwaysCommit = false);
    void commit();
    void queueCameraSave();
    void beginMotion(const std::optional<QString>& grabbed);
    void stopMotion();
    void cancelTransitions();
    // One frame of every running clock.
    void frame();
    void animateFrame();
    void simulateFrame();
    bool wantsFrames() const { return animationClock || motionClock; }

    // --- local focus -----------------------------------------------------
    void handleLocalFocusTopicTransition(
        const std::optional<QString>& from, const std::optional<QString>& to);
    void syncLocalFocusPositionsIfNeeded(bool animated, bool force);
    MuseumPositions computeLocalFocusPositions(const QString& topic);
    QString currentLocalFocusSignature(const QString& topic) const;
    void fitLocalFocus(bool animated, bool recomputePositions);
    bool localFocusActive() const { return localFocusTopicID && presentedPath.isEmpty(); }

    // --- focus and drawing values ----------------------------------------
    const MuseumGraphFocus& displayFocus() const;
    bool isInteracting() const;
    void noteInteraction();
    void rebuildDrawingOrder();
    void recomputeEdgeOffsets();
    double radius(const MuseumGraphNode& node) const;
    double edgeBaseAlpha(const QString& edgeID) const;
    double selectionOpacity(const QString& id, bool edge) const;
    // The opacity at eased progress `k` of the running fade (0 its start,
    // 1 its end).
    double selectionOpacity(const QString& id, bool edge, double k) const;
    // The eased progress of the running fade now.
    double fadeProgress() const;
    // The opacity under `focus` without any running fade.
    double targetOpacity(const QString& id, bool edge, const MuseumGraphFocus& focus) const;
    // Whether a running fade still moves this node's or edge's opacity by a
    // level or more.
    bool opacityFading(const QString& id, bool edge) const;
    // Every edge's opacity at eased progress `k` of the running fade (0 its
    // start, 1 its end), in graph order; with `fading`, whether the fade
    // still moves it by a level or more.
    std::vector<double> edgeOpacities(double k, std::vector<char>* fading = nullptr) const;
    // For each edge in graph order, whether `ids` holds its id.
    std::vector<char> edgesIn(const MuseumStringSet& ids) const;
    std::optional<QPointF> edgeControl(const QString& edgeID, QPointF a, QPointF b) const;

    // --- interaction -----------------------------------------------------
    std::optional<QString> hitNode(QPointF point) const;
    std::optional<MuseumGraphEdge> hitEdge(QPointF point) const;
    // Hover at a view point; true when the hovered node or edge changed and
    // `toolTip` holds the text to show (empty for none).
    bool hoverAt(QPointF point);
    // The pointer left the canvas or moved over something covering it.
    void mouseExited();
    void clearHoverUnderOverlay();
    void setHoverFocus();
    void mouseDown(QPointF point);
    void mouseDragged(QPointF point);
    void mouseUp(QPointF point, int clickCount);
    void zoom(double factor, QPointF at, bool animated);
    // Where a zoom by `factor` about view point `at` takes the camera.
    MuseumCamera zoomTarget(double factor, QPointF at) const;
    // The zoom in and out steps of the zoom commands and keys.
    static constexpr double kZoomInFactor = 1.25;
    static constexpr double kZoomOutFactor = 0.8;
    void magnify(double magnification, QPointF at);
    void scrollZoom(double delta, QPointF at);
    void scrollPan(QPointF delta);
    void panByKey(double dx, double dy);
    // Return or Space; false when nothing was selected.
    bool activateSelection(bool expand);
    void selectNext(bool backwards);
    void clearSelection();
    // The node of a context menu: selects it and returns it.
    std::optional<QString> menuNode(QPointF point);
    void togglePin(const QString& id);
    // An accessible node was pressed.
    void pressAccessibleNode(const QString& id);

    // --- stored state, read by the view and its tests ----------------------
    MuseumCanvasCallbacks callbacks;
    bool reducedMotion = false;
    bool dark = true;
    bool increasedContrast = false;
    std::optional<QString> readingRecordID;
    std::optional<QString> localFocusTopicID;
    std::optional<MuseumCamera> savedGlobalCameraBeforeLocalFocus;
    bool pendingLocalFocusFit = false;
    MuseumPositions localFocusPositions;
    MuseumPositions localFocusTransitionFrom;
    MuseumPositions localFocusTransitionTo;
    double localFocusTransitionStart = 0;
    std::optional<QString> localFocusLayoutSignature;
    int lastCommand = 0;
    MuseumGraph graph;
    MuseumWorkspace state;
    std::map<QString, QRectF, CodePointOrder> renderedLabels;
    QStringList labelHitOrder;
    double lastInteraction = 0;
    std::optional<QString> selected;
    MuseumStringSet highlighted;
    MuseumGraphFocus hoverFocus;
    std::optional<QString> hoverEdge;
    MuseumStringSet hoverSecondary;
    MuseumPositions edgeControlOffsets;
    std::map<QString, MuseumGraphEdge, CodePointOrder> edgeByID;
    // The id of each of the graph's edges, in graph order.
    QStringList edgeIDs;
    QString edgeID(qsizetype i) const { return i < edgeIDs.size() ? edgeIDs[i] : graph.edges[i].id(); }
    // The index of each node and edge in graph order, by id (the first of
    // equal ids).
    QHash<QString, int> nodeIndexByID;
    QHash<QString, int> edgeIndexByID;
    // What drawing reads of each edge, in graph order: the indexes of its
    // keyword and record nodes (-1 for an end that is no node), the
    // keyword's colour slot and whether `edgeByID` marks it a bridge.
    struct EdgeFacts {
        int keyword = -1;
        int record = -1;
        int slot = 0;
        bool bridge = false;
    };
    std::vector<EdgeFacts> edgeFacts;
    std::map<QString, int, CodePointOrder> folderHueIndex;
    double localFocusRx = 0;
    double localFocusRy = 0;
    std::map<QString, double, CodePointOrder> localFocusAngles;
    double localFocusSlotWidth = 0;
    MuseumGraphFocus focus;
    MuseumStringSet pathEdges;
    QStringList presentedPath;
    MuseumPositions pathPositions;
    std::optional<QString> hover;
    QString toolTip;
    std::optional<QString> pressed;
    QPointF downPoint;
    QPointF lastPoint;
    std::optional<MuseumPoint> nodeStart;
    bool didDrag = false;
    bool loaded = false;
    int layoutRevision = -1;
    bool shouldFit = false;
    QSizeF bounds;
    QSizeF lastViewportSize;
    int lastOffsetRevision = -1;
    std::map<QString, MuseumGraphNode, CodePointOrder> nodeMap;
    MuseumPositions transitionFrom;
    MuseumPositions transitionTo;
    double transitionStart = 0;
    bool animationClock = false;
    std::optional<MuseumGraphFocus> selectionFrom;
    double selectionStart = 0;
    MuseumWeights selectionNodeWeights;
    MuseumWeights selectionEdgeWeights;
    MuseumStringSet entering;
    double entranceStart = 0;
    std::optional<MuseumCamera> cameraFrom;
    std::optional<MuseumCamera> cameraTo;
    double cameraStart = 0;
    QList<MuseumGraphNode> drawingOrder;
    MuseumPositions inheritedVelocities;
    std::optional<MuseumGraphMotion> motion;
    bool motionClock = false;
    double motionLastFrame = 0;
    double motionLastDrag = 0;
    // Compact titles by node id, emptied on every graph change; the label
    // placement fills it.
    std::map<QString, QString, CodePointOrder> compactTitleCache;
    // Bumped whenever the focused-label cache must be emptied.
    int focusedLabelGeneration = 0;
    // Bumped whenever the graph, the edge bends or the starting values of a
    // fade change, so a drawing kept across frames knows it no longer shows
    // the canvas. (The drawing order is not kept: nodes are painted anew in
    // every frame.)
    int sceneSerial = 0;

private:
    void setAnimationClock(bool on);
    void setMotionClock(bool on);
    void redraw();
    void postReport(const MuseumWorkspace& workspace);
    MuseumWorkspace reportedWorkspace() const;
    void writeDragPosition(const QString& id, const MuseumPoint& p);
    void captureFadeStart();

    Clock& m_clock;
    Hooks m_hooks;
    std::optional<Clock::CallId> m_saveTimer;
    std::optional<Clock::CallId> m_settleRedraw;
};

// The spring easing of position transitions, exactly 1 at u = 1.
double museumSpringEasing(double u);
// The smoothstep easing of camera transitions.
double museumSmoothstep(double u);
// The camera at eased progress `m` of a move: the scale geometric, the
// offset straight between the two.
MuseumCamera museumCameraBetween(const MuseumCamera& from, const MuseumCamera& to, double m);

} // namespace velmora
