#pragma once

#include "VelmoraTrovik/museum/reading/MuseumChainMaterialRow.h"

#include <QMap>
#include <QPointF>
#include <QSet>

class QVBoxLayout;

namespace velmora {

class MuseumChainStageList;

// One saved thinking chain as a vertical graph: a node per stage in a lane
// column with a collapsible stage card beside it, curved links behind the
// rows, a legend of the link kinds, the collisions and the omitted count.
// Read-only; it owns only which stages and collisions are expanded, and
// forgets that whenever a result with another creation time arrives.
class MuseumChainGraphView final : public QWidget {
    Q_OBJECT

public:
    MuseumChainGraphView(const MuseumThinkingChainResult& result, const QColor& tint,
        MuseumChainMaterialRow::OnSelect onSelect, const MuseumViewContext& context, QWidget* parent = nullptr);

    void setResult(const MuseumThinkingChainResult& result);
    void setContext(const MuseumViewContext& context);
    const MuseumThinkingChainResult& result() const { return m_result; }

    void toggleStage(int position);
    void toggleConflict(int position);
    const QSet<int>& expandedStages() const { return m_expandedStages; }
    const QSet<int>& expandedConflicts() const { return m_expandedConflicts; }
    // The legend's kinds as drawn.
    QList<MuseumChainEdge::Kind> legend() const { return m_legend; }
    // Node centres in the stage list's coordinates, by stage position.
    QMap<int, QPointF> nodeCenters() const;
    // The material rows shown now.
    QList<MuseumChainMaterialRow*> materialRows() const;

private:
    void rebuild();

    MuseumThinkingChainResult m_result;
    QColor m_tint;
    MuseumChainMaterialRow::OnSelect m_onSelect;
    MuseumViewContext m_context;
    QSet<int> m_expandedStages;
    QSet<int> m_expandedConflicts;
    QList<MuseumChainEdge::Kind> m_legend;
    QVBoxLayout* m_layout;
    QWidget* m_body = nullptr;
    MuseumChainStageList* m_stages = nullptr;
};

// The stage rows of a chain graph with the links painted behind them.
class MuseumChainStageList final : public QWidget {
    Q_OBJECT

public:
    MuseumChainStageList(const MuseumThinkingChainResult& result, const MuseumViewContext& context, QWidget* parent);

    // Stage position → its row; the node sits at its lane offset in the row.
    void addRow(int position, QWidget* row, int laneOffset);
    QMap<int, QPointF> nodeCenters() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<MuseumChainEdge> m_edges;
    MuseumViewContext m_context;
    QMap<int, std::pair<QWidget*, int>> m_rows;
    QVBoxLayout* m_layout;
};

} // namespace velmora
