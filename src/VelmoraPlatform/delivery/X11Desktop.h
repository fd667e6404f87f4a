#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

struct xcb_connection_t;

namespace velmora {

// What happened to one paste keystroke.
enum class PasteKeystrokeOutcome {
    posted,
    // The active window no longer belongs to the process the paste was meant
    // for; nothing was sent, since XTest would type into whoever is in front.
    targetLost,
    // No display, no XTest, or no key produces V or Control.
    unavailable,
};

// The X11 key codes of the paste keystroke for the keyboard's active group.
struct PasteKeyCodes {
    quint8 control = 0;
    quint8 v = 0;
    bool operator==(const PasteKeyCodes&) const = default;
};

// WM_CLASS of a client window.
struct X11WindowClass {
    QString instanceName;
    QString className;
    bool operator==(const X11WindowClass&) const = default;
};

// The window manager's view of the desktop through the EWMH root properties,
// and synthetic key events through XTest. Holds its own connection to
// $DISPLAY, so it works beside whatever connection Qt keeps. Every query
// answers absent or false when the display, the window manager or the
// property does not answer. Main thread only.
class X11Desktop {
public:
    X11Desktop();
    ~X11Desktop();
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    bool isConnected() const;

    // _NET_ACTIVE_WINDOW; absent when no window is active.
    std::optional<quint32> activeWindow() const;
    // _NET_WM_PID of a client window.
    std::optional<qint32> windowProcessIdentifier(quint32 window) const;
    std::optional<qint32> activeProcessIdentifier() const;
    // _NET_CLIENT_LIST_STACKING, topmost first.
    std::optional<QList<quint32>> windowsFrontToBack() const;
    // The window's frame in root coordinates.
    std::optional<QRect> windowFrame(quint32 window) const;
    // Minimised (_NET_WM_STATE_HIDDEN) or not mapped.
    bool isWindowHidden(quint32 window) const;
    // _NET_WM_NAME.
    std::optional<QString> windowTitle(quint32 window) const;
    // WM_NAME, the older title that clients without _NET_WM_NAME set.
    std::optional<QString> legacyWindowName(quint32 window) const;
    // WM_CLASS: the instance and the class name of the client.
    std::optional<X11WindowClass> windowClass(quint32 window) const;
    // _NET_WM_WINDOW_TYPE: the names of its first 16 atoms, in the client's
    // order of preference ("_NET_WM_WINDOW_TYPE_NORMAL"...); absent when
    // unset.
    std::optional<QStringList> windowTypes(quint32 window) const;

    // Asks the window manager to activate the window, as a pager would
    // (source indication 2), which focus-stealing prevention lets through.
    bool activateWindow(quint32 window);
    // Activates the topmost window of the process.
    bool activateProcess(qint32 processIdentifier);

    // Whether a key that carries a modifier (Shift, Control, Alt, Super...)
    // is held down on the keyboard now; absent when the server cannot tell.
    std::optional<bool> isModifierKeyHeld() const;

    std::optional<PasteKeyCodes> pasteKeyCodes() const;
    // Control+V through XTest, sent only while the active window still
    // belongs to the process.
    PasteKeystrokeOutcome postPasteShortcut(qint32 processIdentifier);

private:
    quint32 atom(const char* name) const;
    std::optional<QList<quint32>> cardinalList(quint32 window, quint32 property, quint32 type) const;
    // An 8-bit property of any type, with the type's atom.
    std::optional<std::pair<quint32, QByteArray>> byteProperty(quint32 window, quint32 property) const;

    xcb_connection_t* connection_ = nullptr;
    quint32 root_ = 0;
};

} // namespace velmora
