#pragma once

#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QSize>

#include <functional>

class QWidget;

namespace velmora {

// Whether the desktop composites windows (a compositing manager runs), and
// news of changes. The application binds it to the X server; an empty record
// stands for a desktop that composites.
struct VLCompositing {
    std::function<bool()> isActive;
    // Calls `onChange` on the main thread, for as long as `context` lives,
    // whenever the answer may have changed.
    std::function<void(QObject* context, std::function<void()> onChange)> observe;

    bool active() const { return !isActive || isActive(); }
};

// Keeps a frameless window with rounded corners right for the desktop it is
// shown on. Where a compositor runs, the window is translucent and draws its
// own corners, as before. Without one the window system shows translucent
// pixels black, so the window is made without translucency, draws itself
// opaque and gets its rounded corners from a shape mask. Follows a compositor
// that starts or stops; a window that was made without translucency keeps
// the mask until it is made anew. Main thread only.
class VLWindowSurface final : public QObject {
    Q_OBJECT

public:
    // Installs the surface on `window` (a top-level), owned by it. Call it
    // before the window is first shown, after its own attributes are set.
    static VLWindowSurface* install(QWidget* window, VLCompositing compositing, qreal cornerRadius);
    // The same for a window of another outline: `shape` gives the part of a
    // window of the given size that is drawn opaque.
    using Shape = std::function<QRegion(QSize)>;
    static VLWindowSurface* install(QWidget* window, VLCompositing compositing, Shape shape);

    // Whether the window of `widget` may show translucent pixels; true for a
    // window without a surface.
    static bool isTranslucent(const QWidget* widget);

    // The shape of a rounded rectangle of `size`.
    static QRegion roundedRegion(QSize size, qreal cornerRadius);

    bool translucent() const { return m_translucent; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    VLWindowSurface(QWidget* window, VLCompositing compositing, Shape shape);
    void apply();
    void applyMask();

    QPointer<QWidget> m_window;
    VLCompositing m_compositing;
    Shape m_shape;
    bool m_translucent = true;
};

} // namespace velmora
