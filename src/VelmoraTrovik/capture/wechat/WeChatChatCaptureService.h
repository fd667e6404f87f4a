#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/capture/wechat/WeChatCaptureTypes.h"

#include <QList>
#include <QObject>
#include <QRectF>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace velmora {

// Works beside the WeChat desktop client, another party's program whose
// windows it lists and never changes. It lists the WeChat windows on screen,
// reads and requests the two permissions a capture needs (reading other
// windows' pixels, and accessibility for scrolling through more than one
// page), and holds the observable state of one capture: the candidate
// windows, whether a capture runs, its page progress, the messages collected
// so far, the running capture's task and a stop request.
//
// The desktop reaches it only through its operations. Every call is
// synchronous and runs on the main thread, where the published properties
// change; an accessibility query waits for the WeChat process to answer. It
// reads another program's chats, so its log lines carry counts only, never
// titles, names or text.
class WeChatChatCaptureService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<velmora::WeChatWindowCandidate> availableWindows READ availableWindows NOTIFY
            availableWindowsChanged)
    Q_PROPERTY(bool isCapturing READ isCapturing WRITE setIsCapturing NOTIFY isCapturingChanged)
    Q_PROPERTY(int progressPage READ progressPage WRITE setProgressPage NOTIFY progressPageChanged)
    Q_PROPERTY(int progressTotalPages READ progressTotalPages WRITE setProgressTotalPages NOTIFY
            progressTotalPagesChanged)
    Q_PROPERTY(int collectedMessageCount READ collectedMessageCount WRITE setCollectedMessageCount NOTIFY
            collectedMessageCountChanged)

public:
    // The failures of a capture, each raised in the situation its text names.
    enum class CaptureError {
        // No X11 session: no X11 display answers (a native Wayland session).
        requiresMacOS14,
        // The window's pixels cannot be read.
        screenRecordingPermissionDenied,
        // More than one page was asked for without accessibility; a single
        // page needs none.
        accessibilityPermissionDenied,
        // No WeChat chat window is on screen.
        weChatWindowNotFound,
        // No chat message was recognised in the window.
        emptyChatContent,
    };

    // One entry of the window server's list, as read: any field may be
    // missing.
    struct ServerWindow {
        // 0 is the layer of ordinary application windows.
        std::optional<int> layer;
        std::optional<quint32> number;
        std::optional<qint32> ownerPID;
        std::optional<QString> ownerName;
        // Global screen coordinates in device-independent pixels.
        std::optional<QRectF> bounds;
        std::optional<QString> name;
    };

    // One top-level window of a process as the accessibility tree shows it;
    // a frame that could not be read is the null rectangle.
    struct AccessibilityWindow {
        QRectF frame;
        QString title;
        bool operator==(const AccessibilityWindow&) const = default;
    };

    struct Operations {
        // The windows on screen, front to back; absent when the window server
        // cannot be read.
        std::function<std::optional<QList<ServerWindow>>()> windowList;
        // The processes of the WeChat client now running.
        std::function<QSet<qint32>()> runningWeChatProcesses;
        // The process's top-level windows in the accessibility tree, in its
        // order; empty when the query fails.
        std::function<QList<AccessibilityWindow>(qint32 pid)> accessibilityWindows;
        // Whether other windows' pixels can be read; never asks the user.
        std::function<bool()> screenRecordingAccess;
        // Whether this process may read and drive other applications through
        // the accessibility tree; never asks the user.
        std::function<bool()> accessibilityTrusted;
        // Opens the desktop's accessibility settings.
        std::function<void()> openAccessibilitySettings;
    };

    // A new service is idle: no candidates, no capture, no task, no stop
    // request. Every operation must be set; `interfaceLanguage` picks the
    // language of the error descriptions each time one is built.
    WeChatChatCaptureService(
        Operations operations, LanguageProvider interfaceLanguage, QObject* parent = nullptr);
    ~WeChatChatCaptureService() override;

    // The smallest window, in each direction, that can show a chat.
    static constexpr double kMinimumWindowSide = 300;
    // How far an accessibility window's origin may lie from the window's,
    // in each direction (strictly less), to lend it its title.
    static constexpr double kTitleFrameTolerance = 12;

    bool hasScreenRecordingPermission() const;
    bool hasAccessibilityPermission() const;
    // Nothing on this desktop grants either permission from here: the
    // screen-recording request only reads the state back, and the
    // accessibility request opens the desktop's accessibility settings while
    // it is off. Callers read the outcome through the two checks above.
    void requestScreenRecordingPermission();
    void requestAccessibilityPermission();

    // Lists the WeChat windows on screen, front to back, publishes the list
    // as availableWindows and returns it. An unreadable window list gives the
    // empty list, published like any other.
    QList<WeChatWindowCandidate> refreshAvailableWindows();

    // Asks the running capture to finish with the pages it has.
    void requestStopSavingCurrentProgress();
    // Raises the stop request, cancels and forgets the running capture's task
    // and clears isCapturing; the progress counters, the candidates and the
    // stop request stay as they are.
    void cancelCapture();

    const QList<WeChatWindowCandidate>& availableWindows() const { return m_availableWindows; }
    bool isCapturing() const { return m_isCapturing; }
    int progressPage() const { return m_progressPage; }
    int progressTotalPages() const { return m_progressTotalPages; }
    int collectedMessageCount() const { return m_collectedMessageCount; }
    const std::optional<TaskHandle>& activeTask() const { return m_activeTask; }
    bool stopRequested() const { return m_stopRequested; }

    // The state a running capture keeps: it starts with the stop request
    // cleared and its task in activeTask, keeps isCapturing true while it
    // runs and reports its progress. Each published value notifies only when
    // it changes.
    void setIsCapturing(bool capturing);
    void setProgressPage(int page);
    void setProgressTotalPages(int pages);
    void setCollectedMessageCount(int count);
    void setActiveTask(std::optional<TaskHandle> task);
    void setStopRequested(bool requested);

    // The error's text in the interface language of the moment.
    QString errorDescription(CaptureError error) const;
    static QString errorDescription(CaptureError error, AppLanguage language);

Q_SIGNALS:
    void availableWindowsChanged();
    void isCapturingChanged(bool capturing);
    void progressPageChanged(int page);
    void progressTotalPagesChanged(int pages);
    void collectedMessageCountChanged(int count);

private:
    // The process's accessibility windows with their titles trimmed.
    QList<AccessibilityWindow> readAXWindowTitles(qint32 pid) const;
    void assertMainThread() const;

    const Operations m_operations;
    const LanguageProvider m_interfaceLanguage;

    QList<WeChatWindowCandidate> m_availableWindows;
    bool m_isCapturing = false;
    int m_progressPage = 0;
    int m_progressTotalPages = 0;
    int m_collectedMessageCount = 0;
    std::optional<TaskHandle> m_activeTask;
    bool m_stopRequested = false;
};

} // namespace velmora
