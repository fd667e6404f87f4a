// The History page: the records sync card over the sync controller's state,
// and the short-record archive's Storage and Actions cards.
//
// Every file operation runs on the archive's own queue; its completion only
// hands the result to a coroutine that resumes on the main thread, which
// applies it when the view still exists.
#include "VelmoraTrovik/settingsui/SettingsView.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraTrovik/designkit/SettingsControlStyles.h"
#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/designkit/VLSpinner.h"
#include "VelmoraTrovik/records/short/ShortRecordArchive.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/settingsui/SettingsBuilders.h"
#include "VelmoraTrovik/settingsui/SettingsTexts.h"

#include <QDir>
#include <QFileDialog>
#include <QUrl>
#include <QVBoxLayout>

namespace velmora {

// Holds the coroutines that SettingsView starts for its archive work: load the summary, move the
// root, ask before clearing, and clear. Each takes a QPointer to the view and tests it after its
// wait, since the page can be closed while the archive works. The results land in the view's
// catalog, notice and flags, and a scheduled rebuild then shows them. A successful move or clear
// ends by loading the summary again. The language is passed by value, so a request keeps the one
// it was made with.
class SettingsViewHistoryTasks {
public:
    using Archive = ShortRecordArchiveMaintenance;

    static QCoro::Task<> loadCatalog(QPointer<SettingsView> view, Archive* archive, AppLanguage language);
    static QCoro::Task<> relocate(
        QPointer<SettingsView> view, Archive* archive, QString destination, AppLanguage language);
    static QCoro::Task<> clear(QPointer<SettingsView> view, Archive* archive, AppLanguage language);
    static QCoro::Task<> confirmClear(QPointer<SettingsView> view,
        std::function<QCoro::Task<bool>(QWidget*, SettingsViewServices::ConfirmationAlert)> confirm,
        SettingsViewServices::ConfirmationAlert alert);
    // Remembers the root a move reached: nothing when it is the default
    // folder, so that the default keeps following the desktop folder.
    static void storeRelocatedRoot(
        SettingsView& view, const Archive& archive, const QString& destinationRoot);
};

namespace {

// Stands for a root that cannot be named. It is display text, so the storage card compares against
// it before treating the value as a path.
const QString kUnresolvedRoot = QStringLiteral("…");

// An unset service function counts as "no". The cards can therefore be built without a sync
// service and show sync as off and idle.
template <class F> bool ask(const std::function<F>& question)
{
    return question ? question() : false;
}

// The path with the home folder written as "~".
QString abbreviatedHome(const QString& path)
{
    // The home folder is brought to standardized form first, so that the text comparison below is
    // not upset by a different spelling of it.
    const QString home = CanonicalPath::standardized(QDir::homePath());
    if (path == home)
        return QStringLiteral("~");
    // The slash is part of the test so that a sibling folder is not taken for the home folder.
    // With home "/home/me", "/home/me/Records" becomes "~/Records", because mid(8) keeps the
    // slash, while "/home/meeting" is returned unchanged.
    if (path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

// Whether two paths reach one folder once links are followed.
bool sameFolder(const QString& a, const QString& b)
{
    // Links are followed first and the result is then standardized, on both sides, so that what
    // remains to compare is spelled in one form.
    return CanonicalPath::standardized(CanonicalPath::resolved(a))
        == CanonicalPath::standardized(CanonicalPath::resolved(b));
}

} // namespace

QCoro::Task<> SettingsViewHistoryTasks::loadCatalog(
    QPointer<SettingsView> view, Archive* archive, AppLanguage language)
{
    // The callback holds a copy of this object and fulfils it, while the coroutine waits on its
    // own. The copies stand for one result, so the callback needs no reference into the
    // coroutine's frame.
    OneShot<Result<Archive::CatalogSummary>> loaded;
    archive->enqueueLoadCatalog(
        language, [loaded](Result<Archive::CatalogSummary> result) { loaded.fulfil(std::move(result)); });
    const Result<Archive::CatalogSummary> result = co_await loaded.wait();
    // A view that went away takes no result.
    if (!view)
        co_return;
    // The failure is tested before the archive setting, so it is reported even if archiving was
    // turned off meanwhile. The old summary is dropped as well, since its numbers can no longer be
    // confirmed.
    if (!result) {
        view->m_shortRecordCatalog.reset();
        view->m_shortRecordHistoryNotice = LocalizedMessage::of<&SettingsTexts::historyOperationFailed>();
    } else if (!view->m_settings.shortRecordArchiveEnabled()) {
        // Archiving went off while the summary was loading: the page shows
        // no summary while it is off.
        view->m_shortRecordCatalog.reset();
    } else {
        view->m_shortRecordCatalog = *result;
        // The legacy notice needs at least one file: a count of 3 is passed into the message,
        // while 0 removes whatever notice was there.
        if (result->legacyRootFileCount >= 1)
            view->m_shortRecordHistoryNotice
                = LocalizedMessage::of<&SettingsL10n::shortRecordHistoryLegacyNotice>(
                    result->legacyRootFileCount);
        else
            view->m_shortRecordHistoryNotice.reset();
    }
    view->scheduleRebuild();
}

// Moves the archive root, then records it in the settings and loads the summary for the new place.
// The archive pointer is used again after the wait, so the archive must outlive the whole
// operation, not just the request.
QCoro::Task<> SettingsViewHistoryTasks::relocate(
    QPointer<SettingsView> view, Archive* archive, QString destination, AppLanguage language)
{
    OneShot<Result<Archive::RootRelocationResult>> moved;
    archive->enqueueRelocateArchiveRoot(destination, language,
        [moved](Result<Archive::RootRelocationResult> result) { moved.fulfil(std::move(result)); });
    const Result<Archive::RootRelocationResult> result = co_await moved.wait();
    if (!view)
        co_return;
    // Lowered before the result is looked at, so that both outcomes release the Choose button. An
    // early return placed above this line would leave it disabled for good.
    view->m_isRelocatingShortRecordHistory = false;
    if (!result) {
        // The archive stored nothing; neither does the page.
        view->m_shortRecordHistoryNotice = LocalizedMessage::of<&SettingsTexts::historyOperationFailed>();
        view->scheduleRebuild();
        co_return;
    }
    // The root comes from the result and not from the requested destination, since the archive
    // reports where it ended up. It is stored before the rebuild and the refresh, so both run with
    // the new root in the settings.
    storeRelocatedRoot(*view, *archive, result->destinationRoot);
    // Either count is enough for the notice. A move that brought in nothing, with both at 0, needs
    // no message and clears the old one.
    if (result->importedDayFileCount > 0 || result->migratedLegacyEntryCount > 0)
        view->m_shortRecordHistoryNotice
            = LocalizedMessage::of<&SettingsL10n::shortRecordHistoryMigrationSucceeded>(
                result->importedDayFileCount);
    else
        view->m_shortRecordHistoryNotice.reset();
    view->scheduleRebuild();
    view->refreshShortRecordHistoryCatalog();
}

// Writes an empty string for the default folder and a resolved, normalized path for another one.
// If the default is "/d/Records" and the move reached "/d/Records/", the two compare as one folder
// and the stored value stays empty.
void SettingsViewHistoryTasks::storeRelocatedRoot(
    SettingsView& view, const Archive& archive, const QString& destinationRoot)
{
    // Compared as folders, not as text: the default reached with a trailing
    // slash or through a link to the desktop folder is still the default.
    const Result<QString> defaultRoot = archive.defaultBaseDirectoryURL();
    QString stored;
    // If the default folder cannot be determined there is nothing to compare with, so the
    // destination is treated as a chosen folder and its path is stored.
    if (!defaultRoot || !sameFolder(*defaultRoot, destinationRoot)) {
        // The folder as the archive resolved it when it stored it: a link
        // swapped later does not move the archive.
        stored = Archive::normalizedRootPath(CanonicalPath::resolved(destinationRoot)).value_or(QString());
    }
    view.m_settings.setShortRecordArchiveRootPathStorage(stored);
    // Sent after the write despite its name, so a directly connected listener that reads the root
    // already gets the new value.
    Q_EMIT view.m_settings.objectWillChange();
}

// Does the clearing without asking; the question belongs to confirmClear. On failure the summary
// stays as it was and a notice is shown.
QCoro::Task<> SettingsViewHistoryTasks::clear(
    QPointer<SettingsView> view, Archive* archive, AppLanguage language)
{
    OneShot<Result<Archive::ClearArchiveResult>> cleared;
    archive->enqueueClearArchive(language,
        [cleared](Result<Archive::ClearArchiveResult> result) { cleared.fulfil(std::move(result)); });
    const Result<Archive::ClearArchiveResult> result = co_await cleared.wait();
    if (!view)
        co_return;
    if (!result) {
        view->m_shortRecordHistoryNotice = LocalizedMessage::of<&SettingsTexts::historyOperationFailed>();
        view->scheduleRebuild();
        co_return;
    }
    view->m_shortRecordHistoryNotice.reset();
    view->scheduleRebuild();
    // The numbers on the page are read again from the archive instead of being set to zero here,
    // so they show what is really left.
    view->refreshShortRecordHistoryCatalog();
}

// Puts the question to the user and passes on to the clearing after a yes. The function and the
// alert are taken by value, so they live in the coroutine's frame for as long as the dialog is
// open, whatever happens to the view's services.
QCoro::Task<> SettingsViewHistoryTasks::confirmClear(QPointer<SettingsView> view,
    std::function<QCoro::Task<bool>(QWidget*, SettingsViewServices::ConfirmationAlert)> confirm,
    SettingsViewServices::ConfirmationAlert alert)
{
    auto asking = confirm(view.data(), std::move(alert));
    const bool confirmed = co_await std::move(asking);
    if (!view)
        co_return;
    // Reset for both answers, so that a cancelled question can be asked again. It also comes
    // before the clearing starts, because the flag covers the question and not the work.
    view->m_pendingShortRecordHistoryClear = false;
    if (confirmed)
        view->clearShortRecordHistory();
}

// Gives the full path, or the placeholder when there is no archive or its folder cannot be
// resolved. Shortening for display is left to the storage card, since the folder dialog needs the
// real path.
QString SettingsView::shortRecordHistoryRootPath() const
{
    if (!m_services.shortRecordArchive)
        return kUnresolvedRoot;
    const Result<QString> root = m_services.shortRecordArchive->resolvedConfiguredBaseDirectory();
    return root ? *root : kUnresolvedRoot;
}

void SettingsView::refreshShortRecordHistoryCatalog()
{
    if (!m_settings.shortRecordArchiveEnabled()) {
        // With archiving off, a rebuild is scheduled just when there was a summary to remove.
        // Repeated calls in that state cost nothing.
        if (m_shortRecordCatalog) {
            m_shortRecordCatalog.reset();
            scheduleRebuild();
        }
        return;
    }
    const AppLanguage language = m_settings.appLanguage();
    // The document name is queued for reconciling before the summary is requested, with the same
    // language for both.
    if (m_services.enqueueReconcileDocumentName)
        m_services.enqueueReconcileDocumentName(language);
    // The lambda is no coroutine itself: it copies its captures into the parameters of loadCatalog
    // and returns the task. The running coroutine thus does not depend on the lambda staying
    // alive. The other operations are started the same way.
    if (m_services.shortRecordArchive)
        m_shortRecordHistoryWork.start(
            [view = QPointer(this), archive = m_services.shortRecordArchive, language] {
                return SettingsViewHistoryTasks::loadCatalog(view, archive, language);
            });
}

// Opens a folder dialog at the current root and hands an accepted local folder to the move. The
// method returns while the dialog is still open, so the answer is handled in the finished signal.
void SettingsView::chooseShortRecordHistoryRoot()
{
    const AppLanguage language = m_settings.appLanguage();
    auto* dialog = new QFileDialog(this);
    dialog->setObjectName(QStringLiteral("settings.history.chooseDialog"));
    // The dialog frees itself after closing. Qt defers that deletion, so the finished handler can
    // still read the selection from it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, SettingsTexts::historyChoose(language));
    dialog->setDirectory(shortRecordHistoryRootPath());
    connect(dialog, &QFileDialog::finished, this, [this, dialog](int response) {
        if (response != QDialog::Accepted)
            return;
        const QList<QUrl> urls = dialog->selectedUrls();
        // The archive works on file paths, so a URL that is not local or has no path is dropped
        // and no move starts.
        if (urls.isEmpty() || !urls.first().isLocalFile() || urls.first().toLocalFile().isEmpty())
            return;
        relocateShortRecordHistoryRoot(urls.first().toLocalFile());
    });
    // Window-modal, without a nested event loop.
    dialog->open();
}

// Raises the busy flag and removes the old notice before the work starts, so the next build
// already shows the Choose button disabled. Without an archive it returns before raising the flag,
// which would otherwise never be lowered.
void SettingsView::relocateShortRecordHistoryRoot(const QString& destination)
{
    if (!m_services.shortRecordArchive)
        return;
    const AppLanguage language = m_settings.appLanguage();
    m_isRelocatingShortRecordHistory = true;
    m_shortRecordHistoryNotice.reset();
    scheduleRebuild();
    m_shortRecordHistoryWork.start(
        [view = QPointer(this), archive = m_services.shortRecordArchive, destination, language] {
            return SettingsViewHistoryTasks::relocate(view, archive, destination, language);
        });
}

void SettingsView::clearShortRecordHistory()
{
    if (!m_services.shortRecordArchive)
        return;
    m_shortRecordHistoryWork.start([view = QPointer(this), archive = m_services.shortRecordArchive,
                                       language = m_settings.appLanguage()] {
        return SettingsViewHistoryTasks::clear(view, archive, language);
    });
}

// Nothing is cleared without a question: if no confirmation function is set, the request ends
// here. The pending flag also stops a second click from opening a second question while the first
// is unanswered.
void SettingsView::requestShortRecordHistoryClear()
{
    if (!m_services.confirmWindowModal || m_pendingShortRecordHistoryClear)
        return;
    const AppLanguage language = m_settings.appLanguage();
    SettingsViewServices::ConfirmationAlert alert;
    alert.language = language;
    alert.message = SettingsTexts::clearShortRecordHistoryTitle(language);
    alert.informativeText = SettingsTexts::clearShortRecordHistoryMessage(language);
    alert.cancelTitle = SettingsTexts::clearShortRecordHistoryCancel(language);
    alert.confirmTitle = SettingsTexts::clearShortRecordHistory(language);
    m_pendingShortRecordHistoryClear = true;
    m_shortRecordHistoryWork.start(
        [view = QPointer(this), confirm = m_services.confirmWindowModal, alert = std::move(alert)] {
            return SettingsViewHistoryTasks::confirmClear(view, confirm, alert);
        });
}

// Can be called after any settings change, since it compares with the last value seen and returns
// when that is the same. Turning off drops the summary at once; turning on loads a new one, except
// in the capture preview, where no archive work is started.
void SettingsView::shortRecordArchiveSwitchMayHaveChanged()
{
    const bool enabled = m_settings.shortRecordArchiveEnabled();
    if (enabled == m_lastShortRecordArchiveEnabled)
        return;
    // Stored before acting on the change, so a nested call during the work below finds the values
    // equal and returns.
    m_lastShortRecordArchiveEnabled = enabled;
    if (!enabled) {
        m_shortRecordCatalog.reset();
        scheduleRebuild();
    } else if (!m_isAppStoreCapturePreview) {
        refreshShortRecordHistoryCatalog();
    }
}

// Builds the sync card from the controller's answers at this moment. The click handler asks the
// controller again instead of using the values captured here, as its state may have moved on since
// the build.
QWidget* SettingsView::recordsSyncCard()
{
    const AppLanguage l = m_settings.appLanguage();
    const SettingsViewServices::RecordsSync& sync = m_services.recordsSync;
    const bool enabled = ask(sync.isEnabled);
    const bool busy = ask(sync.isBusy);
    // On as soon as the user asked for sync, before it is committed.
    SettingsToggleStyle* toggle = SettingsBuilders::settingsSwitch(enabled || ask(sync.prefersSyncEnabled),
        SettingsTexts::recordsSyncSwitch(l), QStringLiteral("settings.history.syncSwitch"));
    // One switch at a time.
    toggle->setEnabled(!busy);
    QPointer<SettingsToggleStyle> weakToggle(toggle);
    connect(toggle, &QAbstractButton::clicked, this, [this, weakToggle](bool on) {
        const SettingsViewServices::RecordsSync& sync = m_services.recordsSync;
        // Turning off has two cases. If sync is committed, the local copy is kept; if it was only
        // asked for, the request is withdrawn. With isEnabled false and prefersSyncEnabled true
        // the switch stands on, so a click sends false and picks disableBeforeFirstCommit.
        const std::function<void()>& operation = on ? sync.enable
            : ask(sync.isEnabled)                   ? sync.disableKeepingLocalCopy
                                                    : sync.disableBeforeFirstCommit;
        if (operation)
            operation();
        // The switch shows what the controller holds, not the click.
        if (weakToggle)
            weakToggle->setChecked(ask(sync.isEnabled) || ask(sync.prefersSyncEnabled));
        scheduleRebuild();
    });

    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(SettingsBuilders::settingRow(SettingsTexts::recordsSyncSwitch(l), std::nullopt,
        VLColor::vlTextPrimary(), false, std::nullopt, toggle, l));
    if (busy) {
        auto* spinner = new VLSpinner(14);
        spinner->setObjectName(QStringLiteral("settings.history.syncSpinner"));
        spinner->setAccessibleName(SettingsTexts::recordsSyncPreparing(l));
        layout->addWidget(spinner, 0, Qt::AlignLeft);
    }
    // The notice replaces the text in every state; the existing-library
    // offer only shows while sync is off.
    const std::optional<QString> notice = sync.notice ? sync.notice() : std::nullopt;
    // Read from the top, the first match wins. With no notice, sync off and a library found, the
    // offer shows; with sync on and a library found, the plain description shows.
    const QString text = notice ? *notice
        : enabled || !ask(sync.hasDetectedExistingCloudLibrary)
        ? SettingsTexts::recordsSyncDescription(l)
        : SettingsTexts::recordsSyncExistingLibrary(l);
    auto* line = new SettingsText(text, 12, VLFontWeight::regular, VLColor::vlTextSecondary(), l);
    line->setObjectName(QStringLiteral("settings.history.syncText"));
    line->setWordWrap(true);
    layout->addWidget(line);
    QWidget* card
        = SettingsBuilders::cardSection(SettingsTexts::recordsSyncTitle(l), std::nullopt, content, l);
    card->setObjectName(QStringLiteral("settings.history.syncCard"));
    return card;
}

// Stacks the storage card, the notice if there is one, and the actions card. All three get the
// same language, read once here.
QWidget* SettingsView::shortRecordHistoryCard()
{
    const AppLanguage l = m_settings.appLanguage();
    auto* group = new QWidget;
    group->setObjectName(QStringLiteral("settings.history.shortRecords"));
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(shortRecordHistoryStorageCard(l));
    if (m_shortRecordHistoryNotice) {
        auto* notice = new SettingsText(
            m_shortRecordHistoryNotice->text(l), 12, VLFontWeight::regular, VLColor::vlTextSecondary(), l);
        notice->setObjectName(QStringLiteral("settings.history.notice"));
        notice->setWordWrap(true);
        notice->setContentsMargins(4, 0, 4, 8);
        layout->addWidget(notice);
    }
    layout->addWidget(shortRecordHistoryActionsCard(l));
    return group;
}

// Shows the archive switch, the location with its Choose button, and the space used. It reads the
// view's summary and flags but starts no loading itself.
QWidget* SettingsView::shortRecordHistoryStorageCard(AppLanguage l)
{
    const VLColor& ink = VLColor::vlTextPrimary();
    SettingsToggleStyle* archiveSwitch
        = SettingsBuilders::settingsSwitch(m_settings.shortRecordArchiveEnabled(),
            SettingsTexts::archiveShortResults(l), QStringLiteral("settings.history.archiveSwitch"));
    // The click just writes the setting. Dropping or loading the summary is the part of
    // shortRecordArchiveSwitchMayHaveChanged, so a change made elsewhere can take the same way.
    connect(archiveSwitch, &QAbstractButton::clicked, this,
        [this](bool on) { m_settings.setShortRecordArchiveEnabled(on); });

    // The sync folder decides the root while sync is on; one move at a time.
    const bool syncOn = ask(m_services.recordsSync.isEnabled);
    const bool busy = m_isRelocatingShortRecordHistory || ask(m_services.recordsSync.isBusy);
    QWidget* choose = SettingsBuilders::labelButton(
        SettingsTexts::historyChoose(l), l, false, [this] { chooseShortRecordHistoryRoot(); });
    choose->setObjectName(QStringLiteral("settings.history.choose"));
    choose->setEnabled(!syncOn && !busy);
    // Sync is named as the reason before other work: if both apply, waiting for the work to end
    // would still leave the button blocked.
    choose->setToolTip(syncOn ? SettingsTexts::historyChooseBlockedBySync(l)
            : busy            ? SettingsTexts::historyChooseBlockedByWork(l)
                              : SettingsTexts::historyChoose(l));

    auto* location = SettingsBuilders::dividedBlock();
    location->setObjectName(QStringLiteral("settings.history.location"));
    auto* locationLayout = new QVBoxLayout(location);
    locationLayout->setContentsMargins(0, 4, 0, 4);
    locationLayout->setSpacing(8);
    locationLayout->addWidget(SettingsBuilders::settingRow(
        SettingsTexts::historyLocation(l), std::nullopt, ink, false, std::nullopt, choose, l));
    const QString root = shortRecordHistoryRootPath();
    // The placeholder is shown as it is; a real path is shortened. The full path stays in root and
    // is not stored in the shortened form.
    auto* path = new SettingsText(root == kUnresolvedRoot ? root : abbreviatedHome(root), 12,
        VLFontWeight::regular, VLColor::vlTextSecondary(), l);
    path->setObjectName(QStringLiteral("settings.history.rootPath"));
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path->setWordWrap(true);
    locationLayout->addWidget(path);
    auto* pattern = new SettingsText(
        ShortRecordArchive::languageFolderName(l) + SettingsTexts::historyFilePatternSuffix(), 12,
        VLFontWeight::regular, VLColor::vlTextSecondary(), l);
    pattern->setObjectName(QStringLiteral("settings.history.filePattern"));
    locationLayout->addWidget(pattern);

    // One count above 0 is enough, so 0 day files with 2 entries still show the summary. A summary
    // not yet loaded reads as no history, and the test of the optional comes first because the
    // counts are read through it.
    const bool hasHistory = m_shortRecordCatalog
        && (m_shortRecordCatalog->dayFileCount > 0 || m_shortRecordCatalog->entryCount > 0);
    SettingsText* usage = nullptr;
    if (hasHistory) {
        usage = new SettingsWrappingText(
            SettingsL10n::shortRecordHistoryUsageSummary(l, m_shortRecordCatalog->byteCount,
                m_shortRecordCatalog->dayFileCount, m_shortRecordCatalog->entryCount),
            12, VLFontWeight::regular, VLColor::vlTextSecondary(), l);
        usage->setWordWrap(true);
        usage->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    } else {
        usage = new SettingsText(
            SettingsTexts::noShortRecordHistory(l), 12, VLFontWeight::regular, VLColor::vlTextSecondary(), l);
    }
    usage->setObjectName(QStringLiteral("settings.history.usage"));

    QWidget* card = SettingsBuilders::cardSection(SettingsTexts::storageTitle(l), std::nullopt,
        SettingsBuilders::rows({ SettingsBuilders::settingRow(SettingsTexts::archiveShortResults(l),
                                     std::nullopt, ink, true, std::nullopt, archiveSwitch, l),
            location,
            SettingsBuilders::settingRow(
                SettingsTexts::usedSpace(l), std::nullopt, ink, true, std::nullopt, usage, l) }),
        l);
    card->setObjectName(QStringLiteral("settings.history.storageCard"));
    return card;
}

// Builds the row that opens the archive folder and the row that clears it. Clearing goes through
// requestShortRecordHistoryClear, so the button never reaches the archive without the question.
QWidget* SettingsView::shortRecordHistoryActionsCard(AppLanguage l)
{
    const VLColor& ink = VLColor::vlTextPrimary();
    // The archive and the language are looked up at the click, so the button follows a language
    // change even before the card is rebuilt.
    QWidget* reveal = SettingsBuilders::labelButton(SettingsTexts::showInFileManager(l), l, false, [this] {
        if (m_services.shortRecordArchive)
            m_services.shortRecordArchive->revealArchiveFolder(m_settings.appLanguage());
    });
    reveal->setObjectName(QStringLiteral("settings.history.reveal"));
    QWidget* clear = SettingsBuilders::labelButton(
        SettingsTexts::clearShortRecordHistory(l), l, true, [this] { requestShortRecordHistoryClear(); });
    clear->setObjectName(QStringLiteral("settings.history.clear"));
    // The clear button follows the setting as it was at this build, whereas the reveal button
    // stays usable with archiving off, so existing records can still be reached.
    clear->setEnabled(m_settings.shortRecordArchiveEnabled());
    QWidget* card = SettingsBuilders::cardSection(SettingsTexts::historyActionsTitle(l), std::nullopt,
        SettingsBuilders::rows({ SettingsBuilders::settingRow(SettingsTexts::showInFileManager(l),
                                     std::nullopt, ink, true, std::nullopt, reveal, l),
            SettingsBuilders::settingRow(SettingsTexts::clearShortRecordHistory(l), std::nullopt, ink, false,
                std::nullopt, clear, l) }),
        l);
    card->setObjectName(QStringLiteral("settings.history.actionsCard"));
    return card;
}

} // namespace velmora
