#pragma once

#include <QAbstractButton>

namespace velmora {

// The states of a document toolbar button that its look depends on.
struct VLDocumentToolbarButtonStyle {
    // Opacity of the primary-colour capsule behind the label: a selected
    // button keeps its fill whatever else holds and shows no pressed state.
    static qreal fillOpacity(bool selected, bool pressed, bool hovered);
    // Opacity of the label's ink.
    static qreal foregroundOpacity(bool selected) { return selected ? 1.0 : 0.85; }
    // Opacity of the whole button.
    static qreal buttonOpacity(bool enabled) { return enabled ? 1.0 : 0.4; }

    static constexpr int kHorizontalPadding = 6;
    static constexpr int kMinimumHeight = 30;
};

// A toolbar button of the document window: a label (text and/or icon) on a
// capsule that lights up when hovered, pressed or selected. Clicks count only
// inside the capsule.
class VLDocumentToolbarButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit VLDocumentToolbarButton(QWidget* parent = nullptr);
    ~VLDocumentToolbarButton() override;

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    bool isHovered() const { return m_hovered; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_selected = false;
    bool m_hovered = false;
};

} // namespace velmora
