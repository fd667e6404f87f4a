/*
 * Drives the History page through its controls and public calls, against real files below the
 * fixture's home folder. chooseRoot and writeFile prepare the disk, showHistory or a control
 * starts work on the archive queue, and finishArchiveWork lets that work end before texts, stored
 * root and files are compared. A test that looks at a state in the middle of the work holds the
 * queue first, and has to release it before it waits for the work to finish. The count from
 * reconciles() tells whether a load was started, which the texts on the page alone would not show.
 */
#include "HistoryPageFixture.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/settingsui/SettingsTexts.h"

#include <QFileDialog>
#include <QStandardPaths>

#include <functional>

#include <unistd.h>

namespace velmora {
namespace {

using test::HistoryPageTest;

// Two time headings, so a summary of this one file counts 2 entries; the expected numbers in the
// tests below rest on that.
constexpr QByteArrayView kTwoEntries = "### 09:00:00\n\nhello\n\n### 10:00:00\n\nagain\n";

// Choose is enabled only in the row where sync is neither on nor switching. With both true, the
// tooltip gives the reason for sync being on, not the one for waiting. After the table, a move
// started by the page itself has to block the button as well.
TEST_F(HistoryPageTest, ChooseIsBlockedWhileSyncIsOnOrAnyMoveRuns)
{
    // Sync on: the cloud folder is the root, and the Location block shows it.
    const QString container = home.home() + "/cloud/Velmora";
    ASSERT_TRUE(QDir().mkpath(container + "/Documents"));
    drive.setContainerPath(container);
    drive.setIdentity(QByteArray("account-a"));
    struct Case {
        const char* name;
        bool syncOn;
        bool syncBusy;
        bool enabled;
        QString tooltip;
    };
    const Case cases[] = {
        { "idle", false, false, true, "Choose…" },
        { "sync on", true, false, false, "Turn off cloud drive sync to choose another location." },
        { "sync switching", false, true, false, "Please wait for the current operation to finish." },
        { "sync on and switching", true, true, false,
            "Turn off cloud drive sync to choose another location." },
    };
    showHistory();
    for (const Case& c : cases) {
        // The fixture's flags and the stored values are set together, or a row would test a
        // half-switched state. Root and identity are stored in the rows with sync off too, so
        // those rows also show that a stored cloud root is not used unless the enabled value is
        // true.
        syncEnabled = c.syncOn;
        syncBusy = c.syncBusy;
        ASSERT_TRUE(defaults->set(QStringLiteral("records.iCloud.enabled.v1"), c.syncOn));
        ASSERT_TRUE(defaults->set(QStringLiteral("records.iCloud.root.v1"), container + "/Documents"));
        ASSERT_TRUE(defaults->set(QStringLiteral("records.iCloud.identity.v1"), QByteArray("account-a")));
        view->rebuildNow();
        // Looked up after the rebuild in each round, since a rebuild may replace the page's
        // widgets.
        QWidget* choose = control(QStringLiteral("settings.history.choose"));
        ASSERT_NE(choose, nullptr) << c.name;
        EXPECT_EQ(choose->isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(choose->toolTip(), c.tooltip) << c.name;
        // The home folder is shown as "~", so the container below it reads
        // ~/cloud/Velmora/Documents.
        const QString shownRoot = c.syncOn ? QStringLiteral("~/cloud/Velmora/Documents")
                                           : QStringLiteral("~/Desktop/Velmora Records");
        EXPECT_EQ(textOf(QStringLiteral("settings.history.rootPath")), shownRoot) << c.name;
    }

    // A move of our own blocks only Choose; the switch, Reveal and Clear stay.
    syncEnabled = false;
    // The last row left sync on and switching. If that stayed, Choose would be disabled on account
    // of sync and the checks below would say nothing about the move.
    syncBusy = false;
    ASSERT_TRUE(defaults->set(QStringLiteral("records.iCloud.enabled.v1"), false));
    // With the queue held the move can't end, so the page stays in its relocating state for as
    // long as the checks need.
    holdArchiveQueue();
    view->relocateShortRecordHistoryRoot(home.root() + "/elsewhere");
    settle();
    EXPECT_TRUE(view->isRelocatingShortRecordHistory());
    EXPECT_FALSE(control(QStringLiteral("settings.history.choose"))->isEnabled());
    EXPECT_EQ(control(QStringLiteral("settings.history.choose"))->toolTip(),
        "Please wait for the current operation to finish.");
    for (const char* name :
        { "settings.history.archiveSwitch", "settings.history.reveal", "settings.history.clear" })
        EXPECT_TRUE(control(QString::fromUtf8(name))->isEnabled()) << name;
    releaseArchiveQueue();
    finishArchiveWork();
    EXPECT_FALSE(view->isRelocatingShortRecordHistory());
    EXPECT_TRUE(control(QStringLiteral("settings.history.choose"))->isEnabled());
}

// The default location follows the desktop folder only while nothing is
// stored: a move to it, however the path is written, stores nothing.
TEST_F(HistoryPageTest, AMoveToTheDefaultFolderStoresNothingAndElsewhereTheFolderItself)
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Made before the link, because a path through a link can be resolved to its real place only
    // if the target exists.
    ASSERT_TRUE(QDir().mkpath(desktop));
    const QString desktopLink = home.root() + "/desk";
    ASSERT_EQ(::symlink(desktop.toLocal8Bit().constData(), desktopLink.toLocal8Bit().constData()), 0);
    const QString defaultRoot = *archive->defaultBaseDirectoryURL();
    // Stored paths are compared as text in their resolved form, so the expected one starts from
    // the resolved folder too, in case that folder is itself reached through a link.
    const QString elsewhere = CanonicalPath::resolved(home.root()) + "/elsewhere";
    struct Case {
        const char* name;
        QString destination;
        QString stored;
        QString reached;
    };
    const Case cases[] = {
        { "the default, with a trailing slash", defaultRoot + "/", QString(), defaultRoot },
        { "the default, through a link to the desktop folder", desktopLink + "/Velmora Records", QString(),
            defaultRoot },
        { "another folder, with trailing slashes", elsewhere + "//", elsewhere, elsewhere },
        // Already the root: nothing moves, the root is written again.
        { "the current root", elsewhere, elsewhere, elsewhere },
    };
    showHistory();
    int round = 0;
    for (const Case& c : cases) {
        // The first three rounds start in folders of their own, start-0 to start-2. Only the last
        // destination equals elsewhere exactly ("elsewhere//" does not), so that round starts at
        // its own destination.
        const QString start
            = c.destination == elsewhere ? elsewhere : home.root() + "/start-" + QString::number(round);
        // Raised between naming the folder and naming the file: start-0 gets 2025-01-01.md,
        // start-1 gets 2025-01-02.md. Two rounds that end in the same folder therefore never bring
        // the same file name.
        ++round;
        chooseRoot(start);
        // Stored with a trailing slash on purpose. In the last row no file moves, and only the
        // missing slash in the stored path shows that the root was written again.
        settings->setShortRecordArchiveRootPathStorage(start + "/");
        writeFile(
            start + "/Short Records/2025-01-0" + QString::number(round) + ".md", kTwoEntries.toByteArray());
        view->relocateShortRecordHistoryRoot(c.destination);
        finishArchiveWork();
        EXPECT_FALSE(view->isRelocatingShortRecordHistory()) << c.name;
        EXPECT_EQ(settings->shortRecordArchiveRootPathStorage(), c.stored) << c.name;
        EXPECT_EQ(*archive->resolvedConfiguredBaseDirectory(), c.reached) << c.name;
        EXPECT_TRUE(
            QFileInfo::exists(c.reached + "/Short Records/2025-01-0" + QString::number(round) + ".md"))
            << c.name;
        // The summary that follows the move shows the moved files.
        ASSERT_TRUE(view->shortRecordCatalog().has_value()) << c.name;
        EXPECT_EQ(view->shortRecordCatalog()->recordsRootURL, c.reached) << c.name;
        EXPECT_FALSE(view->shortRecordHistoryNotice().has_value()) << c.name;
    }
}

// A single-file archive of an older version, at the root.
constexpr QByteArrayView kLegacyArchive
    = "<!-- velmora-short-records:v1 -->\n# Short records\n\n## 2025-01-05\n\n### 09:00:00\n\nold\n";

// Looks at the page twice for each row: between the end of the move and the end of the load that
// follows it, when the notice stands, and after that load, when the notice is gone.
TEST_F(HistoryPageTest, AMoveShowsWhatItMigratedUntilTheSummaryReloads)
{
    struct Case {
        const char* name;
        QString file;
        QByteArrayView bytes;
        QString notice;
        int entries;
    };
    const Case cases[] = {
        { "day files", "Short Records/2025-01-01.md", kTwoEntries,
            "Migrated 1 daily file(s) to the new location.", 2 },
        // Only legacy entries moved: the count of day files is 0.
        { "only a legacy archive", "legacy.md", kLegacyArchive,
            "Migrated 0 daily file(s) to the new location.", 1 },
    };
    showHistory();
    int round = 0;
    for (const Case& c : cases) {
        const QString start = home.root() + "/start-" + QString::number(round);
        // The number goes up only after both folders are named, so a row uses a matching pair:
        // start-0 and next-0, then start-1 and next-1.
        const QString next = home.root() + "/next-" + QString::number(round++);
        chooseRoot(start);
        // Written after the summary's own migration, so the move finds it.
        writeFile(start + "/" + c.file, c.bytes.toByteArray());
        const int reconcilesBefore = reconciles();

        // Holds the queue at the load that follows the move, not at the move itself as
        // holdArchiveQueue would. It has to be set before the move starts, or that load could run
        // through and take the notice away unseen.
        holdQueueAtNextReconcile = true;
        view->relocateShortRecordHistoryRoot(next);
        // Both conditions are needed: the move is over, and what the queue now holds back is the
        // load after it.
        ASSERT_TRUE(test::waitUntil([&] { return heldQueue && !view->isRelocatingShortRecordHistory(); }))
            << c.name;
        heldQueue->waitUntilEntered();
        settle();
        EXPECT_EQ(textOf(QStringLiteral("settings.history.notice")), c.notice) << c.name;
        // A load counts from its start, so the number is already one higher while the queue is
        // still held.
        EXPECT_EQ(reconciles(), reconcilesBefore + 1) << c.name;
        EXPECT_TRUE(control(QStringLiteral("settings.history.choose"))->isEnabled()) << c.name;

        releaseArchiveQueue();
        finishArchiveWork();
        EXPECT_EQ(control(QStringLiteral("settings.history.notice")), nullptr) << c.name;
        ASSERT_TRUE(view->shortRecordCatalog().has_value()) << c.name;
        EXPECT_EQ(view->shortRecordCatalog()->recordsRootURL, CanonicalPath::resolved(next)) << c.name;
        // Also 1 for the legacy row, whose notice spoke of 0 day files: by the time of this load
        // its single entry lies in a day file.
        EXPECT_EQ(view->shortRecordCatalog()->dayFileCount, 1) << c.name;
        EXPECT_EQ(view->shortRecordCatalog()->entryCount, c.entries) << c.name;
    }
}

// A refused move leaves the stored root, the summary, the number of loads and the disk as they
// were; only the notice is new.
TEST_F(HistoryPageTest, AFailedMoveKeepsTheStoredRootAndSaysSoWithoutReloading)
{
    const QString start = home.root() + "/start";
    chooseRoot(start);
    writeFile(start + "/Short Records/2025-01-01.md", kTwoEntries.toByteArray());
    showHistory();
    // Plain auto makes a copy, so the comparison further down is with the summary from before the
    // move.
    const auto summary = view->shortRecordCatalog();
    const int reconcilesBefore = reconciles();

    // Inside the current root: the archive refuses it.
    view->relocateShortRecordHistoryRoot(start + "/inside");
    finishArchiveWork();
    EXPECT_FALSE(view->isRelocatingShortRecordHistory());
    EXPECT_EQ(settings->shortRecordArchiveRootPathStorage(), start);
    EXPECT_EQ(
        textOf(QStringLiteral("settings.history.notice")), "Operation did not finish. Please try again");
    EXPECT_EQ(reconciles(), reconcilesBefore);
    EXPECT_EQ(view->shortRecordCatalog(), summary);
    EXPECT_FALSE(QFileInfo::exists(start + "/inside"));

    // The page built anew in another language words the notice in it.
    settings->setAppLanguageRaw(toString(AppLanguage::zhTW));
    settle();
    EXPECT_EQ(textOf(QStringLiteral("settings.history.notice")),
        SettingsTexts::historyOperationFailed(AppLanguage::zhTW));
}

// Goes through the dialog twice, first rejecting it, which has to leave the stored root alone and
// start no move, then accepting a folder.
TEST_F(HistoryPageTest, TheFolderDialogMovesOnlyToAChosenFolder)
{
    const QString start = home.root() + "/start";
    const QString target = home.root() + "/picked";
    chooseRoot(start);
    ASSERT_TRUE(QDir().mkpath(target));
    showHistory();
    // The dialog is looked up right after click() returns, so it has to open without blocking; one
    // run with exec() would keep the test inside the click. A missing dialog comes back as null
    // and the caller stops on it, since ASSERT macros can't be used in a lambda that returns a
    // value.
    const auto openDialog = [&] {
        qobject_cast<QAbstractButton*>(control(QStringLiteral("settings.history.choose")))->click();
        auto* dialog = find<QFileDialog>(QStringLiteral("settings.history.chooseDialog"));
        EXPECT_NE(dialog, nullptr);
        return dialog;
    };

    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Choose…");
    // Both sides are resolved, because the dialog may name the same folder by another path.
    EXPECT_EQ(CanonicalPath::resolved(dialog->directory().absolutePath()), CanonicalPath::resolved(start));
    dialog->reject();
    finishArchiveWork();
    EXPECT_EQ(settings->shortRecordArchiveRootPathStorage(), start);
    EXPECT_FALSE(view->isRelocatingShortRecordHistory());

    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // Shows the parent folder, so that the target is an entry in it that can be selected.
    dialog->setDirectory(home.root());
    dialog->selectFile(target);
    // Through the dialog's own accept, which checks the chosen folder.
    static_cast<QDialog*>(dialog)->accept();
    // QFileDialog::accept is protected, hence the cast above: QDialog::accept is public, and as it
    // is virtual the call still ends in the file dialog's own version.
    finishArchiveWork();
    EXPECT_EQ(settings->shortRecordArchiveRootPathStorage(), CanonicalPath::resolved(target));
}

// The rows build on one another in a single folder. The last one writes one day file but expects
// 2, as the empty file of the row before it is still there and counts as a day file without
// entries.
TEST_F(HistoryPageTest, UsedSpaceReadsTheSummaryOnlyWhenItHoldsDayFilesOrEntries)
{
    const QString root = home.root() + "/records";
    const QString folder = root + "/Short Records";
    chooseRoot(root);
    showHistory();
    EXPECT_EQ(textOf(QStringLiteral("settings.history.usage")), "No short-record history yet");

    struct Case {
        const char* name;
        std::function<void()> arrange;
        int dayFiles;
        int entries;
    };
    const Case cases[] = {
        // A migrated copy holding no entries counts bytes only.
        { "bytes only",
            [&] {
                writeFile(folder + QString::fromUtf8("/2025-01-01（迁入副本-0123abcd）.md"), "loose text\n");
            },
            0, 0 },
        { "a day file without entries", [&] { writeFile(folder + "/2025-01-02.md", ""); }, 1, 0 },
        { "day files with entries", [&] { writeFile(folder + "/2025-01-03.md", kTwoEntries.toByteArray()); },
            2, 2 },
    };
    for (const Case& c : cases) {
        c.arrange();
        // The file went straight to the disk and not through the page, so the test asks for the
        // load itself.
        view->refreshShortRecordHistoryCatalog();
        finishArchiveWork();
        ASSERT_TRUE(view->shortRecordCatalog().has_value()) << c.name;
        const auto& summary = *view->shortRecordCatalog();
        EXPECT_EQ(summary.dayFileCount, c.dayFiles) << c.name;
        EXPECT_EQ(summary.entryCount, c.entries) << c.name;
        // Holds for the empty day file as well, because the bytes of the first row's file are
        // still in the folder.
        EXPECT_GT(summary.byteCount, 0) << c.name;
        // One count above 0 is enough for the long form. Its wording comes from SettingsL10n, so
        // the check is on which form is chosen and which numbers go into it.
        const QString expected = c.dayFiles > 0 || c.entries > 0
            ? SettingsL10n::shortRecordHistoryUsageSummary(
                AppLanguage::en, summary.byteCount, summary.dayFileCount, summary.entryCount)
            : QStringLiteral("No short-record history yet");
        EXPECT_EQ(textOf(QStringLiteral("settings.history.usage")), expected) << c.name;
    }
}

// Presses Clear twice with opposite answers. confirmAnswer has to be set before the click, because
// the question is asked and answered while the click is handled.
TEST_F(HistoryPageTest, ClearingMovesTheArchiveToTheTrashOnlyAfterTheConfirmation)
{
    const QString root = home.root() + "/records";
    chooseRoot(root);
    writeFile(root + "/Short Records/2025-01-01.md", kTwoEntries.toByteArray());
    writeFile(root + "/Short Records/2025-01-02.md", kTwoEntries.toByteArray());
    showHistory();
    ASSERT_EQ(view->shortRecordCatalog()->dayFileCount, 2);
    // In the desktop trash layout, Trash/files below the data home holds the trashed items
    // themselves.
    const QString trash = home.dataHome() + "/Trash/files";
    const auto clickClear = [&] {
        qobject_cast<QAbstractButton*>(control(QStringLiteral("settings.history.clear")))->click();
        finishArchiveWork();
    };

    confirmAnswer = false;
    clickClear();
    // Has to stop the test on failure, since alerts[0] is read next.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Clear short-record history?");
    EXPECT_EQ(alerts[0].informativeText,
        "Moves short-record Markdown to the Trash. Text you already copied or pasted is not affected.");
    EXPECT_EQ(alerts[0].cancelTitle, "Cancel");
    // The destructive button repeats the row's words, ellipsis included.
    EXPECT_EQ(alerts[0].confirmTitle, "Clear short-record history…");
    EXPECT_FALSE(view->pendingShortRecordHistoryClear());
    EXPECT_TRUE(QFileInfo::exists(root + "/Short Records/2025-01-01.md"));
    EXPECT_FALSE(QFileInfo::exists(trash));

    confirmAnswer = true;
    clickClear();
    EXPECT_EQ(alerts.size(), 2u);
    QStringList trashed = QDir(trash).entryList(QDir::Files);
    trashed.sort();
    // The day files are trashed one by one under their own names. A folder trashed whole would not
    // appear here, as QDir::Files lists no folders.
    EXPECT_EQ(trashed, (QStringList { "2025-01-01.md", "2025-01-02.md" }));
    EXPECT_FALSE(QFileInfo::exists(root + "/Short Records/2025-01-01.md"));
    EXPECT_EQ(textOf(QStringLiteral("settings.history.usage")), "No short-record history yet");
    EXPECT_FALSE(view->shortRecordHistoryNotice().has_value());
}

// Turns archiving off by the switch, on and off again through the settings while a load is held,
// and on once more by the switch. An empty summary has to survive both a new visit to the page and
// a load that ends late.
TEST_F(HistoryPageTest, ArchivingOffEmptiesTheSummaryAndDisablesClearUntilItIsOnAgain)
{
    const QString root = home.root() + "/records";
    chooseRoot(root);
    writeFile(root + "/Short Records/2025-01-01.md", kTwoEntries.toByteArray());
    showHistory();
    auto* archiveSwitch
        = qobject_cast<QAbstractButton*>(control(QStringLiteral("settings.history.archiveSwitch")));
    ASSERT_NE(archiveSwitch, nullptr);
    EXPECT_TRUE(archiveSwitch->isChecked());
    EXPECT_EQ(archiveSwitch->accessibleName(), "Archive short results");
    ASSERT_TRUE(view->shortRecordCatalog().has_value());

    archiveSwitch->click();
    finishArchiveWork();
    EXPECT_FALSE(settings->shortRecordArchiveEnabled());
    EXPECT_FALSE(view->shortRecordCatalog().has_value());
    EXPECT_EQ(textOf(QStringLiteral("settings.history.usage")), "No short-record history yet");
    EXPECT_FALSE(control(QStringLiteral("settings.history.clear"))->isEnabled());
    // Selecting the page again loads nothing while archiving is off.
    const int reconcilesOff = reconciles();
    view->selectSection(SettingsSection::general);
    view->selectSection(SettingsSection::history);
    finishArchiveWork();
    EXPECT_EQ(reconciles(), reconcilesOff);
    EXPECT_FALSE(view->shortRecordCatalog().has_value());

    // A load still running when archiving goes off leaves the summary empty.
    holdArchiveQueue();
    settings->setShortRecordArchiveEnabled(true);
    settle();
    // Shows that turning archiving on did start a load. Without it, the empty summary below could
    // simply mean that nothing was running.
    EXPECT_EQ(reconciles(), reconcilesOff + 1);
    // Off before the queue is released, so the result of the load arrives when archiving is
    // already off and has to be dropped.
    settings->setShortRecordArchiveEnabled(false);
    settle();
    releaseArchiveQueue();
    finishArchiveWork();
    EXPECT_FALSE(view->shortRecordCatalog().has_value());

    // Looked up again instead of using archiveSwitch, because the page may have been rebuilt since
    // and the old pointer would then dangle.
    qobject_cast<QAbstractButton*>(control(QStringLiteral("settings.history.archiveSwitch")))->click();
    finishArchiveWork();
    EXPECT_TRUE(settings->shortRecordArchiveEnabled());
    ASSERT_TRUE(view->shortRecordCatalog().has_value());
    EXPECT_EQ(view->shortRecordCatalog()->entryCount, 2);
    EXPECT_TRUE(control(QStringLiteral("settings.history.clear"))->isEnabled());
}

TEST_F(HistoryPageTest, ShowInFileManagerRevealsTheArchiveFolder)
{
    const QString root = home.root() + "/records";
    chooseRoot(root);
    writeFile(root + "/Short Records/2025-01-01.md", kTwoEntries.toByteArray());
    showHistory();
    QWidget* reveal = control(QStringLiteral("settings.history.reveal"));
    ASSERT_NE(reveal, nullptr);
    EXPECT_EQ(reveal->toolTip(), "Show in file manager");
    qobject_cast<QAbstractButton*>(reveal)->click();
    // Exactly one reveal, with the resolved path of the "Short Records" folder inside the root,
    // not of the root itself.
    EXPECT_EQ(revealed, (std::vector<QString> { CanonicalPath::resolved(root) + "/Short Records" }));
}

// Two counts run side by side: the sync prompt goes up with each showing of the view, whichever
// page is selected, while the summary loads only when History is the page shown.
TEST_F(HistoryPageTest, EachShowingLoadsTheSummaryOnceAndAViewThatWentTakesNoResult)
{
    const QString root = home.root() + "/records";
    chooseRoot(root);
    showHistory();
    // The call log is not cleared between the steps, so the expected numbers are totals since the
    // start: 1, 2, then 3 prompts.
    const auto count = [&](const QString& call) { return std::count(calls.begin(), calls.end(), call); };
    EXPECT_EQ(count("syncPrompt"), 1);
    EXPECT_EQ(reconciles(), 1);

    view->hide();
    settle();
    view->show();
    finishArchiveWork();
    EXPECT_EQ(count("syncPrompt"), 2);
    EXPECT_EQ(reconciles(), 2);
    // Another page shown anew loads nothing.
    view->hide();
    // Selected while the view is hidden, so the next showing finds the general page: the prompts
    // go to 3 and the loads stay at 2.
    view->selectSection(SettingsSection::general);
    view->show();
    finishArchiveWork();
    EXPECT_EQ(count("syncPrompt"), 3);
    EXPECT_EQ(reconciles(), 2);

    // The view goes while its load waits on the queue: the result finds no view.
    view->selectSection(SettingsSection::history);
    // Selecting History in a visible view starts a load at once. That third load is not the one
    // under test; the queue is held only after it, and the refresh below adds the load that will
    // outlive the view.
    EXPECT_EQ(reconciles(), 3);
    holdArchiveQueue();
    writeFile(root + "/Short Records/2025-01-01.md", kTwoEntries.toByteArray());
    view->refreshShortRecordHistoryCatalog();
    // Destroyed before the release, or the load could end in time and find its view alive. What
    // matters then is that finishArchiveWork() gets through the late result with no view left to
    // take it.
    view.reset();
    releaseArchiveQueue();
    finishArchiveWork();
    EXPECT_EQ(view, nullptr);
}

} // namespace
} // namespace velmora
