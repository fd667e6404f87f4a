#pragma once

#include <QScrollBar>

class QTimer;

namespace velmora {

// A light scroll bar for notebook-like text: no track, and a knob composited
// as one unit at 38 % opacity, or at full strength when the desktop asks for
// more contrast. Where the style floats scroll bars over the content, the
// knob shows only while the position changes (and a second after) or while
// the pointer is over it.
class VLNotebookScroller : public QScrollBar {
    Q_OBJECT

public:
    static constexpr qreal kKnobOpacity = 0.38;

    explicit VLNotebookScroller(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~VLNotebookScroller() override;

    // The opacity the knob is drawn at.
    qreal knobOpacity() const;
    // Whether the knob is drawn now.
    bool isKnobShown() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void sliderChange(SliderChange change) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool isTransient() const;

    QTimer* m_flashTimer = nullptr;
    bool m_hovered = false;
};

} // namespace velmora
