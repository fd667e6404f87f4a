/*
 * Puts the settings view on its recognition page over real model managers whose slow outside work
 * is replaced by coroutines the test controls. The constructor builds the managers, pageServices
 * hands raw pointers to them to the view, and makePage shows that view. The runtime install and
 * the Qwen download do nothing but poll until they are cancelled (or, for the install, released),
 * so a test decides when they end. The file helpers write into the test home the managers are
 * pointed at, and the lookup helpers read rows and menus back by object name.
 */
#pragma once

#include "SettingsViewFixture.h"

#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrModelManager.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/settingsui/SettingsBuilders.h"
#include "VelmoraTrovik/settingsui/SettingsModelRowPieces.h"

#include "support/FakeExecutable.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <map>

namespace velmora::test {

// The size the fixture's identity gives for every Whisper tier. writeWhisperModel writes this many
// bytes by default, so the two must stay the same constant for a written model to have the
// expected size.
inline constexpr qint64 kWhisperModelBytes = 1000;
// Lets the fixture's runtime install end (it has no captures: it may outlive any one call).
inline std::atomic<bool> runtimeInstallReleased { false };

// The settings view with real Whisper and Qwen managers over files in the
// test home; the Qwen hub tool is a coroutine that waits to be cancelled.
class RecognitionPageTest : public SettingsViewFixture {
protected:
    // Both are declared before the managers, which receive references or pointers to them. Members
    // are destroyed in reverse order, so the managers go first.
    GateFileManager files { [] { return AppLanguage::en; } };
    HttpClient http { Clock::system() };
    RecognitionPageTest()
    {
        WhisperModelManager::Environment environment = WhisperModelManager::Environment::standard(
            &SettingsL10n::currentAppLanguage, Clock::system(), files, &http);
        // The same folder as operations.modelsRoot below, so both managers look for Qwen models in
        // one place.
        environment.qwenModelsRoot = home.home() + QStringLiteral("/models");
        // Reads the settings at each call, so a source changed by the test counts from the next
        // request on.
        environment.sources = [this](WhisperModelTier tier) {
            return WhisperModelManager::configuredSources(tier, *settings);
        };
        whisperModels = std::make_unique<WhisperModelManager>(
            home.cacheHome() + QStringLiteral("/whisper-models"),
            [](WhisperModelTier) {
                return WhisperModelManager::Identity { kWhisperModelBytes, std::nullopt };
            },
            environment);
        // The runtime install runs until cancelled or released, then finds
        // no runtime for this system.
        runtimeInstallReleased = false;
        // The resolver finds no runtime, so an install is what a test can start here.
        whisperRuntime = std::make_unique<WhisperRuntimeManager>(
            &SettingsL10n::currentAppLanguage, [] { return std::optional<QString>(); },
            [](WhisperRuntimeManager::ProgressCallback,
                CancellationToken token) -> QCoro::Task<Result<QString>> {
                // Wakes every 20 ms to look at both ways out; the sleep also gets the token.
                while (!token.isCancelled() && !runtimeInstallReleased) {
                    auto pause = sleepFor(Clock::system(), std::chrono::milliseconds(20), token);
                    (void)co_await std::move(pause);
                }
                // Tested first after the loop, so an install that is both cancelled and released
                // reports the cancellation, not the unsupported platform.
                if (token.isCancelled())
                    co_return std::unexpected(Error::cancelled());
                co_return std::unexpected(Error(WhisperRuntimeError::unsupportedPlatform()));
            });

        QwenAsrModelManager::Operations operations { .interfaceLanguage = &SettingsL10n::currentAppLanguage };
        // The tools are there at once, so a download gets past the runtime step without an
        // install. The installer below would answer as cancelled if it were asked.
        operations.runtimeResolver = [] {
            return std::optional<QwenAsrModelManager::Tools>(QwenAsrModelManager::Tools { "python", "hf" });
        };
        operations.runtimeInstaller
            = [](QwenManagedRuntime::ProgressCallback,
                  CancellationToken) -> QCoro::Task<Result<QwenAsrModelManager::Tools>> {
            co_return std::unexpected(Error::cancelled());
        };
        // Fetches nothing and writes no file; the bytes that progress is measured by come from
        // growQwenDownload.
        operations.downloader
            = [](QString, QStringList, CancellationToken token) -> QCoro::Task<Result<void>> {
            while (!token.isCancelled()) {
                auto pause = sleepFor(Clock::system(), std::chrono::milliseconds(20), token);
                (void)co_await std::move(pause);
            }
            co_return std::unexpected(Error::cancelled());
        };
        // Asks the service's own file lookup instead of giving a fixed answer, so what installQwen
        // writes decides it.
        operations.isModelInstalled
            = [](QwenAsrModelVariant v) { return QwenAsrService::firstUsablePath(v).has_value(); };
        operations.availableCapacity = [](const QString&) { return std::optional<qint64>(); };
        operations.modelsRoot = home.home() + QStringLiteral("/models");
        operations.clock = &Clock::system();
        operations.files = &files;
        qwenModels = std::make_unique<QwenAsrModelManager>(operations);
    }

