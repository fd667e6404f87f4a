#include "VelmoraTrovik/adapters/capture/X11WeChatDesktop.h"

#include "VelmoraPlatform/delivery/AtspiAccessibility.h"
#include "VelmoraPlatform/delivery/X11Desktop.h"
#include "VelmoraPlatform/process/ProcessTable.h"

#include <QGuiApplication>
#include <QScreen>

namespace velmora {

namespace {

// A client with more top-level windows than this is not the chat client.
constexpr int kMaxAccessibilityWindows = 256;

const QString kStandardTypePrefix = QStringLiteral("_NET_WM_WINDOW_TYPE_");
const QString kNormalType = QStringLiteral("_NET_WM_WINDOW_TYPE_NORMAL");

// Window managers take the first type of the list they know; a toolkit's
// own types (KDE's override type, say) come before the standard one.
int layerOf(const std::optional<QStringList>& types)
{
    if (!types)
        return 0;
    for (const QString& type : *types) {
        if (type.startsWith(kStandardTypePrefix))
            return type == kNormalType ? 0 : 1;
    }
    return 0;
}

QRectF inDeviceIndependentPixels(const QRectF& frame, qreal ratio)
{
    return QRectF(frame.x() / ratio, frame.y() / ratio, frame.width() / ratio, frame.height() / ratio);
}

} // namespace

X11WeChatDesktop::X11WeChatDesktop() : m_x11(std::make_unique<X11Desktop>()) { }

X11WeChatDesktop::~X11WeChatDesktop() = default;

bool X11WeChatDesktop::isDisplayAvailable() const
{
    return m_x11->isConnected();
}

qreal X11WeChatDesktop::devicePixelRatio()
{
    const QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    return ratio > 0 ? ratio : 1.0;
}

std::optional<QList<WeChatChatCaptureService::ServerWindow>> X11WeChatDesktop::windowList() const
{
    const std::optional<QList<quint32>> windows = m_x11->windowsFrontToBack();
    if (!windows)
        return std::nullopt;
    const qreal ratio = devicePixelRatio();
    QList<WeChatChatCaptureService::ServerWindow> list;
    for (const quint32 window : *windows) {
        if (m_x11->isWindowHidden(window))
            continue;
        WeChatChatCaptureService::ServerWindow entry;
        entry.number = window;
        entry.layer = layerOf(m_x11->windowTypes(window));
        entry.ownerPID = m_x11->windowProcessIdentifier(window);
        if (const std::optional<X11WindowClass> windowClass = m_x11->windowClass(window);
            windowClass && !windowClass->className.isEmpty())
            entry.ownerName = windowClass->className;
        else if (entry.ownerPID)
            entry.ownerName = ProcessTable::processName(*entry.ownerPID);
        if (const std::optional<QRect> frame = m_x11->windowFrame(window))
            entry.bounds = inDeviceIndependentPixels(QRectF(*frame), ratio);
        entry.name = m_x11->windowTitle(window);
        if (!entry.name)
            entry.name = m_x11->legacyWindowName(window);
        list.append(entry);
    }
    return list;
}

QSet<qint32> X11WeChatDesktop::runningWeChatProcesses(const QString& procRoot)
{
    const QList<qint32> pids = ProcessTable::processesNamed(weChatProcessName, Qt::CaseInsensitive, procRoot);
    return QSet<qint32>(pids.begin(), pids.end());
}

QList<WeChatChatCaptureService::AccessibilityWindow> X11WeChatDesktop::accessibilityWindows(qint32 pid) const
{
    QList<WeChatChatCaptureService::AccessibilityWindow> windows;
    const AtspiElementRef application = AtspiAccessibility::applicationElement(pid);
    if (!application)
        return windows;
    const qreal ratio = devicePixelRatio();
    for (const AtspiElementRef& window : application->children(kMaxAccessibilityWindows)) {
        WeChatChatCaptureService::AccessibilityWindow entry;
        entry.title = window->name().value_or(QString());
        if (const std::optional<QRect> extents = window->screenExtents())
            entry.frame = inDeviceIndependentPixels(QRectF(*extents), ratio);
        windows.append(entry);
    }
    return windows;
}

} // namespace velmora
