#pragma once

#include "support/FakeClock.h"
#include "support/WaitUntil.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/updater/VelmoraUpdateController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::test {

using Work = VelmoraUpdateController::ActiveWorkKind;

inline VelmoraInstallableRelease release(const char* version, std::optional<qint64> build)
{
    const VelmoraReleaseVersion v = *VelmoraReleaseVersion::make(QString::fromLatin1(version));
    return VelmoraInstallableRelease { v, build, v.assetName(),
        QUrl(QStringLiteral("https://releases.example/velmora/releases/") + v.assetName()), 1000,
        QString(64, u'a') };
}

inline VelmoraReleaseVersion version(const char* text, std::optional<qint64> build)
{
    const QString b = build ? QString::number(*build) : QString();
    return build ? *VelmoraReleaseVersion::make(QString::fromLatin1(text), QStringView(b))
                 : *VelmoraReleaseVersion::make(QString::fromLatin1(text));
}

// The controller over scripted operations on a fake clock: a feed, an
// installed version, a download that stages a real claimed folder, an
// activity the test sets, and recorded toasts, alerts, evictions and
// installs. Any of the feed, the download, the alert, the eviction and the
// install can be held open until the test answers it.
class UpdateControllerRig {
public:
    UpdateControllerRig()
    {
        VelmoraUpdateController::Operations ops;
        ops.latestRelease = [this]() -> QCoro::Task<VelmoraUpdateController::LatestResult> {
            ++feedRequests;
            if (holdFeed) {
                OneShot<VelmoraUpdateController::LatestResult> answer;
                heldFeed = answer;
                co_return co_await answer.wait();
            }
            // A copy: g++ 12 moves a member named in co_return, which would
            // leave the next check an empty feed.
            VelmoraUpdateController::LatestResult answer = feed;
            co_return answer;
        };
        ops.installedVersion = [this] { return installed; };
        ops.installLocationProblem = [this] { return locationProblem; };
        ops.downloadAndPrepare
            = [this](VelmoraInstallableRelease r) -> QCoro::Task<VelmoraUpdateController::PrepareResult> {
            downloads.push_back(r);
            if (holdDownload) {
                OneShot<bool> succeed;
                heldDownload = succeed;
                if (!co_await succeed.wait())
                    co_return std::unexpected(VelmoraUpdateError::digestMismatch);
            } else if (failDownload) {
                co_return std::unexpected(VelmoraUpdateError::digestMismatch);
            }
            co_return stage(r);
        };
        ops.installAndRestart
            = [this](VelmoraPreparedUpdate prepared,
                  std::function<void()> cancelled) -> QCoro::Task<VelmoraUpdateController::InstallResult> {
            installs.push_back(prepared);
            onCancelled = std::move(cancelled);
            if (failInstall)
                co_return std::unexpected(VelmoraUpdateError::installationStartFailed);
            co_return VelmoraUpdateController::InstallResult {};
        };
        ops.activeWork = [this] {
            ++activityQuestions;
            return activity;
        };
        ops.presentToast
            = [this](const QString& text, double seconds) { toasts.emplace_back(text, seconds); };
        ops.confirmRestart = [this](QString v, AppLanguage language) -> QCoro::Task<bool> {
            alerts.emplace_back(v, language);
            OneShot<bool> answer;
            heldAlert = answer;
            co_return co_await answer.wait();
        };
        ops.evictIdleWarmRecognizer = [this]() -> QCoro::Task<> {
            ++evictions;
            if (holdEviction) {
                OneShot<bool> done;
                heldEviction = done;
                (void)co_await done.wait();
            }
        };
        ops.websiteURL = QUrl(QStringLiteral("https://releases.example/velmora/"));
        controller = std::make_unique<VelmoraUpdateController>(clock, files, std::move(ops));
    }

