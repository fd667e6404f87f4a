/*
 * Keeps one tray item attached to a status bar and turns its menu into actions on the view model,
 * the windows and the clipboard. An attach first detaches, then makes, fills and shows an item; a
 * failed try is followed by another through the retry scheduler until the delays run out.
 * Detaching raises a generation number, which turns retries booked earlier into no-ops. Once
 * attached, queued status changes refresh the icon, and the menu is rebuilt from a snapshot of the
 * view model when it is about to show.
 */
#include "VelmoraTrovik/app/StatusBarController.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraPlatform/delivery/SystemClipboard.h"
#include "VelmoraTrovik/adapters/delivery/ClipboardPasteboard.h"
#include "VelmoraTrovik/app/AppTexts.h"
#include "VelmoraTrovik/app/StatusBar.h"
#include "VelmoraTrovik/app/WindowRouter.h"
#include "VelmoraTrovik/delivery/Pasteboard.h"
#include "VelmoraTrovik/designkit/BrandIcon.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include <QCoreApplication>
#include <QMenu>
#include <QThread>

#include <chrono>

namespace velmora {

namespace {

// Renders the brand icon to a single pixmap at the tray size and keeps the original icon if that
// yields nothing. The mask flag lets platforms with template images tint the icon to match their
// bar.
QIcon preparedIcon()
{
    QIcon icon = BrandIcon::statusBarTemplate();
    const QPixmap pixmap = icon.pixmap(QSize(BrandIcon::kStatusBarSize, BrandIcon::kStatusBarSize));
    QIcon prepared = pixmap.isNull() ? icon : QIcon(pixmap);
    prepared.setIsMask(true);
    return prepared;
}

} // namespace

StatusBarController::StatusBarController(RecordingViewModel* viewModel, WindowRouter* windowRouter,
    std::function<bool()> longSessionActivityProvider, Clock& clock, Options options, QObject* parent)
    : QObject(parent)
    , m_viewModel(viewModel)
    , m_windowRouter(windowRouter)
    , m_longSessionActivityProvider(std::move(longSessionActivityProvider))
    , m_clock(clock)
    , m_options(std::move(options))
{
    // Empty collaborators are replaced here, so the other methods can call them without testing
    // for an empty function.
    if (!m_options.statusItemFactory)
        m_options.statusItemFactory = [](StatusBar& bar) { return bar.makeItem(); };
    if (!m_options.statusItemRemover)
        m_options.statusItemRemover = [](StatusBar& bar, StatusItem& item) { bar.removeItem(item); };
    if (!m_options.attachmentRetryScheduler) {
        // The controller is passed as the timer's context. The fractional seconds are converted to
        // the clock's own duration, so 0.25 stays a quarter of a second.
        m_options.attachmentRetryScheduler = [this](double delay, std::function<void()> work) {
            m_clock.callAfter(
                std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(delay)), this,
                std::move(work));
        };
    }
    if (!m_options.generalPasteboard) {
        // Made on first use, so a controller that never copies opens no
        // clipboard connection.
        m_options.generalPasteboard = [this] {
            if (!m_defaultPasteboard)
                m_defaultPasteboard
                    = std::make_shared<ClipboardPasteboard>(std::make_unique<SystemClipboard>());
            return m_defaultPasteboard;
        };
    }
    if (!m_options.requestTermination) {
        m_options.requestTermination = [] {
            // Queued, so the quit runs from the event loop after the menu's signal handler has
            // returned.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        };
    }
}

StatusBarController::~StatusBarController()
{
    QObject::disconnect(m_statusConnection);
}

void StatusBarController::setAttached(bool value)
{
    // Signals only a real change, so repeated ensureAttached() calls on a working item stay
    // silent.
    if (m_isAttached == value)
        return;
    m_isAttached = value;
    Q_EMIT isAttachedChanged();
}

RecordingStatus StatusBarController::currentStatus() const
{
    // The view model can be destroyed before the controller. The status last seen by the
    // subscription then stands in, or idle if none was seen.
    return m_viewModel ? m_viewModel->status() : m_lastStatus;
}

// On true the caller must return at once, since the queued call does the work later. The bar is
// captured by reference, so it has to live until that call has run.
bool StatusBarController::rerunOnOwnThread(void (StatusBarController::*call)(StatusBar&), StatusBar& bar)
{
    if (QThread::currentThread() == thread())
        return false;
    QPointer<StatusBarController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, call, &bar] {
            if (self)
                (self.data()->*call)(bar);
        },
        Qt::QueuedConnection);
    return true;
}

