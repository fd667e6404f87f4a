#pragma once

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"
#include "VelmoraTrovik/museum/canvas/MuseumNetworkView.h"

#include "support/FakeClock.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace velmora::canvastest {

inline MuseumGraphNode keyword(const QString& id, int degree = 2, int slot = 0)
{
    MuseumGraphNode node;
    node.id = QStringLiteral("k:") + id;
    node.title = QStringLiteral("Keyword ") + id;
    node.kind = MuseumGraphNode::Kind::keyword;
    node.referenceID = id;
    node.degree = degree;
    node.colorSlot = slot;
    return node;
}

inline MuseumGraphNode record(
    const QString& id, const QString& folder = QStringLiteral("Work"), int degree = 1)
{
    MuseumGraphNode node;
    node.id = QStringLiteral("r:") + id;
    node.title = QStringLiteral("Record ") + id;
    node.kind = MuseumGraphNode::Kind::record;
    node.referenceID = id;
    node.degree = degree;
    node.projectFolder = folder;
    return node;
}

// A graph of the given nodes and keyword–record edges, with neighbours.
inline MuseumGraph graphOf(
    const QList<MuseumGraphNode>& nodes, const QList<std::pair<QString, QString>>& edges)
{
    MuseumGraph graph;
    graph.nodes = nodes;
    for (const auto& [k, r] : edges) {
        MuseumGraphEdge edge;
        edge.keyword = k;
        edge.record = r;
        graph.edges.append(edge);
        graph.neighbors[k].insert(r);
        graph.neighbors[r].insert(k);
    }
    return graph;
}

// Keywords a and b, records x and y, every keyword in every record.
inline MuseumGraph squareGraph()
{
    return graphOf({ keyword(QStringLiteral("a")), keyword(QStringLiteral("b"), 2, 1),
                       record(QStringLiteral("x")), record(QStringLiteral("y")) },
        { { QStringLiteral("k:a"), QStringLiteral("r:x") }, { QStringLiteral("k:a"), QStringLiteral("r:y") },
            { QStringLiteral("k:b"), QStringLiteral("r:x") },
            { QStringLiteral("k:b"), QStringLiteral("r:y") } });
}

inline MuseumPositions squarePositions()
{
    return { { QStringLiteral("k:a"), { -100, -50 } }, { QStringLiteral("k:b"), { 300, -50 } },
        { QStringLiteral("r:x"), { -100, 50 } }, { QStringLiteral("r:y"), { 300, 50 } } };
}

// A shown canvas in a window of its own on the fake clock, with every
// callback recorded.
class CanvasHarness {
public:
    explicit CanvasHarness(QSize size = QSize(800, 600), bool show = true)
    {
        // As the application does: windows without a look of their own
        // follow this one.
        VLAppKitTheme::setApplicationAppearance(&appearance);
        window.resize(size);
        view = new MuseumNetworkView(clock, appearance, AppLanguage::zhCN, &window);
        host.language = AppLanguage::zhCN;
        view->setGeometry(QRect(QPoint(0, 0), size));
        host.callbacks.onSelect = [this](const std::optional<QString>& id) { selects.push_back(id); };
        host.callbacks.onExpand = [this](const QString& id) { expands.push_back(id); };
        host.callbacks.onEdge = [this](const MuseumGraphEdge& edge) { edges.push_back(edge); };
        host.callbacks.onChange = [this](const MuseumWorkspace& workspace) { reports.push_back(workspace); };
        host.callbacks.onDeleteKeyword = [this](const QString& id) { deletes.push_back(id); };
        if (show)
            window.show();
    }

    // Closing the canvas reports its last workspace later on the event
    // loop; that report is taken while the recorders still live.
    ~CanvasHarness()
    {
        delete view;
        flush();
    }

    MuseumCanvasState& canvas() { return view->canvas(); }

    // The square graph at its fixture positions with a saved camera at
    // scale 1 and the origin at the view centre.
    void loadSquare()
    {
        host.graph = squareGraph();
        host.workspace.positions = squarePositions();
        host.workspace.hasCamera = true;
        apply();
        // The nodes' entrance fade ends with a report of its own.
        advance(0.5);
        reports.clear();
    }

    void apply() { view->applyHostState(host); }
    void command(MuseumCanvasCommand::Action action)
    {
        host.command = { std::move(action), host.command.serial + 1 };
        apply();
    }
    // Runs the posted reports.
    void flush() { velmora::test::drainEvents(); }
    void advance(double seconds)
    {
        // Small steps, so frames land as a display would give them.
        const auto step = std::chrono::milliseconds(4);
        const auto total = std::chrono::nanoseconds(qint64(seconds * 1e9));
        for (std::chrono::nanoseconds done { 0 }; done < total; done += step)
            clock.advance(std::min<std::chrono::nanoseconds>(step, total - done));
        flush();
    }
    QPointF viewPointOf(const QString& id) { return canvas().viewPoint(*canvas().activePosition(id)); }

    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton,
        Qt::MouseButtons buttons = Qt::LeftButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, modifiers);
        QApplication::sendEvent(view, &event);
    }
    void press(QPointF at) { mouse(QEvent::MouseButtonPress, at); }
    void moveHeld(QPointF at) { mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
    void release(QPointF at) { mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
    void hover(QPointF at) { mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); }
    void click(QPointF at)
    {
        press(at);
        release(at);
    }
    void wheel(QPointF at, QPoint angleDelta, QPoint pixelDelta = {},
        Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWheelEvent event(at, view->mapToGlobal(at), pixelDelta, angleDelta, Qt::NoButton, modifiers,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
    }

    test::FakeClock clock;
    VLSystemAppearance appearance;
    QWidget window;
    MuseumNetworkView* view = nullptr;
    MuseumCanvasHostState host;
    std::vector<MuseumWorkspace> reports;
    std::vector<std::optional<QString>> selects;
    std::vector<QString> expands;
    std::vector<MuseumGraphEdge> edges;
    std::vector<QString> deletes;
};

} // namespace velmora::canvastest
