/*
 * Builds the settings view: a sidebar of sections beside a scrolling column with the cards of the
 * selected one. Widgets are rebuilt from the settings and services instead of being updated one by
 * one. Settings signals and most observers end in scheduleRebuild, which gathers changes into one
 * queued rebuild and holds it back while a shortcut is captured or a text field is edited.
 * Choosing a section rebuilds at once with a new scroll area, while an ordinary rebuild keeps the
 * area and its position. appear and disappear bracket the time on screen, and what they start or
 * suspend must also be ended by the destructor.
 */
#include "VelmoraTrovik/settingsui/SettingsView.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLFloatingScrollIndicator.h"
#include "VelmoraTrovik/designkit/VLFont.h"
#include "VelmoraTrovik/designkit/VLSymbols.h"
#include "VelmoraTrovik/designkit/VelmoraRawDisplayTheme.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/settingsui/SettingsBuilders.h"
#include "VelmoraTrovik/settingsui/SettingsScrollTopGuard.h"
#include "VelmoraTrovik/settingsui/SettingsTexts.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QtMath>

namespace velmora {

namespace {

// The constructor subscribes under this name; code that changes a permission has to post exactly
// this text to have the states read again.
const QString kPermissionsDidChange = QStringLiteral("Velmora.PermissionsDidChange");

// A sidebar row: symbol and title, the selected one on a soft rounded fill;
// the privacy row may carry the update dot.
class SidebarRow final : public QAbstractButton {
public:
    // Selection and dot are fixed for the row's lifetime. A change of either is shown by
    // rebuildSidebar putting new rows in place.
    SidebarRow(SettingsSection section, const QString& title, bool selected, bool showsDot,
        AppLanguage language, QWidget* parent = nullptr)
        : QAbstractButton(parent), m_section(section), m_selected(selected), m_showsDot(showsDot)
    {
        setText(title);
        // The painted title may be shortened, so the accessible name carries it in full.
        setAccessibleName(title);
        setObjectName(QStringLiteral("settings.section.") + toString(section));
        setCursor(Qt::PointingHandCursor);
        setFont(VLFont::system(13, selected ? VLFontWeight::medium : VLFontWeight::regular, language));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The selection lives in m_selected, not in the button's checked state, so a click cannot
        // toggle the look of the row by itself.
        setCheckable(false);
    }

    bool isSelectedRow() const { return m_selected; }
    bool showsUpdateDot() const { return m_showsDot; }

    // Adds up the parts paintEvent draws: 11 before the symbol, 16 for it, 8 between, the title,
    // and 11 after. A title 100 wide gives 146. The height is the taller of symbol and text plus
    // 16, so at least 32.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return { 11 + 16 + 8 + metrics.horizontalAdvance(text()) + 11, std::max(16, metrics.height()) + 16 };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(VLColor::vlPrimarySoft().resolve(this));
            painter.drawRoundedRect(QRectF(rect()), 9, 9);
        }
        // Colours are resolved at each paint, and symbol and title share one ink so that they
        // change together with the selection.
        const QColor ink = (m_selected ? VLColor::vlTextPrimary() : VLColor::vlTextSecondary()).resolve(this);
        const int symbolSize = 16;
        const QPixmap symbol
            = VLSymbols::pixmap(settingsSectionSymbol(m_section), ink, symbolSize, devicePixelRatioF());
        painter.drawPixmap(QPoint(11, (height() - symbolSize) / 2), symbol);
        painter.setPen(ink);
        painter.setFont(font());
        // A long title may use the trailing padding; past it, it ends in "…".
        const QRect textRect(
            11 + symbolSize + 8, 0, width() - (11 + symbolSize + 8) - (m_showsDot ? 21 : 2), height());
        // In a row 168 wide the title starts at 35 and has 131 of room, or 112 with a dot. The 21
        // kept free for the dot are its 6, the 11 to the edge and a gap of 4.
        const QString title = painter.fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width());
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, title);
        if (m_showsDot) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(VLColor::vlPrimary().resolve(this));
            // The dot's right edge lies 11 from the row's edge, mirroring the space before the
            // symbol; dividing by 2.0 keeps it centred in rows of odd height.
            painter.drawEllipse(QRectF(width() - 11 - 6, (height() - 6) / 2.0, 6, 6));
        }
    }

