#pragma once

#include <QScrollBar>

namespace velmora {

// A light scroll bar for notebook-like text: no track, and a knob composited
// as one unit at 38 % opacity, or at full strength when the desktop asks for
// more contrast.
class VLNotebookScroller : public QScrollBar {
    Q_OBJECT

public:
    static constexpr qreal kKnobOpacity = 0.38;

    explicit VLNotebookScroller(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~VLNotebookScroller() override;

    // The opacity the knob is drawn at.
    qreal knobOpacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace velmora
