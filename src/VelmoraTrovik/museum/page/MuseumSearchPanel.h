#pragma once

#include "VelmoraTrovik/museum/graph/MuseumGraph.h"
#include "VelmoraTrovik/museum/reading/MuseumViewKit.h"

#include "VelmoraBase/core/Clock.h"

#include <QWidget>

#include <functional>
#include <utility>

class QLabel;
class QPushButton;
class QScrollArea;

namespace velmora {

class MuseumRowButton;
class VLLazyColumn;

// The floating list of the nodes that match the museum's search: a count
// line, one row per node (a record's document symbol, or a keyword's colour
// dot and its count; the cross-project badge on a bridge), at most 380 high
// and scrolling with a floating indicator, and, when nothing matches, the
// button that opens the keyword library instead. A short key can match
// thousands of nodes: only the rows near the visible area have widgets,
// bound again to other nodes as the list scrolls. Main thread only.
class MuseumSearchPanel final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaximumListHeight = 380;

    struct Actions {
        std::function<void(const QString& nodeID)> pick;
        std::function<void()> findOrAdd;
    };

    MuseumSearchPanel(const MuseumViewContext& context, Clock& clock, Actions actions, QWidget* parent = nullptr);
    ~MuseumSearchPanel() override;

    void setResults(const QList<MuseumGraphNode>& results);
    void setContext(const MuseumViewContext& context);
    const QList<MuseumGraphNode>& results() const { return m_results; }

    // The badge number of a bridge: its projects, at least 2.
    static int badgeCount(const MuseumGraphNode& node);

    QLabel* countLine() const { return m_count; }
    QScrollArea* list() const { return m_scroll; }
    QPushButton* findOrAddButton() const { return m_findOrAdd; }
    VLLazyColumn* rowColumn() const { return m_column; }
    // The row of result `index`; null while it is away from the visible area.
    MuseumRowButton* row(int index) const;
    // The results that have a row widget now: [first, second).
    std::pair<int, int> rowsWithWidgets() const;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void fitListHeight();
    // Binds `spare` (or a new row of the node's kind) to result `index`.
    QWidget* bindRow(int index, QWidget* spare);

    MuseumViewContext m_context;
    Clock& m_clock;
    Actions m_actions;
    QList<MuseumGraphNode> m_results;
    QLabel* m_count = nullptr;
    QScrollArea* m_scroll = nullptr;
    VLLazyColumn* m_column = nullptr;
    QPushButton* m_findOrAdd = nullptr;
};

} // namespace velmora