private:
    SettingsSection m_section;
    bool m_selected;
    bool m_showsDot;
};

// The sidebar's well-coloured surface.
class SidebarSurface final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), VLColor::vlNotebookWell().resolve(this));
    }
};

// The 1 px line between sidebar and column.
class VerticalSeparator final : public QWidget {
public:
    explicit VerticalSeparator(QWidget* parent = nullptr) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor line = VLColor::vlBorder().resolve(this);
        // Scales the alpha the colour already has instead of setting it, so a translucent border
        // colour gets fainter and not stronger.
        line.setAlphaF(line.alphaF() * 0.82);
        painter.fillRect(rect(), line);
    }
};

// The sidebar's width: the width the metrics give, or more when the longest
// title (in the selected row's weight) or the product name needs it, so that
// no title ends in "…" in any language and font.
int sidebarWidthFor(int base, AppLanguage language)
{
    // Whole pixels above the drawn width: the row elides a title a fraction
    // wider than its room.
    const QFontMetricsF rowMetrics(VLFont::system(13, VLFontWeight::medium, language));
    int needed = 0;
    // Measures all sections, not just the selected one, so the sidebar keeps its width when the
    // selection moves.
    for (SettingsSection section : kAllSettingsSections) {
        const int title = qCeil(rowMetrics.horizontalAdvance(settingsSectionTitle(section, language))) + 1;
        // Repeats the offsets of SidebarRow::paintEvent, with the 2 it leaves after the title of a
        // row without a dot. A title measuring 100.2 is counted as 102 and needs 139. Change the
        // numbers in both places or titles are cut.
        needed = std::max(needed, 11 + 16 + 8 + title + 2);
    }
    // The size and weight must match the product label in rebuildSidebar, and the 11 on either
    // side are that label's margins.
    const QFontMetricsF productMetrics(VLFont::system(17, VLFontWeight::semibold, language));
    needed = std::max(
        needed, 11 + qCeil(productMetrics.horizontalAdvance(SettingsTexts::productName())) + 1 + 11);
    // The stack's own 10 left and right.
    return std::max(base, needed + 20);
}

// Calling an empty std::function throws, so a service that was not provided counts as the answer
// "no".
template <class F> bool ask(const std::function<F>& question)
{
    return question ? question() : false;
}

} // namespace

// The width at the threshold itself already gets the wide values. The first number is the least
// sidebar width, which sidebarWidthFor may raise, and the second the padding on both sides of the
// column.
SettingsView::Metrics SettingsView::metricsForWidth(int width)
{
    return width < kWideThreshold ? Metrics { 172, 20 } : Metrics { 188, 32 };
}

