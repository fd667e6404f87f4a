#pragma once

#include "VelmoraTrovik/capture/wechat/WeChatChatCaptureService.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace velmora {

class X11Desktop;

// What the WeChat chat capture reads of an X11 desktop: the window manager's
// window list, the processes of the Linux WeChat client and their top-level
// windows on the accessibility bus. Holds its own connection to $DISPLAY.
// Main thread only; with a QGuiApplication, frames are converted to its
// primary screen's device-independent pixels.
class X11WeChatDesktop {
public:
    X11WeChatDesktop();
    ~X11WeChatDesktop();
    X11WeChatDesktop(const X11WeChatDesktop&) = delete;
    X11WeChatDesktop& operator=(const X11WeChatDesktop&) = delete;

    // The process name of the Linux client, compared without regard to case.
    static inline const QString weChatProcessName = QStringLiteral("wechat");

    // Whether an X11 display answers: then every window can be read.
    bool isDisplayAvailable() const;

    // The managed windows that are mapped and not minimised, topmost first
    // (_NET_CLIENT_LIST_STACKING). Windows without a window type or of the
    // normal type are on layer 0, every other type (docks, dialogs, menus,
    // splash screens...) on layer 1. The owner's name is WM_CLASS's class
    // name, else the process name; the name is _NET_WM_NAME, else WM_NAME.
    // Absent without a display or a window manager that publishes the list.
    std::optional<QList<WeChatChatCaptureService::ServerWindow>> windowList() const;

    // The processes whose name is "wechat", in any case.
    static QSet<qint32> runningWeChatProcesses(const QString& procRoot = QStringLiteral("/proc"));

    // The names and screen extents of the process's top-level windows on
    // the accessibility bus, in the tree's order; empty when the process
    // publishes no tree or the query fails.
    QList<WeChatChatCaptureService::AccessibilityWindow> accessibilityWindows(qint32 pid) const;

    // Device pixels per device-independent pixel of the screen frames are
    // given in; 1 without a QGuiApplication.
    static qreal devicePixelRatio();

private:
    std::unique_ptr<X11Desktop> m_x11;
};

} // namespace velmora
