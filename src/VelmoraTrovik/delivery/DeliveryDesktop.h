#pragma once

#include "VelmoraTrovik/delivery/AccessibilityElement.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

namespace velmora {

class Pasteboard;

// A running application as the window system reports it.
struct RunningApplicationInfo {
    qint32 processIdentifier = 0;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> localizedName;
    bool isTerminated = false;
    bool isHidden = false;
    bool operator==(const RunningApplicationInfo&) const = default;
};

// One entry of the on-screen window list, front to back. Each field is absent
// when the window system gave no value of the expected kind.
struct OnScreenWindowInfo {
    std::optional<qint64> ownerProcessIdentifier;
    std::optional<qint64> layer;
    std::optional<double> alpha;
    std::optional<QRectF> bounds;
    bool operator==(const OnScreenWindowInfo&) const = default;
};

// One key event of the paste keystroke, in the stored key model: the desktop
// layer maps the command key and V onto its own key codes.
struct PasteShortcutStep {
    quint16 virtualKey = 0;
    bool keyDown = false;
    quint64 flags = 0;
    bool operator==(const PasteShortcutStep&) const = default;
};

// What posting synthetic key events to a process came to. X11 cannot aim a
// keystroke at a process, so the live layer checks just before posting that
// the process still owns the active window, and refuses otherwise.
enum class KeyEventPostOutcome { posted, buildFailed, targetNotActive };

// Everything the text delivery needs of the desktop: applications, windows,
// the accessibility tree, the clipboard and synthetic key events. The live
// implementation sits over X11 and AT-SPI; tests script a fake. No call
// throws; failures answer false or absent.
class DeliveryDesktop {
public:
    virtual ~DeliveryDesktop() = default;

    virtual qint32 currentProcessIdentifier() const = 0;
    // Only reads the state; never prompts the user.
    virtual bool isAccessibilityTrusted() const = 0;

    virtual std::optional<RunningApplicationInfo> runningApplication(qint32 processIdentifier) const = 0;
    virtual std::optional<RunningApplicationInfo> frontmostApplication() const = 0;
    virtual bool unhideApplication(qint32 processIdentifier) = 0;
    // Brings the application and all its windows forward.
    virtual bool activateApplication(qint32 processIdentifier) = 0;

    // Fresh element references; absent when the bus cannot make one.
    virtual AXElementRef applicationElement(qint32 processIdentifier) = 0;
    virtual AXElementRef systemWideElement() = 0;

    // Absent when the list is unavailable.
    virtual std::optional<QList<OnScreenWindowInfo>> onScreenWindows() const = 0;

    virtual std::shared_ptr<Pasteboard> generalPasteboard() = 0;

    // Builds every event first and posts none unless all could be built; the
    // events go to the given process only.
    virtual KeyEventPostOutcome postKeyEvents(qint32 processIdentifier, const QList<PasteShortcutStep>& steps) = 0;
};

} // namespace velmora