// The settings are kept by reference and still used in the destructor, so they must outlive the
// view. Observers are set up before the first build, but nothing is read for display on screen
// until appear runs.
SettingsView::SettingsView(AppSettings& settings, SettingsViewServices services, bool isEmbedded,
    std::optional<SettingsNavigationDestination> initialDestination, bool isAppStoreCapturePreview,
    QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_services(std::move(services))
    , m_isEmbedded(isEmbedded)
    , m_isAppStoreCapturePreview(isAppStoreCapturePreview)
    , m_selectedSection(initialSettingsSection(initialDestination))
{
    // These three are required and used without a check later on; most of the function services
    // may be empty and are tested before each call.
    Q_ASSERT(m_services.notifications && m_services.defaults && m_services.clock);
    setObjectName(QStringLiteral("settings.view"));
    m_qwenAsrReady = ask(m_services.qwenAsrIsReady);
    // Seeds the comparison in rebuildNow, so that the first rebuild is not taken for a language
    // change.
    m_lastLanguage = m_settings.appLanguage();

    m_rootLayout = new QHBoxLayout(this);
    m_rootLayout->setContentsMargins(0, 0, 0, 0);
    m_rootLayout->setSpacing(0);
    m_sidebar = new SidebarSurface(this);
    m_sidebar->setObjectName(QStringLiteral("settings.sidebar"));
    m_sidebarLayout = new QVBoxLayout(m_sidebar);
    m_sidebarLayout->setSpacing(3);
    m_rootLayout->addWidget(m_sidebar);
    m_rootLayout->addWidget(new VerticalSeparator(this));
    m_columnHost = new QWidget(this);
    auto* hostLayout = new QVBoxLayout(m_columnHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    m_rootLayout->addWidget(m_columnHost, 1);

    // One change may raise both signals. The pending flag folds them into a single rebuild, which
    // reads the settings when it runs and not when the signal comes.
    connect(&m_settings, &AppSettings::objectWillChange, this, &SettingsView::scheduleRebuild);
    connect(&m_settings, &AppSettings::settingsChanged, this, &SettingsView::scheduleRebuild);
    // History page.
    m_lastShortRecordArchiveEnabled = m_settings.shortRecordArchiveEnabled();
    connect(&m_settings, &AppSettings::settingsChanged, this,
        &SettingsView::shortRecordArchiveSwitchMayHaveChanged);
    if (m_services.recordsSync.observe)
        m_services.recordsSync.observe(this, [this] { scheduleRebuild(); });
    m_rawThemeObservation = m_services.notifications->addObserver(
        VelmoraRawDisplayTheme::didChangeNotification(), this, [this](const Notification&) {
            // Counts the theme changes, so the raw display card can be told apart from the one
            // built for the earlier theme.
            ++m_rawDisplayCardRevision;
            scheduleRebuild();
        });
    m_permissionsObservation
        = m_services.notifications->addObserver(kPermissionsDidChange, this, [this](const Notification&) {
              if (!m_isAppStoreCapturePreview)
                  refreshPermissionStatus();
          });
    // Permissions and the login item can be changed outside the program, so they are read again
    // when the user comes back to it. A hidden view skips this, as appear reads them anyway.
    if (m_services.observeApplicationActive) {
        m_services.observeApplicationActive(this, [this] {
            if (m_isAppStoreCapturePreview || !m_isShown)
                return;
            refreshPermissionStatus();
            refreshLoginItem();
        });
    }
    if (m_services.launchAtLogin.observe)
        m_services.launchAtLogin.observe(this, [this] { scheduleRebuild(); });

    observeRecognitionModels();
    observeUpdates();

    // Has to precede both builds, which take the sidebar width and the column padding from
    // m_metrics.
    m_metrics = metricsForWidth(width());
    rebuildSidebar();
    rebuildColumn(true);
}

// The view may be destroyed without a hide event having run, so the work of disappear that others
// depend on is done here as well.
SettingsView::~SettingsView()
{
    // The keyring work stops waiting for the keyring and lets go of the
    // settings, which may go right after the view; nothing waits for the
    // keyring itself.
    m_structureKeyWork->abandon();
    // A key typed and never submitted is kept: it is handed to the keyring,
    // which takes it on its own, and read from memory meanwhile.
    CancellationToken noWait;
    // Cancelled before it is handed over, so the two calls below are told from the start not to
    // wait.
    noWait.cancel();
    // A commit still running counts like an unsent edit, because abandon() above may have stopped
    // it before the key was handed over. Index 0 stands for the short recording's key and index 1
    // for the long one's. The result is dropped, as no view is left to show a failure.
    if (m_structureAPIKeyDraftEdited || m_keyCommitsRunning[0] > 0)
        (void)m_settings.setStructureCloudAPIKeyStorage(m_structureAPIKeyDraft, noWait);
    if (m_longStructureAPIKeyDraftEdited || m_keyCommitsRunning[1] > 0)
        (void)m_settings.setLongSessionStructureCloudAPIKeyStorage(m_longStructureAPIKeyDraft, noWait);
    if (m_startupTask)
        m_startupTask->cancel();
    // Without this, closing the view in the middle of a capture would leave the program's hot keys
    // suspended.
    if (m_isCapturingShortcut && m_services.setHotKeysSuspended)
        m_services.setHotKeysSuspended(false);
}

// Joins the section's name and a counter with a dash. appear raises the counter, so showing the
// same section a second time gives a different token.
QString SettingsView::scrollArmToken() const
{
    return toString(m_selectedSection) + QLatin1Char('-') + QString::number(m_settingsScrollArmCounter);
}

// The privacy section has a footer for its reset button. Any other section gets one only while a
// key could not be saved, so that the warning stays visible wherever the user goes.
bool SettingsView::isFooterShown() const
{
    return m_selectedSection == SettingsSection::privacy || m_structureAPIKeySaveFailed;
}

// Messages are stored unworded and turned into text here, so one that is already on display
// changes language with the next rebuild.
std::optional<QString> SettingsView::worded(const std::optional<LocalizedMessage>& message) const
{
    return message ? std::optional(message->text(m_settings.appLanguage())) : std::nullopt;
}

void SettingsView::setStructureAPIKeySaveFailed(bool failed)
{
    if (m_structureAPIKeySaveFailed == failed)
        return;
    m_structureAPIKeySaveFailed = failed;
    scheduleRebuild();
}

// A capture error takes precedence over the usual description until the next capture starts and
// clears it.
QString SettingsView::shortcutDescription() const
{
    const AppLanguage language = m_settings.appLanguage();
    if (m_shortcutCaptureError)
        return SettingsL10n::shortcutCaptureError(*m_shortcutCaptureError, language);
    return SettingsL10n::shortcutDesc(
        m_settings.recordingTriggerModeStorage() == u"hold", m_isCapturingShortcut, language);
}

// Works at once instead of through scheduleRebuild, so neither an open text field nor a running
// capture holds back the change of page. The section is set first because both rebuilds read it.
void SettingsView::selectSection(SettingsSection section)
{
    if (section == m_selectedSection)
        return;
    m_selectedSection = section;
    m_residualsExpanded = false;
    rebuildSidebar();
    rebuildColumn(true);
    if (section == SettingsSection::history && m_isShown && !m_isAppStoreCapturePreview)
        refreshShortRecordHistoryCatalog();
    // Comes after the change of section, since which key drafts are wanted depends on the page now
    // shown.
    loadShownStructureAPIKeyDrafts();
}

// Compares before storing, so that returning to the program with unchanged permissions rebuilds
// nothing. Without the service the last known states stay in place.
void SettingsView::refreshPermissionStatus()
{
    if (!m_services.readPermissions)
        return;
    const SettingsPermissionStates states = m_services.readPermissions();
    if (states == m_permissions)
        return;
    m_permissions = states;
    // The permissions page and its banner show the new states.
    scheduleRebuild();
}

// Schedules no rebuild itself; that is left to the launchAtLogin observer set up in the
// constructor.
void SettingsView::refreshLoginItem()
{
    if (m_services.launchAtLogin.refreshStatus)
        m_services.launchAtLogin.refreshStatus();
}

// Spontaneous events come from the window system, for example when a minimised window is restored,
// and do not count as a new showing. The m_isShown test keeps appear and disappear strictly
// alternating.
void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous() && !m_isShown)
        appear();
}

void SettingsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous() && m_isShown)
        disappear();
}

void SettingsView::appear()
{
    m_isShown = true;
    // Raised before the guard is armed below, so the token it receives is new for this showing.
    ++m_settingsScrollArmCounter;
    if (m_residualsExpanded) {
        m_residualsExpanded = false;
        scheduleRebuild();
    }
    if (m_scrollGuard)
        m_scrollGuard->arm(scrollArmToken());
    // The capture preview stops here: it reads no permissions or keys, refreshes no model list and
    // starts no background task.
    if (m_isAppStoreCapturePreview)
        return;
    refreshPermissionStatus();
    refreshLoginItem();
    if (m_services.refreshCloudLibraryPromptIfNeeded)
        m_services.refreshCloudLibraryPromptIfNeeded();
    if (m_selectedSection == SettingsSection::history)
        refreshShortRecordHistoryCatalog();
    m_qwenAsrReady = ask(m_services.qwenAsrIsReady);
    // The keyring may answer slowly or ask to be unlocked: the drafts are
    // read on a worker (after seeding the long-session connection), and only
    // those of the key fields the page shows. A read still waiting from an
    // earlier showing goes on and fills its draft.
    m_structureAPIKeyDraftEdited = false;
    m_longStructureAPIKeyDraftEdited = false;
    // Finished reads are reset so that the keys are fetched anew for this showing. A read still
    // under way keeps its state and is not started twice.
    for (KeyDraftLoad& load : m_keyDraftLoad) {
        if (load == KeyDraftLoad::loaded)
            load = KeyDraftLoad::notLoaded;
    }
    loadShownStructureAPIKeyDrafts();
    if (m_structureCatalogBlocks > 0) {
        // The page's catalog blocks come into view with the view; their
        // refresh also stands for the view's first fetch.
        m_ollamaCatalogRequested = true;
        refreshStructureOllamaCatalog();
    } else if ((m_settings.structureProvider() == StructureProviderKind::localHTTP
                   || m_settings.effectiveLongSessionStructureProvider() == StructureProviderKind::localHTTP)
        && !m_ollamaCatalogRequested) {
        // The view's catalog fetches its list once in its lifetime.
        m_ollamaCatalogRequested = true;
        if (m_services.refreshOllamaCatalog)
            m_services.refreshOllamaCatalog(m_settings.structureLocalHTTPBaseURL());
    }
    if (m_services.refreshUpdatesIfNeeded)
        m_services.refreshUpdatesIfNeeded();
    startStartupTask();
}

