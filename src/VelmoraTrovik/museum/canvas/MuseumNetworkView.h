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
    MuseumNetworkView(Clock& clock, VLSystemAppearance& systemAppearance, QWidget* parent = nullptr);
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
    void paintCanvas(QPainter& painter);
    void drawDotGrid(QPainter& painter);
    void drawProjectDomains(QPainter& painter, bool active);
    void drawLocalFocusFolderArcs(QPainter& painter);
    void drawEdges(QPainter& painter);
    void drawNodes(QPainter& painter);
    void drawLabels(QPainter& painter);
    QColor territoryHue(const QString& folderKey);
    bool paintUnderlayFromCache(QPainter& painter, bool active);

    // Everything the background, dot grid and territories are drawn from.
    struct UnderlayKey {
        QSize size;
        qreal ratio = 0;
        bool dark = false;
        bool increasedContrast = false;
        bool active = false;
        AppLanguage language = AppLanguage::zhCN;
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

    VLSystemAppearance& m_systemAppearance;
    MuseumCanvasState m_state;
    MuseumCanvasLabels m_labels;
    VLFrameClock m_frames;
    AppLanguage m_language = AppLanguage::zhCN;
    std::optional<MuseumCanvasHostState> m_scheduled;
    std::vector<QAccessible::Id> m_accessibleIDs;
    std::optional<bool> m_dotPatternDark;
    QPixmap m_dotPattern;
    // The last frame, painted again as it is while nothing it shows changed
    // (a window uncovering the canvas costs one copy).
    QImage m_frame;
    bool m_frameStale = true;
    // The background, grid and territories of the last frames: kept once two
    // frames in a row drew the same, so a fade over a still camera paints
    // them once.
    QImage m_underlay;
    // The threads that paint bands of the frame's edges and nodes.
    QThreadPool m_rasterPool;
    std::optional<UnderlayKey> m_underlayKey;
    std::optional<UnderlayKey> m_lastUnderlayKey;
    int m_clickCount = 1;
    bool m_contextPress = false;
};

} // namespace velmora
