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
#include "support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::Fault;
using test::ModelServer;
using test::waitUntil;

constexpr qsizetype kModelSize = 512 * 1024 + 321;

struct ModelPageFixture : ::testing::Test {
    ModelPageFixture()
    {
        host.resize(900, 700);
        UsageGuideStorage(defaults).setStep(1);
        QObject::connect(&settings, &AppSettings::objectWillChange, [this] { ++announcements; });
    }

    ~ModelPageFixture() override
    {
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
            cli = test::FakeExecutable::write(bin, QStringLiteral("whisper-cli"), QStringLiteral("exit 0"));
        }
        whisperRuntime = std::make_unique<WhisperRuntimeManager>(
            [] { return AppLanguage::en; },
            [cli] { return cli.isEmpty() ? std::optional<QString>() : std::optional<QString>(cli); },
            [](WhisperRuntimeManager::ProgressCallback, CancellationToken) -> QCoro::Task<Result<QString>> {
                co_return std::unexpected(Error(WhisperRuntimeError::unsupportedPlatform()));
            });
    }

    UsageGuideOverlay* makeGuide(bool runtimePresent = true, int attempts = WhisperModelManager::kMaximumAttempts)
    {
        whisperModels = test::loopbackWhisperModels(server, home.cacheHome() + QStringLiteral("/whisper-models"),
            home.home() + QStringLiteral("/qwen-models"), attempts);
        makeRuntime(runtimePresent);
        UsageGuideOverlay::Dependencies dependencies;
        dependencies.step = [this] { return UsageGuideStorage(defaults).step(); };
        dependencies.setStep = [this](qint64 step) { UsageGuideStorage(defaults).setStep(step); };
        dependencies.language = AppLanguage::en;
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

    test::ScopedTestHome home;
    test::FakeClock clock;
    UserDefaults defaults { home.configHome() + QStringLiteral("/velmora-defaults.json"), clock };
    AppSettings settings { defaults };
    ModelServer server { test::modelBytes(kModelSize) };
    std::unique_ptr<WhisperModelManager> whisperModels;
    std::unique_ptr<WhisperRuntimeManager> whisperRuntime;
    QWidget host;
    UsageGuideOverlay* guide = nullptr;
    int announcements = 0;
    std::vector<LongSessionEngine> readyEngines;
};

const QString kLongKey = QStringLiteral("whisper.") + toString(WhisperModelTier::largeV3Turbo);