// Looks for the Whisper program on a worker thread and then has the installed models checked.
// Starting it again cancels the previous run, so an older answer cannot overwrite a newer one.
void SettingsView::startStartupTask()
{
    if (m_startupTask)
        m_startupTask->cancel();
    QPointer<SettingsView> self(this);
    // Copied out of the services because the worker may still be running after the view, and
    // m_services with it, is gone.
    std::function<bool()> resolve = m_services.resolveWhisperBinary;
    m_startupTask = spawnTask([self, resolve](CancellationToken token) -> QCoro::Task<> {
        bool found = false;
        if (resolve) {
            auto work = [resolve] { return resolve(); };
            found = co_await runBlocking(std::move(work));
        }
        // A view that went away, or appeared again, takes no answer.
        if (token.isCancelled() || !self)
            co_return;
        self->m_whisperBinaryAvailable = found;
        // Set even when nothing was found or no resolver exists, so the page can tell "not found"
        // from "not looked yet".
        self->m_whisperBinaryChecked = true;
        self->scheduleRebuild();
        // The check does not depend on the search result: model files are verified even if the
        // program is missing.
        if (self->m_services.verifyInstalledWhisperModels)
            self->m_services.verifyInstalledWhisperModels({ WhisperModelTier::small, WhisperModelTier::medium,
                WhisperModelTier::largeV3Turbo, WhisperModelTier::largeV3 });
    });
}

void SettingsView::disappear()
{
    // Cleared first, so that anything called from here on already sees the view as hidden.
    m_isShown = false;
    commitStructureAPIKeyDraftsInBackground();
    if (m_startupTask) {
        m_startupTask->cancel();
        m_startupTask.reset();
    }
    const bool wasCapturing = m_isCapturingShortcut;
    m_isCapturingShortcut = false;
    // The capturing flag is already down at this point, so a setCapturingShortcut(false) caused by
    // the cancelled recording returns at once.
    if (m_recorder && m_recorder->isRecording())
        m_recorder->cancelRecording(false);
    // Called whether or not a capture was running, so hiding the view leaves the hot keys active
    // in either case.
    if (m_services.setHotKeysSuspended)
        m_services.setHotKeysSuspended(false);
    if (wasCapturing)
        scheduleRebuild();
}

void SettingsView::setCapturingShortcut(bool capturing)
{
    if (m_isCapturingShortcut == capturing)
        return;
    m_isCapturingShortcut = capturing;
    // A new attempt clears the old error. Ending a capture keeps it, so the caption can tell why
    // the attempt failed.
    if (capturing)
        m_shortcutCaptureError.reset();
    // While keys are being captured, the combination the user presses must not trigger the action
    // it is bound to.
    if (m_services.setHotKeysSuspended)
        m_services.setHotKeysSuspended(capturing);
    // The caption is changed in place because rebuilds are held back for as long as the capture
    // runs.
    if (auto* caption = findChild<QLabel*>(QStringLiteral("settings.shortcutCaption")))
        caption->setText(shortcutDescription());
    // A rebuild that fell due during the capture left m_rebuildPending set. It is cleared first,
    // since scheduleRebuild would otherwise return without queueing anything.
    if (!capturing && m_rebuildPending) {
        m_rebuildPending = false;
        scheduleRebuild();
    }
}

