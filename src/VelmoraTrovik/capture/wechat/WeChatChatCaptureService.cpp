#include "VelmoraTrovik/capture/wechat/WeChatChatCaptureService.h"

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/capture/CaptureTexts.h"

#include <QHash>
#include <QThread>

#include <cmath>

namespace velmora {

namespace {

// The client's own name for itself in its Chinese and its other builds.
const QString kChineseOwnerName = QStringLiteral("微信");
const QString kLatinOwnerName = QStringLiteral("WeChat");

bool isWeChatOwnerName(const QString& name)
{
    return name == kChineseOwnerName || name.compare(kLatinOwnerName, Qt::CaseInsensitive) == 0;
}

} // namespace

WeChatChatCaptureService::WeChatChatCaptureService(
    Operations operations, LanguageProvider interfaceLanguage, QObject* parent)
    : QObject(parent), m_operations(std::move(operations)), m_interfaceLanguage(std::move(interfaceLanguage))
{
    if (!m_operations.windowList || !m_operations.runningWeChatProcesses || !m_operations.accessibilityWindows
        || !m_operations.screenRecordingAccess || !m_operations.accessibilityTrusted
        || !m_operations.openAccessibilitySettings)
        qFatal("WeChatChatCaptureService: an operation is missing");
}

WeChatChatCaptureService::~WeChatChatCaptureService() = default;

void WeChatChatCaptureService::assertMainThread() const
{
    Q_ASSERT(QThread::currentThread() == thread());
}

bool WeChatChatCaptureService::hasScreenRecordingPermission() const
{
    return m_operations.screenRecordingAccess();
}

bool WeChatChatCaptureService::hasAccessibilityPermission() const
{
    return m_operations.accessibilityTrusted();
}

void WeChatChatCaptureService::requestScreenRecordingPermission()
{
    // Every X11 client may read every window, so there is nothing to ask
    // for; without a display there is no settings page that would help.
    if (!m_operations.screenRecordingAccess())
        TROVLOG_INFO(
            Trovlog::general(), "WeChatChatCaptureService: no X11 display answers; windows cannot be read");
}

void WeChatChatCaptureService::requestAccessibilityPermission()
{
    if (m_operations.accessibilityTrusted())
        return;
    m_operations.openAccessibilitySettings();
}

QList<WeChatChatCaptureService::AccessibilityWindow> WeChatChatCaptureService::readAXWindowTitles(
    qint32 pid) const
{
    QList<AccessibilityWindow> windows = m_operations.accessibilityWindows(pid);
    for (AccessibilityWindow& window : windows)
        window.title = TextTrimming::trimmedWhitespacesAndNewlines(window.title);
    return windows;
}

QList<WeChatWindowCandidate> WeChatChatCaptureService::refreshAvailableWindows()
{
    assertMainThread();
    const std::optional<QList<ServerWindow>> serverWindows = m_operations.windowList();
    QList<WeChatWindowCandidate> candidates;
    if (!serverWindows) {
        TROVLOG_INFO(Trovlog::general(), "WeChatChatCaptureService: the window list is unavailable");
        m_availableWindows = candidates;
        Q_EMIT availableWindowsChanged();
        return candidates;
    }

    const QSet<qint32> weChatProcesses = m_operations.runningWeChatProcesses();
    // Titles from the accessibility tree stand in for blank window titles,
    // but only for processes known to be the client: a window matched by
    // its owner's name alone could belong to anyone.
    QHash<qint32, QList<AccessibilityWindow>> accessibilityWindows;
    if (m_operations.accessibilityTrusted()) {
        for (const qint32 pid : weChatProcesses)
            accessibilityWindows.insert(pid, readAXWindowTitles(pid));
    }

    for (const ServerWindow& window : *serverWindows) {
        if (!window.layer || *window.layer != 0)
            continue;
        if (!window.number || !window.ownerPID)
            continue;
        const qint32 pid = *window.ownerPID;
        QString ownerName = window.ownerName.value_or(QString());
        if (!weChatProcesses.contains(pid) && !isWeChatOwnerName(ownerName))
            continue;
        if (!window.bounds)
            continue;
        const QRectF bounds = *window.bounds;
        if (bounds.width() < kMinimumWindowSide || bounds.height() < kMinimumWindowSide)
            continue;

        QString title = TextTrimming::trimmedWhitespacesAndNewlines(window.name.value_or(QString()));
        if (title.isEmpty() && !accessibilityWindows.isEmpty()) {
            const auto found = accessibilityWindows.constFind(pid);
            if (found != accessibilityWindows.constEnd()) {
                const QRectF frame = bounds.normalized();
                for (const AccessibilityWindow& candidate : *found) {
                    const QRectF other = candidate.frame.normalized();
                    if (std::abs(other.left() - frame.left()) < kTitleFrameTolerance
                        && std::abs(other.top() - frame.top()) < kTitleFrameTolerance) {
                        title = candidate.title;
                        break;
                    }
                }
            }
        }
        if (ownerName.isEmpty())
            ownerName = kChineseOwnerName;
        candidates.append(WeChatWindowCandidate { *window.number, pid, ownerName, title, bounds });
    }

    TROVLOG_INFO(Trovlog::general(), "WeChatChatCaptureService: listed %lld of %lld windows",
        static_cast<long long>(candidates.size()), static_cast<long long>(serverWindows->size()));
    m_availableWindows = candidates;
    Q_EMIT availableWindowsChanged();
    return candidates;
}

void WeChatChatCaptureService::requestStopSavingCurrentProgress()
{
    setStopRequested(true);
}

void WeChatChatCaptureService::cancelCapture()
{
    setStopRequested(true);
    if (m_activeTask)
        m_activeTask->cancel();
    m_activeTask.reset();
    setIsCapturing(false);
}

void WeChatChatCaptureService::setIsCapturing(bool capturing)
{
    assertMainThread();
    if (m_isCapturing == capturing)
        return;
    m_isCapturing = capturing;
    Q_EMIT isCapturingChanged(capturing);
}

void WeChatChatCaptureService::setProgressPage(int page)
{
    assertMainThread();
    if (m_progressPage == page)
        return;
    m_progressPage = page;
    Q_EMIT progressPageChanged(page);
}

void WeChatChatCaptureService::setProgressTotalPages(int pages)
{
    assertMainThread();
    if (m_progressTotalPages == pages)
        return;
    m_progressTotalPages = pages;
    Q_EMIT progressTotalPagesChanged(pages);
}

void WeChatChatCaptureService::setCollectedMessageCount(int count)
{
    assertMainThread();
    if (m_collectedMessageCount == count)
        return;
    m_collectedMessageCount = count;
    Q_EMIT collectedMessageCountChanged(count);
}

void WeChatChatCaptureService::setActiveTask(std::optional<TaskHandle> task)
{
    m_activeTask = std::move(task);
}

void WeChatChatCaptureService::setStopRequested(bool requested)
{
    m_stopRequested = requested;
}

QString WeChatChatCaptureService::errorDescription(CaptureError error) const
{
    return errorDescription(error, m_interfaceLanguage());
}

QString WeChatChatCaptureService::errorDescription(CaptureError error, AppLanguage language)
{
    switch (error) {
    case CaptureError::requiresMacOS14:
        return CaptureTexts::requiresX11Session(language);
    case CaptureError::screenRecordingPermissionDenied:
        return CaptureTexts::screenRecordingPermissionDenied(language);
    case CaptureError::accessibilityPermissionDenied:
        return CaptureTexts::accessibilityPermissionDenied(language);
    case CaptureError::weChatWindowNotFound:
        return CaptureTexts::weChatWindowNotFound(language);
    case CaptureError::emptyChatContent:
        return CaptureTexts::emptyChatContent(language);
    }
    return CaptureTexts::weChatWindowNotFound(language);
}

} // namespace velmora
