#pragma once

#include "VelmoraTrovik/designkit/VLAppearance.h"

#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmora {

// How the museum page shares its width between the network and the reading
// panel while a keyword is open.
namespace MuseumReadingSplit {

inline constexpr int kDividerWidth = 7;
inline constexpr double kMinimumRatio = 0.26;
inline constexpr double kMaximumRatio = 0.6;

// The network column's width for a page `pageWidth` wide; 0 hides the
// network (and the divider). Without an open topic the network takes the row.
int graphWidth(double pageWidth, bool hasTopic, bool collapsesGraph, std::optional<double> customRatio);

// The share a drag asks for: `baseWidth` plus the drag's horizontal
// translation over the page width, clamped to the allowed shares.
double draggedRatio(double baseWidth, double translation, double pageWidth);

} // namespace MuseumReadingSplit

// The 7-point strip between the network and the reading panel. Hovering
// shows the left-right resize cursor (always restored once, also when the
// strip goes away under the pointer); dragging reports the horizontal
// translation from where the drag began, once it has moved 2 points;
// double-clicking asks for the automatic share. Main thread only.
class MuseumReadingSplitDivider final : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(double translation)> onDragChanged;
        std::function<void()> onDragEnded;
        std::function<void()> onDoubleClick;
    };

    explicit MuseumReadingSplitDivider(Callbacks callbacks, QWidget* parent = nullptr);
    ~MuseumReadingSplitDivider() override;

    void setAppearance(VLAppearance appearance);
    bool isHovering() const { return m_hovering; }
    bool isDragging() const { return m_dragging; }

    QSize sizeHint() const override { return { MuseumReadingSplit::kDividerWidth, 0 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void setHovering(bool hovering);

    Callbacks m_callbacks;
    VLAppearance m_appearance = VLAppearance::light;
    bool m_hovering = false;
    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_pressGlobal;
};

} // namespace velmora
