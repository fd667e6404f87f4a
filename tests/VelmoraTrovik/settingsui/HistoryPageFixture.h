#pragma once

#include "SettingsViewFixture.h"

#include "VelmoraTrovik/records/short/ShortRecordArchiveMaintenance.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include "support/FakeCloudDrive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <condition_variable>
#include <mutex>

namespace velmora::test {

// The History page over the real short-record archive, on real day files in
// the throwaway home, with its queue running; the records sync state and the
// confirmation alert are the test's.
class HistoryPageTest : public SettingsViewFixture {
public:
    // A job that keeps the archive's queue busy until the test opens it.
    struct QueueGate {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool open = false;

        void pass()
        {
            std::unique_lock lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait(lock, [this] { return open; });
        }
        void waitUntilEntered()
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return entered; });
        }
        void release()
        {
            const std::lock_guard lock(mutex);
            open = true;
            changed.notify_all();
        }
    };

    HistoryPageTest()
    {
        driveOps = drive.operations();
        archive = std::make_unique<ShortRecordArchiveMaintenance>(*defaults, gate, driveOps, std::nullopt,
            ShortRecordArchiveMaintenance::Operations {
                .reveal = [this](const QString& folder) { revealed.push_back(folder); },
                .isRunningTests = false });
    }

    ~HistoryPageTest() override
    {
        if (heldQueue)
            heldQueue->release();
        view.reset();
        archive->drainQueuedOperations();
        settle();
    }

    SettingsViewServices historyServices()
    {
        SettingsViewServices s = services();
        s.shortRecordArchive = archive.get();
        s.enqueueReconcileDocumentName = [this](AppLanguage) {
            calls.push_back(QStringLiteral("reconcile"));
            if (holdQueueAtNextReconcile) {
                holdQueueAtNextReconcile = false;
                postQueueGate();
            }
        };
        s.recordsSync.isEnabled = [this] { return syncEnabled; };
        s.recordsSync.prefersSyncEnabled = [this] { return syncPrefers; };
        s.recordsSync.isBusy = [this] { return syncBusy; };
        s.recordsSync.notice = [this] { return syncNotice; };
        s.recordsSync.hasDetectedExistingCloudLibrary = [this] { return syncExisting; };
        s.recordsSync.enable = [this] { calls.push_back(QStringLiteral("enable")); };
        s.recordsSync.disableKeepingLocalCopy
            = [this] { calls.push_back(QStringLiteral("disableKeepingLocalCopy")); };
        s.recordsSync.disableBeforeFirstCommit
            = [this] { calls.push_back(QStringLiteral("disableBeforeFirstCommit")); };
        s.confirmWindowModal
            = [this](QWidget*, SettingsViewServices::ConfirmationAlert alert) -> QCoro::Task<bool> {
            alerts.push_back(alert);
            const bool answer = confirmAnswer;
            co_return answer;
        };
        return s;
    }

    // A shown view on the History page, its first summary loaded.
    SettingsView& showHistory()
    {
        view = std::make_unique<SettingsView>(*settings, historyServices(), true, std::nullopt, false);
        view->resize(900, 900);
        show();
        view->selectSection(SettingsSection::history);
        finishArchiveWork();
        return *view;
    }

    // Lets the page react to what the test did (a settings change reaches
    // it queued), then waits until it has applied all the archive work that
    // started, also what that work starts in turn (a move reloads the
    // summary), and drawn it.
    void finishArchiveWork()
    {
        if (view) {
            finishArchiveWork(*view);
            return;
        }
        // A view that went leaves its jobs on the queue; what they hand back
        // is delivered here, to no page.
        archive->drainQueuedOperations();
        settle();
    }
    void finishArchiveWork(const SettingsView& page)
    {
        settle();
        ASSERT_TRUE(waitUntil([&] { return page.shortRecordHistoryWork().runningCount() == 0; }));
        settle();
    }

    // Blocks the archive's queue with a job of the test's.
    void postQueueGate()
    {
        heldQueue = std::make_shared<QueueGate>();
        archive->enqueueLoadCatalog(AppLanguage::en,
            [gate = heldQueue](
                const Result<ShortRecordArchiveMaintenance::CatalogSummary>&) { gate->pass(); });
    }
    void holdArchiveQueue()
    {
        postQueueGate();
        heldQueue->waitUntilEntered();
    }
    void releaseArchiveQueue()
    {
        heldQueue->release();
        heldQueue.reset();
    }

    // Archives short records in `root` from now on.
    void chooseRoot(const QString& root)
    {
        ASSERT_TRUE(QDir().mkpath(root));
        settings->setShortRecordArchiveRootPathStorage(root);
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QString textOf(const QString& name) const
    {
        auto* label = find<QLabel>(name);
        return label ? label->text() : QStringLiteral("<missing>");
    }
    QWidget* control(const QString& name) const { return find<QWidget>(name); }
    int reconciles() const { return static_cast<int>(std::count(calls.begin(), calls.end(), u"reconcile")); }

    FakeCloudDrive drive;
    CloudDrive driveOps;
    GateFileManager gate { [] { return AppLanguage::en; } };
    std::unique_ptr<ShortRecordArchiveMaintenance> archive;
    std::vector<QString> revealed;
    // The records sync state the page reads, and the switches it calls.
    bool syncEnabled = false;
    bool syncPrefers = false;
    bool syncBusy = false;
    std::optional<QString> syncNotice;
    bool syncExisting = false;
    bool confirmAnswer = false;
    bool holdQueueAtNextReconcile = false;
    std::shared_ptr<QueueGate> heldQueue;
    std::vector<SettingsViewServices::ConfirmationAlert> alerts;
};

} // namespace velmora::test
