/*
 * Puts a UsageGuideOverlay on a plain host widget at step 1 and offers lookups for the widgets it
 * shows. makeGuide creates the model manager, then the runtime manager, and hands both to the
 * overlay as raw pointers, so they must outlive the guide. Steps pass through UsageGuideStorage
 * into a defaults file in the private home. Settings changes and ready engines are gathered in
 * members, which a test clears just before the action it measures.
 */
#pragma once

// The guide's model page over the real Whisper managers: the model comes
// from a loopback model server, the runtime is a stand-in whisper-cli.

#include "VelmoraTrovik/onboarding/UsageGuideOverlay.h"
#include "VelmoraTrovik/onboarding/UsageGuideState.h"
#include "VelmoraTrovik/whispermodels/ModelServer.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeError.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "support/FakeClock.h"
#include "support/FakeExecutable.h"
#include "support/ScopedTestHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace velmora::test {

// 524,609 bytes: 321 past 512 KiB, so the model does not end on a round block boundary.
inline constexpr qsizetype kGuideModelSize = 512 * 1024 + 321;

struct ModelPageFixture : ::testing::Test {
    ModelPageFixture()
    {
        host.resize(900, 700);
        UsageGuideStorage(defaults).setStep(1);
        // The connection has no context object and lasts as long as settings, which is itself a
        // member of this fixture.
        QObject::connect(&settings, &AppSettings::objectWillChange, [this] { ++announcements; });
    }

    ~ModelPageFixture() override
    {
        // The guide goes first because it holds raw pointers to the managers; deleting it also
        // takes it off the host, which would otherwise delete it as its child. The cancel and the
        // last round of events then run while the managers and the server still exist.
        delete guide;
        if (whisperModels)
            whisperModels->cancelDownload();
        QApplication::processEvents();
    }

    // The runtime: a whisper-cli that resolves at once, or none and an
    // install that fails.
    void makeRuntime(bool present)
    {
        QString cli;
        if (present) {
            const QString bin = home.home() + QStringLiteral("/bin");
            EXPECT_TRUE(QDir().mkpath(bin));
            cli = FakeExecutable::write(bin, QStringLiteral("whisper-cli"), QStringLiteral("exit 0"));
        }
        // The lookup captures the path by value, since it is called after this function has
        // returned. An empty path becomes nullopt, which stands for no runtime found.
        whisperRuntime = std::make_unique<WhisperRuntimeManager>(
            [] { return AppLanguage::en; },
            [cli] { return cli.isEmpty() ? std::optional<QString>() : std::optional<QString>(cli); },
            [](WhisperRuntimeManager::ProgressCallback, CancellationToken) -> QCoro::Task<Result<QString>> {
                // The co_return makes the lambda a coroutine, so the failure arrives through the
                // awaited task as a failed install would.
                co_return std::unexpected(Error(WhisperRuntimeError::unsupportedPlatform()));
            });
    }

    // Replaces both managers but does not delete an earlier guide, so a test that builds a second
    // one deletes the first beforehand. A lower number of attempts makes a scripted run of server
    // faults reach its final error sooner.
    UsageGuideOverlay* makeGuide(bool runtimePresent = true, int attempts = WhisperModelManager::kMaximumAttempts)
    {
        whisperModels = loopbackWhisperModels(server, home.cacheHome() + QStringLiteral("/whisper-models"),
            home.home() + QStringLiteral("/qwen-models"), attempts);
        makeRuntime(runtimePresent);
        UsageGuideOverlay::Dependencies dependencies;
        dependencies.language = AppLanguage::en;
        // Read from storage on each call, so the overlay sees the step last stored and not a copy
        // from when it was built.
        dependencies.step = [this] { return UsageGuideStorage(defaults).step(); };
        dependencies.setStep = [this](qint64 step) { UsageGuideStorage(defaults).setStep(step); };
        dependencies.settings = &settings;
        dependencies.onLongEngineReady = [this](LongSessionEngine engine) { readyEngines.push_back(engine); };
        dependencies.whisperModels = whisperModels.get();
        dependencies.whisperRuntime = whisperRuntime.get();
        dependencies.permissions.microphoneGranted = [] { return true; };
        dependencies.permissions.accessibilityGranted = [] { return true; };
        dependencies.permissions.inputMonitoringGranted = [] { return true; };
        guide = new UsageGuideOverlay(std::move(dependencies), &host);
        guide->show();
        host.show();
        QApplication::processEvents();
        return guide;
    }

    // The page is rebuilt as it changes: its widgets are looked up afresh.
    QWidget* row(const QString& key) const
    {
        return guide->findChild<QWidget*>(QStringLiteral("usageGuide.model.") + key);
    }
    QPushButton* rowButton(const QString& key) const
    {
        // A missing row gives null here and an empty text in rowLabel, so a waiting test can poll
        // while the page is being rebuilt.
        QWidget* r = row(key);
        return r ? r->findChild<QPushButton*>(QStringLiteral("usageGuide.modelButton")) : nullptr;
    }
    QString rowLabel(const QString& key, const QString& name) const
    {
        QWidget* r = row(key);
        QLabel* label = r ? r->findChild<QLabel*>(name) : nullptr;
        return label ? label->text() : QString();
    }
    QString errorText() const
    {
        QLabel* label = guide->findChild<QLabel*>(QStringLiteral("usageGuide.downloadError"));
        return label ? label->text() : QString();
    }
    // Every model button of the page, enabled or not.
    QList<QPushButton*> modelButtons() const
    {
        return guide->findChildren<QPushButton*>(QStringLiteral("usageGuide.modelButton"));
    }

    // The order matters both ways. The defaults need the home and the clock, and the settings need
    // the defaults; on destruction the host goes before the managers, and the managers before the
    // server they download from.
    ScopedTestHome home;
    FakeClock clock;
    UserDefaults defaults { home.configHome() + QStringLiteral("/velmora-defaults.json"), clock };
    AppSettings settings { defaults };
    ModelServer server { modelBytes(kGuideModelSize) };
    std::unique_ptr<WhisperModelManager> whisperModels;
    std::unique_ptr<WhisperRuntimeManager> whisperRuntime;
    QWidget host;
    UsageGuideOverlay* guide = nullptr;
    int announcements = 0;
    std::vector<LongSessionEngine> readyEngines;
};

// Built with toString, so the row's key follows the tier's own name.
inline const QString kGuideLongModelKey = QStringLiteral("whisper.") + toString(WhisperModelTier::largeV3Turbo);

} // namespace velmora::test