void StatusBarController::attach(StatusBar& bar)
{
    if (rerunOnOwnThread(&StatusBarController::attach, bar))
        return;
    // Removes an earlier item and disarms retries still waiting. The generation is read after
    // detach() has raised it, so this attempt and its retries carry the new number.
    detach();
    attemptAttachment(bar, 0, m_attachmentGeneration);
}

void StatusBarController::putIcon(StatusItem& item)
{
    item.setIcon(preparedIcon());
}

bool StatusBarController::isRenderable(const StatusItem& item)
{
    if (!item.isVisible())
        return false;
    const QIcon icon = item.icon();
    if (icon.isNull())
        return false;
    // An icon that is not null may still have nothing to draw, so the size it offers for the tray
    // must be positive too.
    const QSize size = icon.actualSize(QSize(BrandIcon::kStatusBarSize, BrandIcon::kStatusBarSize));
    return size.width() > 0 && size.height() > 0;
}

void StatusBarController::attemptAttachment(StatusBar& bar, int retryIndex, quint64 generation)
{
    // A later attach() or detach() has taken over, and going on would put an item in the tray that
    // nobody expects.
    if (generation != m_attachmentGeneration)
        return;
    std::shared_ptr<StatusItem> item = m_options.statusItemFactory(bar);
    if (!item)
        return scheduleAttachmentRetry(bar, retryIndex, generation);
    if (!item->hasButton()) {
        // The rejected item goes back through the remover before the retry is booked, because the
        // next attempt makes a new one.
        m_options.statusItemRemover(bar, *item);
        scheduleAttachmentRetry(bar, retryIndex, generation);
        TROVLOG_INFO(
            Trovlog::general, "StatusBarController.attach: no tray host retry=%{public}ld", qint64(retryIndex));
        return;
    }
    // Icon and visibility must be set before the check below, since isRenderable() looks at both.
    putIcon(*item);
    item->setToolTip(QStringLiteral("Velmora"));
    item->setVisible(true);
    if (!isRenderable(*item)) {
        m_options.statusItemRemover(bar, *item);
        scheduleAttachmentRetry(bar, retryIndex, generation);
        TROVLOG_ERROR(Trovlog::general, "StatusBarController.attach: item not renderable retry=%{public}ld",
            qint64(retryIndex));
        return;
    }

    // Made once and kept across detach and attach, so aboutToShow is connected a single time and
    // one opening does not refill the menu repeatedly.
    if (!m_menu) {
        m_menu = std::make_unique<QMenu>();
        connect(m_menu.get(), &QMenu::aboutToShow, this, [this] { populateMenu(m_menu.get()); });
    }
    // Filled now as well as on aboutToShow, so the item receives a menu that already has its rows.
    populateMenu(m_menu.get());
    item->setMenu(m_menu.get());
    // The item is stored before updateIcon(), which works on m_statusItem. setAttached() follows
    // last, so listeners to its signal find the item, the bar and the subscription in place.
    m_statusItem = item;
    m_attachedStatusBar = &bar;
    subscribeToStatus();
    updateIcon(currentStatus());
    setAttached(true);
    TROVLOG_INFO(
        Trovlog::general, "StatusBarController.attach: success visible=%{bool,public}d", item->isVisible());
}

bool StatusBarController::isItemVisible() const
{
    return m_isAttached && m_statusItem && m_statusItem->isVisible();
}

void StatusBarController::subscribeToStatus()
{
    // Without this, each new attachment would add a connection and one status change would set the
    // icon several times.
    QObject::disconnect(m_statusConnection);
    if (!m_viewModel)
        return;
    QPointer<RecordingViewModel> viewModel = m_viewModel;
    m_statusConnection = connect(
        m_viewModel, &RecordingViewModel::statusChanged, this,
        [this, viewModel] {
            if (!viewModel)
                return;
            // Read when the queued call runs, so a burst of changes ends on the newest status. The
            // value is kept for currentStatus() once the view model is gone.
            m_lastStatus = viewModel->status();
            updateIcon(m_lastStatus);
        },
        Qt::QueuedConnection);
}

void StatusBarController::scheduleAttachmentRetry(StatusBar& bar, int retryIndex, quint64 generation)
{
    // Indexes 0, 1 and 2 pick the delays, and each retry passes its index plus one. If all
    // attempts fail there are four, at about 0, 0.25, 1.25 and 4.25 seconds; the fourth arrives
    // here with 3 and ends the chain, which also keeps the array access in range.
    if (retryIndex > 2) {
        TROVLOG_WARNING(Trovlog::general, "StatusBarController.attach: retries exhausted");
        return;
    }
    QPointer<StatusBarController> self(this);
    StatusBar* target = &bar;
    // The wait can outlast the controller or the attachment it belongs to, so both are checked
    // before the bar is touched. The bar is held by a plain pointer and must exist for as long as
    // its generation is current.
    m_options.attachmentRetryScheduler(kRetryDelays[retryIndex], [self, target, retryIndex, generation] {
        if (self && self->m_attachmentGeneration == generation)
            self->attemptAttachment(*target, retryIndex + 1, generation);
    });
}