    ~RecognitionPageTest() override
    {
        // The view goes first because it was given raw pointers to the managers. Cancelling then
        // ends the polling loops, which otherwise run on, and settle comes before the managers
        // themselves are destroyed.
        view.reset();
        if (whisperRuntime)
            whisperRuntime->cancelInstall();
        if (qwenModels)
            qwenModels->cancelDownload();
        settle();
    }

    // The fixture's services with the real managers and file checks.
    SettingsViewServices pageServices()
    {
        SettingsViewServices s = services();
        s.models.whisperModels = whisperModels.get();
        s.models.whisperRuntime = whisperRuntime.get();
        s.models.qwenModels = qwenModels.get();
        s.recognition = SettingsViewServices::Recognition::standard();
        // Reads the member at each call, so a test may set it after the services were made.
        s.recognition.qwenSetupUnsupported = [this] { return qwenSetupUnsupported; };
        s.verifyInstalledWhisperModels = {};
        return s;
    }

    // Shows the page and waits until the view's answer about the whisper binary matches what the
    // test set up. A timeout is only an EXPECT, as ASSERT macros cannot be used in a function that
    // returns a value, so the page is returned even then.
    SettingsView& makePage(bool preview = false)
    {
        view = std::make_unique<SettingsView>(
            *settings, pageServices(), true, SettingsNavigationDestination::recognition, preview);
        view->resize(900, 1400);
        view->show();
        EXPECT_TRUE(waitUntil([this] { return view->whisperBinaryAvailable() == whisperBinaryFound; }));
        settle();
        return *view;
    }

    // Starts a Qwen download that runs until cancelled; returns once the
    // model download itself runs. The outcome is set when the download ends.
    std::shared_ptr<std::optional<Result<void>>> startQwenDownload(QwenAsrModelVariant variant)
    {
        // Shared by the caller and the task, so it stays valid whichever ends first. It is empty
        // while the download runs and holds the result afterwards.
        auto outcome = std::make_shared<std::optional<Result<void>>>();
        spawnTask([this, variant, outcome](CancellationToken) -> QCoro::Task<> {
            auto downloading = qwenModels->download(variant);
            Result<void> result = co_await std::move(downloading);
            *outcome = result;
        });
        // The variant alone does not tell which phase the download is in, so the status text is
        // compared too. The expected label is made anew at each look, in the language current at
        // that moment.
        EXPECT_TRUE(waitUntil([&] {
            return qwenModels->downloadingVariant() == variant
                && qwenModels->statusText()
                == QwenAsrModelManager::statusLabel(
                    QwenAsrModelManager::StatusKey::downloadingModel, SettingsL10n::currentAppLanguage());
        }));
        return outcome;
    }

    // Makes a running download's folder hold a share of the expected bytes.
    void growQwenDownload(QwenAsrModelVariant variant, double share)
    {
        // Opening creates the part file but not its folder, so the download's folder must exist
        // already. The size is cut to whole bytes: a share of 0.5 of 1001 expected bytes gives
        // 500.
        const QString destination = home.home() + QStringLiteral("/models/") + directoryName(variant);
        QFile part(destination + QStringLiteral("/model.safetensors.part"));
        ASSERT_TRUE(part.open(QIODevice::ReadWrite));
        ASSERT_TRUE(part.resize(qint64(double(expectedDownloadBytes(variant)) * share)));
    }

    // Galleries: puts the stored interface language back when the returned
    // guard goes, so a gallery can switch languages freely.
    [[nodiscard]] auto restoreStoredLanguageLater()
    {
        // This is the process-wide store, not the fixture's own defaults, so a change would reach
        // later tests. A key that was absent is removed again instead of being stored with some
        // value.
        const std::optional<QVariant> stored = UserDefaults::standard().object(QStringLiteral("appLanguage"));
        return qScopeGuard([stored] {
            if (stored)
                (void)UserDefaults::standard().set(QStringLiteral("appLanguage"), *stored);
            else
                (void)UserDefaults::standard().remove(QStringLiteral("appLanguage"));
        });
    }