// Three changes in a row lead to one rebuild: the first sets the flag and queues the call, the
// other two return here.
void SettingsView::scheduleRebuild()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    // Queued, so the widget whose signal caused the change is not deleted while it is still
    // handling it. With the view as context, the call is dropped if the view is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The recorder is kept while it listens; the rebuild follows.
            if (m_isCapturingShortcut)
                return;
            // So is a text field while it is edited.
            if (isEditingColumnTextField()) {
                // Unlike during a capture, the pending flag is released here, so later changes
                // queue a new attempt. m_rebuildHeldForEditing remembers that a rebuild is still
                // owed.
                m_rebuildPending = false;
                m_rebuildHeldForEditing = true;
                return;
            }
            rebuildNow();
        },
        Qt::QueuedConnection);
}

void SettingsView::rebuildNow()
{
    // Released before the work starts, so a change made during the rebuild can queue the next one.
    m_rebuildPending = false;
    const AppLanguage language = m_settings.appLanguage();
    // Compares with the last language seen, so the document name is reconciled once per change of
    // language and not with each rebuild.
    if (m_lastLanguage != language) {
        m_lastLanguage = language;
        if (m_services.enqueueReconcileDocumentName)
            m_services.enqueueReconcileDocumentName(language);
    }
    rebuildSidebar();
    rebuildColumn(false);
}

// Acts only when the width crosses the threshold. Other sizes are handled by the layouts, and no
// rebuild is needed in either case, so scroll position and text being typed survive.
void SettingsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const Metrics metrics = metricsForWidth(event->size().width());
    if (metrics == m_metrics)
        return;
    m_metrics = metrics;
    applyMetrics();
}

void SettingsView::applyMetrics()
{
    m_sidebar->setFixedWidth(sidebarWidthFor(m_metrics.sidebarWidth, m_settings.appLanguage()));
    if (m_column) {
        // Only the side margins follow the metrics; top and bottom were chosen by rebuildColumn
        // and are put back as they were.
        const QMargins margins = m_column->layout()->contentsMargins();
        m_column->layout()->setContentsMargins(
            m_metrics.sidePadding, margins.top(), m_metrics.sidePadding, margins.bottom());
        // The padding is added on top of the limit, so the cards themselves can reach
        // kColumnMaxWidth: 40 more for the narrow metrics, 64 for the wide ones.
        m_column->setMaximumWidth(kColumnMaxWidth + 2 * m_metrics.sidePadding);
    }
}

void SettingsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), VLColor::vlNotebookPage().resolve(this));
}

void SettingsView::rebuildSidebar()
{
    // takeAt hands the item to the caller, hence the delete below. The closing stretch is an item
    // without a widget.
    while (QLayoutItem* item = m_sidebarLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // The rebuild can be started by a click on one of these rows, so the row must outlive
            // its own signal. Hiding it first keeps it from being seen over its successor.
            widget->deleteLater();
        }
        delete item;
    }
    const AppLanguage language = m_settings.appLanguage();
    // The embedded form needs less room at the top. The 10 on each side are the 20 that
    // sidebarWidthFor adds.
    m_sidebarLayout->setContentsMargins(10, m_isEmbedded ? 26 : 48, 10, 12);
    m_sidebar->setFixedWidth(sidebarWidthFor(m_metrics.sidebarWidth, language));

    auto* product = new SettingsText(
        SettingsTexts::productName(), 17, VLFontWeight::semibold, VLColor::vlTextPrimary(), language);
    product->setContentsMargins(11, 0, 11, 14);
    product->setAccessibleName(SettingsTexts::productName());
    m_sidebarLayout->addWidget(product);

    const bool updateDot = !m_isAppStoreCapturePreview && ask(m_services.hasAvailableRelease);
    for (SettingsSection section : kAllSettingsSections) {
        auto* row = new SidebarRow(section, settingsSectionTitle(section, language),
            section == m_selectedSection, section == SettingsSection::privacy && updateDot, language);
        connect(row, &QAbstractButton::clicked, this, [this, section] { selectSection(section); });
        m_sidebarLayout->addWidget(row);
    }
    m_sidebarLayout->addStretch(1);
    if (!m_isAppStoreCapturePreview) {
        // A dash takes the place of the version when no service supplies one.
        const QString version
            = m_services.installedDisplayVersion ? m_services.installedDisplayVersion() : QStringLiteral("—");
        auto* text = new SettingsText(version, 11, VLFontWeight::regular, VLColor::vlTextMuted(), language);
        text->setObjectName(QStringLiteral("settings.version"));
        text->setContentsMargins(11, 0, 11, 2);
        text->setAccessibleName(SettingsTexts::currentVersion(language) + QLatin1Char(' ') + version);
        m_sidebarLayout->addWidget(text);
    }
}