void StatusBarController::ensureAttached(StatusBar& bar)
{
    if (rerunOnOwnThread(&StatusBarController::ensureAttached, bar))
        return;
    // No item, a different bar or a vanished tray host calls for a full attach(), which also
    // starts the retry delays over.
    if (!m_statusItem || m_attachedStatusBar != &bar || !m_statusItem->hasButton())
        return attach(bar);
    // A hidden or blank item first gets one repair in place. It is replaced only if it still fails
    // the check afterwards.
    if (!isRenderable(*m_statusItem)) {
        putIcon(*m_statusItem);
        m_statusItem->setVisible(true);
    }
    if (!isRenderable(*m_statusItem))
        return attach(bar);
    setAttached(true);
    updateIcon(currentStatus());
}

void StatusBarController::detach()
{
    // Retries already booked compare against this number, so raising it makes them stop without
    // having to be cancelled one by one.
    ++m_attachmentGeneration;
    QObject::disconnect(m_statusConnection);
    m_statusConnection = {};
    if (m_statusItem)
        m_options.statusItemRemover(
            m_attachedStatusBar ? *m_attachedStatusBar : StatusBar::system(), *m_statusItem);
    // Item and bar are cleared before the signal, so its listeners find nothing attached. The menu
    // stays for the next attachment.
    m_statusItem.reset();
    m_attachedStatusBar = nullptr;
    setAttached(false);
}

// The status argument has no effect on the image. A call from another thread is queued and asks
// for the current status when it runs, rather than carrying over a value that may have aged.
void StatusBarController::updateIcon(RecordingStatus)
{
    if (QThread::currentThread() != thread()) {
        QPointer<StatusBarController> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self)
                    self->updateIcon(self->currentStatus());
            },
            Qt::QueuedConnection);
        return;
    }
    // One image for every status; a change re-applies it.
    if (m_statusItem && m_statusItem->hasButton())
        putIcon(*m_statusItem);
}

StatusBarController::MenuState StatusBarController::menuState() const
{
    // A snapshot of plain values, so menuRows() can decide without a view model at hand. If the
    // view model is gone the defaults stay, which leaves just the fixed rows.
    MenuState state;
    if (!m_viewModel)
        return state;
    state.hasViewModel = true;
    state.pendingClipboardDeliveryText = m_viewModel->pendingClipboardDeliveryText();
    state.pendingStructuredAdvice = m_viewModel->pendingStructuredAdvice();
    state.structuredAdviceAccepted = m_viewModel->structuredAdviceAccepted();
    state.lastRawDeliverable = m_viewModel->lastRawDeliverable();
    return state;
}

// With nothing pending the result is open, separator, settings, separator, quit. With a text to
// copy, pending advice and the raw text "hello" it is open, copyResult, separator, useAI, restore,
// separator, settings, separator, quit.
QList<StatusBarController::MenuRow> StatusBarController::menuRows(const MenuState& state)
{
    QList<MenuRow> rows { MenuRow::open };
    if (state.hasViewModel && state.pendingClipboardDeliveryText)
        rows.push_back(MenuRow::copyResult);
    const bool useAI = state.hasViewModel && state.pendingStructuredAdvice.has_value();
    // Restoring needs a raw text with more than white space in it, and advice that is either
    // pending or already accepted. A raw text of two spaces and a line break gives no row.
    const bool restore = state.hasViewModel && state.lastRawDeliverable
        && !TextTrimming::trimmedWhitespacesAndNewlines(*state.lastRawDeliverable).isEmpty()
        && (state.structuredAdviceAccepted || state.pendingStructuredAdvice);
    if (useAI || restore)
        rows.push_back(MenuRow::separator);
    if (useAI)
        rows.push_back(MenuRow::useAI);
    if (restore)
        rows.push_back(MenuRow::restore);
    rows.append({ MenuRow::separator, MenuRow::settings, MenuRow::separator, MenuRow::quit });
    return rows;
}

