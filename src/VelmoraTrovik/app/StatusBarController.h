#pragma once

#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/app/StatusBarControlling.h"
#include "VelmoraTrovik/dictation/RecordingStatus.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QIcon;
class QMenu;

namespace velmora {

class Pasteboard;
class RecordingViewModel;
class StatusBar;
class StatusItem;
class WindowRouter;

// The application's item in the desktop's status area: the brand icon and a
// short menu to open the workbench or the settings, to quit, and to act on
// the last short dictation's result. Attachment is verified (the item must be
// showable and carry a non-empty icon) and retried after 0.25, 1 and 3
// seconds, because a fresh item is not always ready at once. Main thread
// only; attach, ensureAttached and updateIcon hop there from other threads.
class StatusBarController : public QObject, public StatusBarControlling {
    Q_OBJECT

public:
    using StatusItemFactory = std::function<std::shared_ptr<StatusItem>(StatusBar&)>;
    using StatusItemRemover = std::function<void(StatusBar&, StatusItem&)>;
    using RetryScheduler = std::function<void(double delaySeconds, std::function<void()> work)>;

    // Optional collaborators; empty ones get the defaults: items from the
    // bar, retries on `clock`, the desktop clipboard, and a quit of the
    // application's event loop.
    struct Options {
        StatusItemFactory statusItemFactory;
        StatusItemRemover statusItemRemover;
        RetryScheduler attachmentRetryScheduler;
        std::function<std::shared_ptr<Pasteboard>()> generalPasteboard;
        // Asks the application to terminate; the graceful quit decides.
        std::function<void()> requestTermination;
    };

    // The rows the menu can have.
    enum class MenuRow { open, copyResult, useAI, restore, settings, quit, separator };
    // What the rows depend on.
    struct MenuState {
        bool hasViewModel = false;
        std::optional<QString> pendingClipboardDeliveryText;
        std::optional<QString> pendingStructuredAdvice;
        bool structuredAdviceAccepted = false;
        std::optional<QString> lastRawDeliverable;

        bool operator==(const MenuState&) const = default;
    };

    static constexpr double kRetryDelays[3] = { 0.25, 1.0, 3.0 };

    StatusBarController(RecordingViewModel* viewModel, WindowRouter* windowRouter,
        std::function<bool()> longSessionActivityProvider, Clock& clock, Options options = {},
        QObject* parent = nullptr);
    ~StatusBarController() override;

    void attach(StatusBar& bar) override;
    void ensureAttached(StatusBar& bar) override;
    void detach() override;

    bool isAttached() const { return m_isAttached; }
    // Whether the attached item shows in the tray.
    bool isItemVisible() const;
    QMenu* menu() const { return m_menu.get(); }

    // Rows in menu order; rows that do not apply are left out.
    static QList<MenuRow> menuRows(const MenuState& state);
    static QString title(MenuRow row, AppLanguage language);
    MenuState menuState() const;
    // Clears `menu` and fills it with the rows of the current state.
    void populateMenu(QMenu* menu);

    void openLongSessionFromMenu();
    void copyPendingDeliveryFromMenu();
    void acceptStructuredAdviceFromMenu();
    void restoreRawDeliverableFromMenu();
    void openSettingsFromMenu();
    void quitFromMenu();

Q_SIGNALS:
    void isAttachedChanged();

private:
    // Calls `call` again on the controller's thread when called from
    // another one; true when it did.
    bool rerunOnOwnThread(void (StatusBarController::*call)(StatusBar&), StatusBar& bar);
    void attemptAttachment(StatusBar& bar, int retryIndex, quint64 generation);
    void scheduleAttachmentRetry(StatusBar& bar, int retryIndex, quint64 generation);
    void updateIcon(RecordingStatus status);
    void putIcon(StatusItem& item);
    static bool isRenderable(const StatusItem& item);
    void setAttached(bool value);
    void subscribeToStatus();
    RecordingStatus currentStatus() const;
    void writeToClipboard(const QString& text, const char* logFormat);

    QPointer<RecordingViewModel> m_viewModel;
    QPointer<WindowRouter> m_windowRouter;
    std::function<bool()> m_longSessionActivityProvider;
    Clock& m_clock;
    Options m_options;
    bool m_isAttached = false;
    std::shared_ptr<StatusItem> m_statusItem;
    StatusBar* m_attachedStatusBar = nullptr;
    QMetaObject::Connection m_statusConnection;
    RecordingStatus m_lastStatus = RecordingStatus::idle;
    quint64 m_attachmentGeneration = 0;
    std::unique_ptr<QMenu> m_menu;
    std::shared_ptr<Pasteboard> m_defaultPasteboard;
    TaskKeeper m_tasks;
};

} // namespace velmora