// A click on a row's button downloads its model from the server and then
// selects it: the short row for short dictation only, the long row for long
// sessions only, each with the tag of a selected model and nothing else.
TEST_F(ModelPageFixture, ARowsButtonDownloadsItsModelAndSelectsIt)
{
    struct Case {
        const char* name;
        QString key;
        WhisperModelTier tier;
        QString button;
        QString tag;
        int announcements;
        std::vector<LongSessionEngine> ready;
        QString deliveryEngine;
        QString shortRecognizer;
        QString longEngine;
        QString longTier;
    };
    const std::vector<Case> cases = {
        {"short row", QStringLiteral("short"), WhisperModelTier::small, QStringLiteral("Use for short"),
            QStringLiteral("Short default · Downloaded"), 1, {}, QStringLiteral("whisper"), QStringLiteral("whisper"),
            QString(), QString()},
        {"long row", kLongKey, WhisperModelTier::largeV3Turbo, QStringLiteral("Download"),
            QStringLiteral("Downloaded · Selected"), 2, {LongSessionEngine::whisper}, QString(), QString(),
            QStringLiteral("whisper"), toString(WhisperModelTier::largeV3Turbo)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stored = [this](const char* key) { return defaults.string(QString::fromUtf8(key)).value_or(QString()); };
        const QString deliveryBefore = stored("deliveryEngine");
        const QString shortBefore = stored("shortDictationRecognizerID");
        const QString longEngineBefore = stored("longSessionDeliveryEngine");
        const QString longTierBefore = stored("longSessionWhisperModelTier");

        makeGuide();
        ASSERT_NE(rowButton(c.key), nullptr);
        EXPECT_EQ(rowButton(c.key)->text(), c.button);
        EXPECT_EQ(rowLabel(c.key, QStringLiteral("usageGuide.selectedTag")), QString());
        announcements = 0;
        readyEngines.clear();
        rowButton(c.key)->click();
        ASSERT_TRUE(waitUntil([&] { return rowLabel(c.key, QStringLiteral("usageGuide.selectedTag")) == c.tag; }));

        EXPECT_EQ(QFile(whisperModels->modelPath(c.tier)).size(), kModelSize);
        EXPECT_EQ(announcements, c.announcements);
        EXPECT_EQ(readyEngines, c.ready);
        EXPECT_EQ(stored("deliveryEngine"), c.deliveryEngine.isEmpty() ? deliveryBefore : c.deliveryEngine);
        EXPECT_EQ(stored("shortDictationRecognizerID"), c.shortRecognizer.isEmpty() ? shortBefore : c.shortRecognizer);
        EXPECT_EQ(stored("longSessionDeliveryEngine"), c.longEngine.isEmpty() ? longEngineBefore : c.longEngine);
        EXPECT_EQ(stored("longSessionWhisperModelTier"), c.longTier.isEmpty() ? longTierBefore : c.longTier);
        EXPECT_EQ(errorText(), QString());
        for (QPushButton* button : modelButtons())
            EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();

        delete guide;
        guide = nullptr;
        (void)defaults.remove(QStringLiteral("deliveryEngine"));
        (void)defaults.remove(QStringLiteral("shortDictationRecognizerID"));
        (void)defaults.remove(QStringLiteral("longSessionDeliveryEngine"));
        (void)defaults.remove(QStringLiteral("longSessionWhisperModelTier"));
    }
}

// While the model downloads the row shows its bar and every model button is
// disabled; a cancel puts the button back with no error and no setting.
TEST_F(ModelPageFixture, ACancelledDownloadLeavesTheRowAsItWasWithoutAnError)
{
    server.script({Fault::slow});
    makeGuide();
    rowButton(kLongKey)->click();
    ASSERT_TRUE(waitUntil([&] {
        return row(kLongKey) && row(kLongKey)->findChild<QProgressBar*>(QStringLiteral("usageGuide.progress"))
            && whisperModels->downloadProgress().value_or(0) > 0;
    }));
    EXPECT_FALSE(modelButtons().isEmpty());
    for (QPushButton* button : modelButtons())
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    announcements = 0;

    whisperModels->cancelDownload();
    ASSERT_TRUE(waitUntil([&] { return rowButton(kLongKey) && rowButton(kLongKey)->isEnabled(); }));
    EXPECT_EQ(rowButton(kLongKey)->text(), QStringLiteral("Download"));
    EXPECT_EQ(row(kLongKey)->findChild<QProgressBar*>(QStringLiteral("usageGuide.progress")), nullptr);
    EXPECT_EQ(errorText(), QString());
    EXPECT_EQ(announcements, 0);
    EXPECT_TRUE(readyEngines.empty());
    EXPECT_FALSE(guide->downloading());
}

// A failing runtime or model download shows the failing part's own message
// with the suffix under the rows, and selects nothing.
TEST_F(ModelPageFixture, AFailingSetupShowsItsErrorUnderTheRows)
{
    struct Case {
        const char* name;
        bool runtimePresent;
        std::vector<Fault> script;
        Error error;
    };
    const std::vector<Case> cases = {
        {"no runtime for this system", false, {}, Error(WhisperRuntimeError::unsupportedPlatform())},
        {"the model is missing at both sources", true, {Fault::notFound, Fault::notFound, Fault::notFound},
            Error(WhisperModelDownloadError::of(WhisperModelDownloadError::Kind::missingAtSource))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delete guide;
        guide = nullptr;
        server.script(c.script);
        makeGuide(c.runtimePresent, 2);
        announcements = 0;
        rowButton(kLongKey)->click();
        const std::optional<QString> expected = UsageGuideRules::formatSetupError(c.error, AppLanguage::en);
        ASSERT_TRUE(expected.has_value());
        ASSERT_TRUE(waitUntil([&] { return !errorText().isEmpty(); }));
        EXPECT_EQ(errorText(), *expected);
        ASSERT_TRUE(waitUntil([&] { return rowButton(kLongKey) && rowButton(kLongKey)->isEnabled(); }));
        EXPECT_EQ(announcements, 0);
        EXPECT_TRUE(readyEngines.empty());
        EXPECT_FALSE(QFile::exists(whisperModels->modelPath(WhisperModelTier::largeV3Turbo)));
    }
}

} // namespace
} // namespace velmora