// With true the column starts in a new scroll area at the top; with false the area stays and its
// position is put back after the content has been replaced.
void SettingsView::rebuildColumn(bool newScrollArea)
{
    int keptValue = 0;
    if (newScrollArea || !m_scrollArea) {
        // Deleted at once, while the area below is only scheduled for deletion; as a child it
        // would otherwise keep working on the old area until then.
        delete m_scrollGuard;
        m_scrollGuard = nullptr;
        if (m_scrollArea) {
            m_scrollArea->hide();
            m_scrollArea->deleteLater();
        }
        m_scrollArea = new QScrollArea(m_columnHost);
        m_scrollArea->setObjectName(QStringLiteral("settings.column.") + toString(m_selectedSection));
        m_scrollArea->setFrameShape(QFrame::NoFrame);
        m_scrollArea->setWidgetResizable(true);
        m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scrollArea->setAutoFillBackground(false);
        m_scrollArea->viewport()->setAutoFillBackground(false);
        m_columnHost->layout()->addWidget(m_scrollArea);
        m_scrollGuard = new SettingsScrollTopGuard(m_scrollArea, *m_services.clock, m_scrollArea);
        // The page's catalog blocks come into view anew.
        m_structureCatalogBlocks = 0;
        m_rebuildHeldForEditing = false;
    } else {
        // Read before setWidget replaces the content, after which the old position is lost.
        keptValue = m_scrollArea->verticalScrollBar()->value();
    }

    auto* document = new QWidget;
    document->setAutoFillBackground(false);
    auto* documentLayout = new QHBoxLayout(document);
    documentLayout->setContentsMargins(0, 0, 0, 0);
    // m_column moves to the new widget here. The previous one belongs to the old document and goes
    // with it when setWidget or the old area deletes that.
    m_column = new QWidget(document);
    m_column->setObjectName(QStringLiteral("settings.columnStack"));
    documentLayout->addWidget(m_column, 1);
    // Takes the width left over once the column has reached its maximum, which keeps the column at
    // the leading edge instead of in the middle.
    documentLayout->addStretch(0);
    auto* layout = new QVBoxLayout(m_column);
    layout->setSpacing(0);
    layout->setContentsMargins(m_metrics.sidePadding, m_isEmbedded ? 18 : 40, m_metrics.sidePadding, 32);
    m_column->setMaximumWidth(kColumnMaxWidth + 2 * m_metrics.sidePadding);

    const AppLanguage language = m_settings.appLanguage();
    auto* title = new SettingsText(settingsSectionTitle(m_selectedSection, language), 17,
        VLFontWeight::semibold, VLColor::vlTextPrimary(), language);
    title->setObjectName(QStringLiteral("settings.sectionTitle"));
    title->setContentsMargins(0, 8, 0, 18);
    layout->addWidget(title);
    layout->addWidget(buildSectionContent());
    if (isFooterShown())
        layout->addWidget(buildFooter());
    layout->addStretch(1);
    // Floating scrollers instead of the system ones.
    new VLFloatingScrollIndicator(m_column, *m_services.clock);

    // The scroll area takes ownership of the document and deletes the previous one. The layout is
    // complete by now, as Qt asks for before setWidget is called.
    m_scrollArea->setWidget(document);
    if (!newScrollArea) {
        // Lays out the new content at once, because a scroll bar clamps to the range it has at
        // that moment. If the page became shorter, a kept 600 with a new maximum of 450 ends at
        // 450.
        document->layout()->activate();
        m_scrollArea->verticalScrollBar()->setValue(keptValue);
    } else if (m_isShown) {
        // A new column is a new presentation.
        m_scrollGuard->arm(scrollArmToken());
    }
}

