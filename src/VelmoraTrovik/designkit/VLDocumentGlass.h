#pragma once

#include "VelmoraTrovik/designkit/VLAppearance.h"

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace velmora {

// The shared glass look of the document window's small round and pill-shaped
// controls.
//
// Qt cannot blur what lies behind a window, so the glass is a tint opaque
// enough to keep text readable, with a hairline outline and a faint shadow.
// When the desktop asks to reduce transparency it becomes an opaque fill with
// the outline only. Increased contrast strengthens the outline.
class VLDocumentGlass {
public:
    enum class Shape { circle, capsule };

    struct Rendering {
        bool opaque = false;
        QColor fill;
        QColor stroke;
        qreal strokeWidth = 0.75;
        bool shadow = false;

        bool operator==(const Rendering&) const = default;
    };

    // Shadow: black at 4 %, radius 6, moved 2 down.
    static constexpr qreal kShadowOpacity = 0.04;
    static constexpr qreal kShadowRadius = 6;
    static constexpr QPointF kShadowOffset { 0, 2 };

    // `interactive` asks for a livelier glass where the platform has one;
    // here it changes nothing.
    static Rendering rendering(
        VLAppearance appearance, VLAccessibilitySettings accessibility, bool interactive = false);
    static QPainterPath path(Shape shape, const QRectF& rect);
    static void paint(QPainter& painter, const QRectF& rect, Shape shape, const Rendering& rendering);
};

// A widget that draws the glass behind its children; the caller sets its
// size and any padding.
class VLDocumentGlassSurface : public QWidget {
    Q_OBJECT

public:
    VLDocumentGlassSurface(VLDocumentGlass::Shape shape, bool interactive, QWidget* parent = nullptr);
    ~VLDocumentGlassSurface() override;

    VLDocumentGlass::Shape shape() const { return m_shape; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const VLDocumentGlass::Shape m_shape;
    const bool m_interactive;
};

class VLDocumentGlassCircle : public VLDocumentGlassSurface {
    Q_OBJECT

public:
    explicit VLDocumentGlassCircle(bool interactive = false, QWidget* parent = nullptr)
        : VLDocumentGlassSurface(VLDocumentGlass::Shape::circle, interactive, parent)
    {
    }
};

class VLDocumentGlassCapsule : public VLDocumentGlassSurface {
    Q_OBJECT

public:
    explicit VLDocumentGlassCapsule(bool interactive = false, QWidget* parent = nullptr)
        : VLDocumentGlassSurface(VLDocumentGlass::Shape::capsule, interactive, parent)
    {
    }
};

// Groups neighbouring glass controls in a row. Without a platform glass
// container there is nothing to blend, so it only lays them out 12 apart.
class VLDocumentGlassGroup : public QWidget {
    Q_OBJECT

public:
    explicit VLDocumentGlassGroup(QWidget* parent = nullptr);
    ~VLDocumentGlassGroup() override;

    void addWidget(QWidget* widget);
};

} // namespace velmora
