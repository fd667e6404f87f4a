#pragma once

#include "VelmoraTrovik/designkit/VLFrameClock.h"
#include "VelmoraTrovik/museum/canvas/MuseumCanvasHostState.h"
#include "VelmoraTrovik/museum/canvas/MuseumCanvasLabels.h"
#include "VelmoraTrovik/museum/canvas/MuseumCanvasState.h"

#include "VelmoraBase/core/AppLanguage.h"

#include <QAccessible>
#include <QImage>
#include <QPixmap>
#include <QThreadPool>
#include <QWidget>

#include <optional>
#include <vector>

class QMenu;

namespace velmora {

class VLSystemAppearance;

// The museum's keyword network: a custom-drawn, animated canvas that follows
// the graph, workspace, selection, route and commands its page hands it and
// reports the user's actions through the page's callbacks. It never writes
// files. Main thread only.
class MuseumNetworkView final : public QWidget {
    Q_OBJECT

public:
    MuseumNetworkView(
        Clock& clock, VLSystemAppearance& systemAppearance, AppLanguage language, QWidget* parent = nullptr);
    ~MuseumNetworkView() override;

    // Hands the page's values to the canvas, in the host update's order.
    void applyHostState(const MuseumCanvasHostState& host);
    // Keeps the latest values and applies them once on the next turn of the
    // event loop, however many arrive before it.
    void scheduleHostState(MuseumCanvasHostState host);
    // Stops every animation and reports the final workspace.
    void finish();

    MuseumCanvasState& canvas() { return m_state; }
    const MuseumCanvasState& canvas() const { return m_state; }
    const MuseumCanvasLabels& labels() const { return m_labels; }
    const VLFrameClock& frameClock() const { return m_frames; }
    AppLanguage language() const { return m_language; }