// Creates the cards anew on each call and returns a widget without a parent, which the caller must
// put in a layout. Cards appear in the order they are added.
QWidget* SettingsView::buildSectionContent()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("settings.sectionContent"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Each section has its own case and there is no default; a section added without a case would
    // show just its title.
    switch (m_selectedSection) {
    case SettingsSection::general:
        layout->addWidget(languageCard());
        layout->addWidget(startupCard());
        layout->addWidget(recordingCard());
        break;
    case SettingsSection::appearance:
        layout->addWidget(appearanceCard());
        layout->addWidget(rawDisplayCard());
        break;
    case SettingsSection::recognition:
        layout->addWidget(recognitionCard());
        break;
    case SettingsSection::quality:
        layout->addWidget(qualityCard());
        break;
    case SettingsSection::permissions:
        layout->addWidget(permissionsCard());
        break;
    case SettingsSection::structure:
        layout->addWidget(structureCard());
        break;
    case SettingsSection::privacy:
        layout->addWidget(contactCard(m_settings.appLanguage()));
        layout->addWidget(privacyCard(m_settings.appLanguage()));
        break;
    case SettingsSection::history:
        layout->addWidget(recordsSyncCard());
        layout->addWidget(shortRecordHistoryCard());
        break;
    }
    return content;
}

// Holds the reset button, the key warning or both. It expects isFooterShown to have been true, as
// it would otherwise return an empty row with 48 of vertical margin.
QWidget* SettingsView::buildFooter()
{
    const AppLanguage language = m_settings.appLanguage();
    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("settings.footer"));
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(0, 24, 0, 24);
    layout->setSpacing(8);
    if (m_selectedSection == SettingsSection::privacy) {
        QWidget* reset
            = SettingsBuilders::labelButton(SettingsTexts::resetDefaults(language), language, false, [this] {
                  // Cleared at each opening, so a choice to delete the key as well, made in an
                  // earlier sheet, is not carried over. Both flags are set before the signal and
                  // the sheet, which may read them.
                  m_resetAlsoClearAPIKey = false;
                  m_showResetConfirm = true;
                  Q_EMIT resetConfirmRequested();
                  presentResetSheet();
              });
        reset->setObjectName(QStringLiteral("settings.resetDefaults"));
        layout->addWidget(reset, 0, Qt::AlignVCenter);
    }
    // Pushes the warning to the trailing end, also when there is no reset button before it.
    layout->addStretch(1);
    if (m_structureAPIKeySaveFailed) {
        // At most 360 wide at the trailing end; the text wraps to two lines
        // and is cut after them.
        auto* warning = new QWidget;
        warning->setObjectName(QStringLiteral("settings.apiKeyWarning"));
        warning->setMaximumWidth(360);
        auto* row = new QHBoxLayout(warning);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        auto* symbol = new QLabel;
        symbol->setPixmap(VLSymbols::pixmap(QStringLiteral("exclamationmark.triangle.fill"),
            VLColor::vlDanger().resolve(VLAppearance::light), 12, devicePixelRatioF()));
        row->addWidget(symbol, 0, Qt::AlignVCenter);
        auto* text = new SettingsText(SettingsTexts::apiKeyNotApplied(language), 12, VLFontWeight::regular,
            VLColor::vlDanger(), language);
        text->setObjectName(QStringLiteral("settings.apiKeyNotApplied"));
        text->setWordWrap(true);
        // Cuts the text by height: with a line spacing of 15 the label gets at most 30, and a
        // third line is not shown.
        text->setMaximumHeight(2 * text->fontMetrics().lineSpacing());
        row->addWidget(text, 1, Qt::AlignVCenter);
        layout->addWidget(warning, 0, Qt::AlignVCenter | Qt::AlignRight);
    }
    return footer;
}

} // namespace velmora