    ~UpdateControllerRig()
    {
        // A wait cut short wakes on a later turn and still talks to the clock.
        controller.reset();
        // What the test still holds open is answered, so no wait outlives the rig.
        if (heldFeed)
            heldFeed->fulfil(feed);
        for (std::optional<OneShot<bool>>* held : { &heldDownload, &heldAlert, &heldEviction }) {
            if (*held)
                (*held)->fulfil(false);
        }
        settle();
    }

    VelmoraUpdateController& c() { return *controller; }

    // A real staging folder claimed through the deletion gate, as a
    // download leaves it.
    VelmoraPreparedUpdate stage(const VelmoraInstallableRelease& r)
    {
        const QString staging
            = work.path() + QStringLiteral("/VelmoraUpdate-") + UuidText::format(QUuid::createUuid());
        EXPECT_TRUE(QDir().mkpath(staging + QStringLiteral("/Velmora/bin")));
        QFile package(staging + QStringLiteral("/Velmora.tar.gz"));
        EXPECT_TRUE(package.open(QIODevice::WriteOnly));
        VelmoraPreparedUpdate prepared { r.version, staging + QStringLiteral("/Velmora"),
            work.path() + QStringLiteral("/Velmora"), staging, std::nullopt };
        auto claim = ExecuteSafetyGate::claimWorkDirectory(
            staging, ExecuteSafetyGate::WorkDirectoryPurpose::updateStaging, work.path(), files);
        EXPECT_TRUE(claim.has_value());
        if (claim)
            prepared.cleanupOwnership = *claim;
        return prepared;
    }

    QStringList stagingFolders() const
    {
        return QDir(work.path()).entryList({ QStringLiteral("VelmoraUpdate-*") }, QDir::Dirs);
    }

    // Lets queued resumptions run until nothing moves for a few turns.
    static void settle() { velmora::test::drainEvents(); }

    // Moves the clock in small steps, letting each woken wait run before
    // the next step.
    void advance(Clock::Duration by)
    {
        const Clock::Duration step = std::chrono::milliseconds(10);
        for (Clock::Duration done {}; done < by; done += step) {
            clock.advance(std::min(step, by - done));
            settle();
        }
    }

    // Offers `r` through a manual check against installed 1.4.1 build 6.
    void offer(const VelmoraInstallableRelease& r)
    {
        feed = r;
        runManualCheck();
        ASSERT_EQ(c().availableRelease(), r);
    }

    void runManualCheck()
    {
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await c().checkForUpdatesNow();
            done = true;
        };
        QCoro::Task<> running = run();
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    void answerAlert(bool restart)
    {
        ASSERT_TRUE(heldAlert.has_value());
        heldAlert->fulfil(restart);
        heldAlert.reset();
        settle();
    }

    QString status() const { return controller->statusMessage().value_or(QStringLiteral("<none>")); }

    FakeClock clock;
    QTemporaryDir work;
    GateFileManager files { [] { return AppLanguage::en; } };

    VelmoraUpdateController::LatestResult feed = release("1.4.2", 7);
    bool holdFeed = false;
    std::optional<OneShot<VelmoraUpdateController::LatestResult>> heldFeed;
    int feedRequests = 0;
    std::optional<VelmoraReleaseVersion> installed = version("1.4.1", 6);
    std::optional<VelmoraInstallLocationProblem> locationProblem;

    std::vector<VelmoraInstallableRelease> downloads;
    bool holdDownload = false;
    bool failDownload = false;
    std::optional<OneShot<bool>> heldDownload;

    Work activity = Work::none;
    int activityQuestions = 0;
    std::vector<std::pair<QString, double>> toasts;
    std::vector<std::pair<QString, AppLanguage>> alerts;
    std::optional<OneShot<bool>> heldAlert;
    int evictions = 0;
    bool holdEviction = false;
    std::optional<OneShot<bool>> heldEviction;
    std::vector<VelmoraPreparedUpdate> installs;
    bool failInstall = false;
    std::function<void()> onCancelled;

    std::unique_ptr<VelmoraUpdateController> controller;
};

} // namespace velmora::test
