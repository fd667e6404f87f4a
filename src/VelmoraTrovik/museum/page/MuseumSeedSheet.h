#pragma once

#include "VelmoraTrovik/museum/reading/MuseumChainControls.h"

#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace velmora {

class Clock;

// The sheet for one seed request: the viewpoint, its saved chain or history
// check, and the controls for its run key. Starts nothing by itself; the
// page runs the request and reruns it on `onRun`.
class MuseumSeedSheet final : public QWidget {
    Q_OBJECT

public:
    MuseumSeedSheet(MuseumThinkingChainCoordinator& coordinator, const MuseumSeedRequest& request, const QColor& tint,
        bool usesCloud, std::function<void()> onRun, MuseumChainMaterialRow::OnSelect onSelect,
        std::function<void()> onClose, Clock& clock, const MuseumViewContext& context, QWidget* parent = nullptr);

    const MuseumSeedRequest& request() const { return m_request; }
    QString seedKey() const;
    MuseumChainControls* controls() const { return m_controls; }
    MuseumChainGraphView* graph() const { return m_graph; }
    // The findings shown now.
    QList<MuseumHistoryFinding> shownFindings() const { return m_shownFindings; }

    QSize sizeHint() const override { return { 640, 640 }; }

private:
    void refresh();

    MuseumThinkingChainCoordinator& m_coordinator;
    MuseumSeedRequest m_request;
    QColor m_tint;
    bool m_usesCloud;
    std::function<void()> m_onRun;
    MuseumChainMaterialRow::OnSelect m_onSelect;
    MuseumViewContext m_context;
    QVBoxLayout* m_content;
    QWidget* m_result = nullptr;
    MuseumChainGraphView* m_graph = nullptr;
    MuseumChainControls* m_controls = nullptr;
    QList<MuseumHistoryFinding> m_shownFindings;
};

} // namespace velmora