QString StatusBarController::title(MenuRow row, AppLanguage language)
{
    switch (row) {
    case MenuRow::open:
        return AppTexts::openVelmora(language);
    case MenuRow::copyResult:
        return AppTexts::copyLatestResult(language);
    case MenuRow::useAI:
        return AppTexts::useStructuredText(language);
    case MenuRow::restore:
        return AppTexts::restoreRawTranscript(language);
    case MenuRow::settings:
        return AppTexts::settings(language);
    case MenuRow::quit:
        return AppTexts::quitVelmora(language);
    // Separators carry no text; populateMenu() deals with them before it asks for a title.
    case MenuRow::separator:
        break;
    }
    return {};
}

void StatusBarController::populateMenu(QMenu* menu)
{
    // Clearing deletes the actions the menu owns and their connections with them, so refilling
    // does not pile up handlers.
    menu->clear();
    const AppLanguage language = SettingsL10n::currentAppLanguage();
    for (MenuRow row : menuRows(menuState())) {
        if (row == MenuRow::separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(title(row, language));
        switch (row) {
        case MenuRow::open:
            connect(action, &QAction::triggered, this, &StatusBarController::openLongSessionFromMenu);
            break;
        case MenuRow::copyResult:
            connect(action, &QAction::triggered, this, &StatusBarController::copyPendingDeliveryFromMenu);
            break;
        case MenuRow::useAI:
            connect(action, &QAction::triggered, this, &StatusBarController::acceptStructuredAdviceFromMenu);
            break;
        case MenuRow::restore:
            connect(action, &QAction::triggered, this, &StatusBarController::restoreRawDeliverableFromMenu);
            break;
        case MenuRow::settings:
            action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
            connect(action, &QAction::triggered, this, &StatusBarController::openSettingsFromMenu);
            break;
        case MenuRow::quit:
            action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
            connect(action, &QAction::triggered, this, &StatusBarController::quitFromMenu);
            break;
        case MenuRow::separator:
            break;
        }
    }
}

void StatusBarController::openLongSessionFromMenu()
{
    // Deferred to a later turn of the event loop, so the menu's signal has returned before a
    // window opens. The guarded pointer covers a controller destroyed in between.
    QPointer<StatusBarController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            if (self->m_windowRouter)
                self->m_windowRouter->showLongSessionWindow();
            TROVLOG_INFO(Trovlog::general, "Long session workbench opened from tray menu");
        },
        Qt::QueuedConnection);
}

void StatusBarController::openSettingsFromMenu()
{
    // Deferred for the same reason as the workbench; the empty option names no particular part of
    // the settings to show.
    QPointer<StatusBarController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            if (self->m_windowRouter)
                self->m_windowRouter->showSettingsWindow(std::nullopt);
            TROVLOG_INFO(Trovlog::general, "Settings window opened from tray menu");
        },
        Qt::QueuedConnection);
}

void StatusBarController::copyPendingDeliveryFromMenu()
{
    if (!m_viewModel)
        return;
    // The copy can continue after this method returns, so the task watches the view model through
    // a guarded pointer and shares ownership of the pasteboard.
    QPointer<RecordingViewModel> viewModel = m_viewModel;
    std::shared_ptr<Pasteboard> pasteboard = m_options.generalPasteboard();
    m_tasks.start([viewModel, pasteboard]() -> QCoro::Task<> {
        if (!viewModel)
            co_return;
        auto copying = viewModel->copyPendingClipboardDelivery(pasteboard);
        co_await std::move(copying);
    });
}

void StatusBarController::writeToClipboard(const QString& text, const char* logFormat)
{
    std::shared_ptr<Pasteboard> pasteboard = m_options.generalPasteboard();
    if (!pasteboard)
        return;
    // The old contents are dropped before the new text is set. The log receives the length in
    // graphemes, not the dictated text.
    pasteboard->clearContents();
    pasteboard->setString(text);
    TROVLOG_INFO(Trovlog::general, logFormat, qint64(Graphemes::count(text)));
}

void StatusBarController::acceptStructuredAdviceFromMenu()
{
    if (!m_viewModel)
        return;
    // No text means there was no advice to accept, and the clipboard then keeps its contents.
    if (const std::optional<QString> text = m_viewModel->acceptPendingStructuredAdvice())
        writeToClipboard(*text, "StatusBarController: accepted structured advice to clipboard chars=%ld");
}

void StatusBarController::restoreRawDeliverableFromMenu()
{
    if (!m_viewModel)
        return;
    // The clipboard is written only when the view model hands back a raw text.
    if (const std::optional<QString> text = m_viewModel->restoreLastRawDeliverable())
        writeToClipboard(*text, "StatusBarController: restored raw deliverable to clipboard chars=%ld");
}

void StatusBarController::quitFromMenu()
{
    // How the application ends is up to the supplied function; the default queues a quit on the
    // event loop.
    m_options.requestTermination();
}

} // namespace velmora
