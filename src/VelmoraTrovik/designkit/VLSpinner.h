#pragma once

#include <QWidget>

class QTimer;

namespace velmora {

// A small indeterminate progress ring that turns while it is visible and
// animating; a ring that does not animate rests on its first frame.
class VLSpinner final : public QWidget {
    Q_OBJECT

public:
    explicit VLSpinner(int diameter = 14, QWidget* parent = nullptr);

    QSize sizeHint() const override { return { m_diameter, m_diameter }; }
    bool isSpinning() const;
    void setAnimating(bool animating);
    bool isAnimating() const { return m_animating; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    int m_angle = 0;
    bool m_animating = true;
    QTimer* m_timer = nullptr;
};

} // namespace velmora
