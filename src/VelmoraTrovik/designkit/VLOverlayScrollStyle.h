#pragma once

#include <QWidget>

class QAbstractScrollArea;

namespace velmora {

// Keeps a scroll area's own scroll bar but makes it float over the content,
// show only as needed, and draw as a VLNotebookScroller.
//
// Either place a VLOverlayScrollStyle inside the scroll area's content (it
// configures its enclosing scroll area once it is placed, coalescing repeated
// requests), or call configure() directly. Main thread only.
class VLOverlayScrollStyle : public QWidget {
    Q_OBJECT

public:
    explicit VLOverlayScrollStyle(QWidget* parent = nullptr);
    ~VLOverlayScrollStyle() override;

    // Safe to call again: a scroll area keeps its one notebook scroller.
    static void configure(QAbstractScrollArea* scrollArea);

protected:
    bool event(QEvent* event) override;

private:
    void scheduleConfiguration();

    bool m_configurationPending = false;
};

} // namespace velmora
