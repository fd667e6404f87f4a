#pragma once

#include "VelmoraTrovik/museum/index/MuseumReading.h"
#include "VelmoraTrovik/museum/reading/MuseumChainGraphView.h"

#include <functional>

class QVBoxLayout;

namespace velmora {

class MuseumThinkingChainCoordinator;

// The strip under every chain: the run, extend or rebuild choices, the
// running stage with Stop, the short-dictation switch and its cloud note,
// and the last failure. Follows the coordinator's state for its key; starts
// nothing itself but the callbacks it is given.
class MuseumChainControls final : public QWidget {
    Q_OBJECT

public:
    using Inputs = MuseumChainControlsState::Inputs;

    MuseumChainControls(MuseumThinkingChainCoordinator& coordinator, const Inputs& inputs, std::function<void()> onRun,
        std::function<void()> onExtend, const MuseumViewContext& context, QWidget* parent = nullptr);

    void setInputs(const Inputs& inputs);
    const MuseumChainControlsState& state() const { return m_state; }

private:
    void rebuild();

    MuseumThinkingChainCoordinator& m_coordinator;
    Inputs m_inputs;
    std::function<void()> m_onRun;
    std::function<void()> m_onExtend;
    MuseumViewContext m_context;
    MuseumChainControlsState m_state;
    QVBoxLayout* m_layout;
    QWidget* m_body = nullptr;
};

// The thinking chain of one keyword inside the reading panel: an
// introduction or the saved chain's header and graph, then the controls.
class MuseumTopicChainPanel final : public QWidget {
    Q_OBJECT

public:
    MuseumTopicChainPanel(MuseumThinkingChainCoordinator& coordinator, const MuseumTopic& topic,
        const QList<MuseumReadingCard>& cards, const QColor& tint, bool usesCloud, std::function<void()> onRun,
        std::function<void()> onExtend, MuseumChainMaterialRow::OnSelect onSelect, const MuseumViewContext& context,
        QWidget* parent = nullptr);

    void setCards(const QList<MuseumReadingCard>& cards);
    MuseumChainGraphView* graph() const { return m_graph; }
    MuseumChainControls* controls() const { return m_controls; }
    QString key() const;

private:
    void refresh();

    MuseumThinkingChainCoordinator& m_coordinator;
    MuseumTopic m_topic;
    QList<MuseumReadingCard> m_cards;
    QColor m_tint;
    bool m_usesCloud;
    std::function<void()> m_onRun;
    std::function<void()> m_onExtend;
    MuseumChainMaterialRow::OnSelect m_onSelect;
    MuseumViewContext m_context;
    QVBoxLayout* m_layout;
    QWidget* m_top = nullptr;
    MuseumChainGraphView* m_graph = nullptr;
    MuseumChainControls* m_controls = nullptr;
};

} // namespace velmora