    // Galleries: a q4 Qwen download in the stored language, shown at 42 %.
    std::shared_ptr<std::optional<Result<void>>> showQwenDownloadAt42(const char* language)
    {
        // Stored before the download starts, because startQwenDownload waits for the status text
        // in the current language.
        EXPECT_TRUE(UserDefaults::standard().set(QStringLiteral("appLanguage"), QString::fromUtf8(language)));
        auto outcome = startQwenDownload(QwenAsrModelVariant::q4);
        growQwenDownload(QwenAsrModelVariant::q4, 0.42);
        // Progress may be empty at first, so it is tested before it is read. The percentage comes
        // from the row's own helper, so the wait ends on the rounded figure, 42.
        EXPECT_TRUE(test::waitUntil([this] {
            return qwenModels->downloadProgress()
                && SettingsModelRowPieces::progressPercent(*qwenModels->downloadProgress()) == 42;
        }));
        return outcome;
    }

    // A Qwen build with weights in the folder recognition looks in.
    void installQwen(QwenAsrModelVariant variant)
    {
        // A failed ASSERT in this and the other void helpers leaves only the helper; the calling
        // test goes on unless it checks for the failure.
        const QString folder = home.home() + QStringLiteral("/models/") + directoryName(variant);
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile weights(folder + QStringLiteral("/model.safetensors"));
        ASSERT_TRUE(weights.open(QIODevice::WriteOnly));
        weights.write("weights");
    }

    void installPython()
    {
        // The python3 placed here is a stub that exits with 0 and does nothing else.
        const QString bin = home.home() + QStringLiteral("/venvs/qwen3-asr/bin");
        ASSERT_TRUE(QDir().mkpath(bin));
        ASSERT_FALSE(
            FakeExecutable::write(bin, QStringLiteral("python3"), QStringLiteral("exit 0")).isEmpty());
    }

    // Fills the tier's model file with `bytes` letters. The default matches the identity's size;
    // 400, say, leaves a file 600 bytes short of it. An existing file is overwritten.
    void writeWhisperModel(WhisperModelTier tier, qint64 bytes = kWhisperModelBytes)
    {
        ASSERT_TRUE(QDir().mkpath(whisperModels->modelsDirectory()));
        QFile file(whisperModels->modelPath(tier));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'w'));
    }

    QWidget* row(const QString& name) const
    {
        return find<QWidget>(QStringLiteral("settings.modelRow.") + name);
    }

    // A null parent, a missing label and an empty label all give an empty string, so a test that
    // expects emptiness cannot tell them apart.
    static QString textOf(QWidget* parent, const QString& name)
    {
        auto* label = parent ? parent->findChild<QLabel*>(name) : nullptr;
        return label ? label->text() : QString();
    }

    // The first row button below the parent, or null when there is no parent or no button; callers
    // check before they click.
    static QAbstractButton* buttonOf(QWidget* parent)
    {
        return parent ? parent->findChild<QAbstractButton*>(QStringLiteral("settings.modelRowButton"))
                      : nullptr;
    }

    // Reads the pill through its accessible name, so this also covers what a screen reader is
    // told.
    static QString pillOf(QWidget* parent)
    {
        auto* pill = parent ? parent->findChild<QWidget*>(QStringLiteral("settings.statusPill")) : nullptr;
        return pill ? pill->accessibleName() : QString();
    }

    // Every option of a menu: value, and whether it can be chosen.
    std::map<QString, bool> menu(const QString& name) const
    {
        // Stays empty when the picker is missing, which looks the same as a menu without options.
        // Options that share a value would fall into one entry, the last one winning.
        std::map<QString, bool> out;
        auto* picker = find<SettingsSelectPicker>(name);
        if (!picker)
            return out;
        for (int i = 0; i < picker->count(); ++i)
            out[picker->itemData(i, Qt::UserRole).toString()] = picker->isOptionEnabled(i);
        return out;
    }

    // Emits the picker's signal directly, without opening the pop-up or moving the current index.
    // findData gives -1 for an unknown value, which fails here before anything is emitted.
    void choose(const QString& menuName, const QString& value)
    {
        auto* picker = find<SettingsSelectPicker>(menuName);
        ASSERT_NE(picker, nullptr);
        const int index = picker->findData(value, Qt::UserRole);
        ASSERT_GE(index, 0);
        Q_EMIT picker->activated(index);
        settle();
    }

    std::unique_ptr<WhisperModelManager> whisperModels;
    std::unique_ptr<WhisperRuntimeManager> whisperRuntime;
    std::unique_ptr<QwenAsrModelManager> qwenModels;
    bool qwenSetupUnsupported = false;
};

} // namespace velmora::test