    // The context menu of a node, its items carrying the node id as data.
    QMenu* buildNodeMenu(const QString& nodeID, QWidget* parent);
    // The tool tip showing `text` as written.
    static QString plainToolTip(const QString& text);
    // The accessible node of index `i` in graph order, or null.
    QAccessibleInterface* accessibleNode(int i) const;
    int accessibleNodeCount() const { return int(m_accessibleIDs.size()); }
    // The screen rectangle an accessible node reports.
    QRect accessibleFrame(const QString& nodeID) const;
    // The frame as it stands, every part painted anew, as a frame at rest is
    // painted (animation frames reuse drawings kept across frames).
    QImage paintInFull();
    // Whether the last frame painted was made from drawings kept across
    // the frames of an animation.
    bool lastFrameFromLayers() const { return m_lastFrameFromLayers; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    static void installAccessibleFactory();
    void redraw();
    void followAppearance();
    void framesChanged();
    void rebuildAccessibility();
    void clearAccessibility();
    void updateCursor();
    // Paints every part of the frame into the painter's image.
    void paintCanvas(QPainter& painter);
    // Paints an animation frame from the drawings kept for it; false when
    // none fits what the frame shows.
    bool paintFromLayers(QPainter& painter);
    bool paintFadeFrame(QPainter& painter);
    void dropFadeLayer();
    bool paintCameraFrame(QPainter& painter);
    // The drawing of the move from `from` to `to` into the camera layer.
    void buildCameraLayer(const MuseumCamera& from, const MuseumCamera& to);
    // At rest, between frames: what the first frames of a hover and of a
    // zoom would otherwise draw.
    void prepareAtRest();
    // The hovered look of the background and the lines a focus gives
    // priority, made ahead so the first hover's frame finds them kept.
    void prepareFocusLook();
    // The drawing a zoom in from the camera at rest moves, which serves the
    // zoom back out too, made ahead so the move's first frame finds it.
    void prepareZoomIn();
    // The background, dot grid and territories into `target`, from a kept
    // drawing where one fits; `keep` keeps this one at once.
    void paintUnderlay(QPainter& painter, const QImage& target, bool keep = false);
    void drawDotGrid(QPainter& painter);
    // The folders' territories and their title pills, or only one of the two.
    void drawProjectDomains(QPainter& painter, bool active, bool territories = true, bool pills = true);
    void drawLocalFocusFolderArcs(QPainter& painter);
    // The edges in graph order, or those of `only`; with `fading`, those a
    // running fade still changes are listed there instead of drawn. With
    // `fadeAt`, opacities are those at that eased progress of the fade.
    void drawEdges(QPainter& painter, const std::vector<qsizetype>* only = nullptr,
        std::vector<qsizetype>* fading = nullptr, std::optional<double> fadeAt = std::nullopt);
    // Node shapes within the painted area and label decisions for the view.
    void drawNodes(QPainter& painter, bool shapes, bool labels);
    void drawNodesAndLabels(QPainter& painter, bool shapes);
    void drawLabels(QPainter& painter);
    QColor territoryHue(const QString& folderKey);

    // Everything the background, dot grid and territories are drawn from.
    struct UnderlayKey {
        QSize size;
        qreal ratio = 0;
        bool dark = false;
        bool increasedContrast = false;
        bool active = false;
        AppLanguage language;
        double scale = 1;
        MuseumPoint offset;
        MuseumPositions positions;
        MuseumPositions pathPositions;
        MuseumPositions localFocusPositions;
        std::optional<QString> localFocusTopicID;
        bool pathShown = false;
        QList<MuseumProjectDomain> domains;

        bool operator==(const UnderlayKey&) const = default;
    };
    UnderlayKey underlayKey(qreal ratio, bool active) const;
    struct KeptUnderlay {
        UnderlayKey key;
        QImage image;
    };
    static constexpr size_t kKeptUnderlays = 2;

    // Everything else a kept drawing of edges and nodes is drawn from, but
    // the time.
    struct LayerKey {
        UnderlayKey underlay;
        int sceneSerial = 0;
        bool interacting = false;
        std::optional<QString> hoverEdge;
        std::optional<QString> selected;
        std::optional<QString> readingRecordID;
        MuseumGraphFocus focus;
        MuseumGraphFocus hoverFocus;
        MuseumStringSet hoverSecondary;
        MuseumStringSet pinned;
        std::optional<MuseumGraphFocus> selectionFrom;
        double selectionStart = 0;

        bool operator==(const LayerKey&) const = default;
    };
    // `withCamera` false leaves the shown camera out: a camera move's layer
    // serves all of its frames, and the moves that follow while it holds
    // what they show.
    LayerKey layerKey(qreal ratio, bool withCamera) const;

    // During a fade over a still camera: the background and the edges whose
    // opacity stays put, and the edges to paint over them each frame; or,
    // when many edges fade, the background and every edge as the fade starts
    // (`image`) and ends (`end`), each frame showing the two mixed by its
    // progress. The end is drawn a frame after the start (`endPending`
    // until then, `fading` the edges it still has to take).
    struct FadeLayer {
        LayerKey key;
        // False once its fade is over; its images wait for the next.
        bool live = false;
        QImage image;
        QImage end;
        // Whether `end` is mixed in.
        bool mixed = false;
        bool endPending = false;
        std::vector<qsizetype> fading;
    };
    // During a camera move alone: the background, territories and edges
    // under `camera`, the larger-scaled end of the move, over `area` (view
    // points under that camera), everything the move shows. A null image when the move shows
    // too much for one drawing.
    struct CameraLayer {
        LayerKey key;
        // The start of the move it was made for.
        double move = 0;
        QImage image;
        MuseumCamera camera;
        QRectF area;
    };
    // What a camera move from `from` to `to` shows, in view points under
    // `camera`.
    QRectF moveArea(const MuseumCamera& from, const MuseumCamera& to, const MuseumCamera& camera) const;

    VLSystemAppearance& m_systemAppearance;
    MuseumCanvasState m_state;
    MuseumCanvasLabels m_labels;
    VLFrameClock m_frames;
    AppLanguage m_language;
    std::optional<MuseumCanvasHostState> m_scheduled;
    std::vector<QAccessible::Id> m_accessibleIDs;
    std::optional<bool> m_dotPatternDark;
    QPixmap m_dotPattern;
    // The last frame, painted again as it is while nothing it shows changed
    // (a window uncovering the canvas costs one copy).
    QImage m_frame;
    bool m_frameStale = true;
    // The background, grid and territories of recent frames, the latest
    // used first: one is kept once two frames in a row drew it or a fade's
    // drawing is made over it, and two are kept, so hovering on and off the
    // nodes over a still camera finds both.
    std::vector<KeptUnderlay> m_underlays;
    // The view points being painted: the view, or a kept layer's area.
    QRectF m_area;
    std::optional<FadeLayer> m_fadeLayer;
    std::optional<CameraLayer> m_cameraLayer;
    // The pixels of camera moves' drawings, kept while the canvas shows.
    std::vector<quint32> m_cameraPixels;
    bool m_lastFrameFromLayers = false;
    bool m_restWorkPending = false;
    // Edges drawn as during an interaction while a camera move's drawing is
    // made ahead at rest.
    bool m_drawAsInteracting = false;
    // The threads that paint bands of the frame's edges and nodes.
    QThreadPool m_rasterPool;
    std::optional<UnderlayKey> m_lastUnderlayKey;
    int m_clickCount = 1;
    bool m_contextPress = false;
};

} // namespace velmora
