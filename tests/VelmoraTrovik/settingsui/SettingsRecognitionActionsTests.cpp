// The recognition page's buttons driving the real model actions: Whisper
// tiers from a loopback model server with whisper.cpp looked up on a PATH
// the test controls, removals through the confirmation operation.
#include "RecognitionPageFixture.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/engines/whisper/WhisperService.h"
#include "VelmoraTrovik/settingsui/SettingsModelRowPieces.h"
#include "VelmoraTrovik/settingsui/SettingsTexts.h"
#include "VelmoraTrovik/whispermodels/ModelServer.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::Fault;
using test::waitUntil;
using Tier = WhisperModelTier;

// Large enough that a slow transfer reports several fractions on the way.
constexpr qsizetype kServedModelSize = 2 * 1024 * 1024 + 17;

// Adds a model server, a private program directory and a runtime install that the test holds back
// to the recognition page fixture. A test scripts the server and places files first, then calls
// makeActionsPage, and after that presses buttons by row name and reads the rows back.
class RecognitionActionsTest : public test::RecognitionPageTest {
public:
    RecognitionActionsTest() : server(test::modelBytes(kServedModelSize))
    {
        bin = home.root() + QStringLiteral("/bin");
        QDir().mkpath(bin);
        // PATH belongs to the whole process, so the destructor needs the old value to keep this
        // change from reaching later tests.
        savedPath = qgetenv("PATH");
        // The private directory comes first, so programs written there later are found ahead of
        // any in /usr/bin or /bin.
        qputenv("PATH", (bin + QStringLiteral(":/usr/bin:/bin")).toLocal8Bit());

        whisperModels = test::loopbackWhisperModels(server, home.root() + QStringLiteral("/whisper-models"),
            home.home() + QStringLiteral("/models"), 1);
        // The managed runtime install waits for the test, then puts the
        // programs on the PATH.
        whisperRuntime = std::make_unique<WhisperRuntimeManager>(&SettingsL10n::currentAppLanguage,
            WhisperRuntimeManager::defaultResolveBinary(),
            [this](WhisperRuntimeManager::ProgressCallback, CancellationToken token) {
                return install(std::move(token));
            });
    }

    // The order matters. The page goes first, so no widget is left to react to the cancels. The
    // wait then keeps the fixture alive until each started install has left its loop, because that
    // coroutine reads releaseInstall and counts installsEnded through this object. PATH is put
    // back once nothing here needs it.
    ~RecognitionActionsTest() override
    {
        view.reset();
        // The server is a member of this class and is destroyed before the inherited manager, so a
        // transfer still running is cancelled while both exist.
        whisperModels->cancelDownload();
        // The install task outlives its cancel for a moment and reads this fixture.
        whisperRuntime->cancelInstall();
        EXPECT_TRUE(waitUntil([this] { return installsEnded == installs; }));
        settle();
        qputenv("PATH", savedPath);
    }

    // Builds the page on the fixture's services with two of them replaced, then waits until the
    // page's own program lookup agrees with the one made here. Model files, programs and settings
    // that the first display should reflect have to be in place before the call.
    SettingsView& makeActionsPage()
    {
        SettingsViewServices s = pageServices();
        s.resolveWhisperBinary = [] { return WhisperService::resolveWhisperBinary().has_value(); };
        // Stands in for the modal alert. It has no co_await, so the answer is ready as soon as the
        // page asks and no window waits for a click. The text is recorded for a declined question
        // too, so the size of alerts counts the questions asked.
        s.confirmWindowModal
            = [this](QWidget*, SettingsViewServices::ConfirmationAlert alert) -> QCoro::Task<bool> {
            alerts.push_back(alert.informativeText);
            const bool answer = confirmAnswer;
            co_return answer;
        };
        whisperBinaryFound = WhisperService::resolveWhisperBinary().has_value();
        // On a second call the new page is built before the assignment destroys the old one, so
        // for a moment both exist on the same settings.
        view = std::make_unique<SettingsView>(
            *settings, std::move(s), true, SettingsNavigationDestination::recognition, false);
        view->resize(900, 1400);
        view->show();
        EXPECT_TRUE(waitUntil([this] { return view->whisperBinaryAvailable() == whisperBinaryFound; }));
        settle();
        return *view;
    }

    // Waits in 10 ms steps until the test sets releaseInstall or the token is cancelled. The token
    // is taken by value so that the coroutine keeps its own copy across the sleeps. With
    // releaseInstall already set the loop is skipped and the programs are written at once.
    QCoro::Task<Result<QString>> install(CancellationToken token)
    {
        // Counted before the first sleep, so a test can wait for installs to reach 1 as the sign
        // that the install is under way.
        ++installs;
        while (!releaseInstall && !token.isCancelled())
            (void)co_await sleepFor(Clock::system(), 10ms);
        // Nothing suspends between this count and the return, so the destructor's wait does not
        // let go of an install that still has to sleep.
        ++installsEnded;
        // Checked after the loop, so a cancel wins even when the release arrived in the same step,
        // and no programs are written.
        if (token.isCancelled())
            co_return std::unexpected(Error(WhisperRuntimeError::cancelled()));
        installWhisperPrograms();
        co_return bin + QStringLiteral("/whisper-cli");
    }

    // The two scripts only exit with 0. That is enough for a lookup on the PATH, which is all
    // these tests ask of them.
    void installWhisperPrograms()
    {
        test::FakeExecutable::write(bin, QStringLiteral("whisper-cli"), QStringLiteral("exit 0\n"));
        test::FakeExecutable::write(bin, QStringLiteral("whisper-server"), QStringLiteral("exit 0\n"));
    }

    // Writes the same bytes the server hands out, so a placed model and a downloaded one are
    // alike. A failed assertion ends this helper only, and the calling test goes on.
    void placeModel(Tier tier)
    {
        ASSERT_TRUE(test::writeBytes(whisperModels->modelPath(tier), server.bytes()));
    }

    // Clicks whatever the row's button currently offers, so the same call downloads, cancels or
    // uninstalls depending on the row's state. A failed assertion returns from here, not from the
    // test.
    void press(const QString& rowName)
    {
        QAbstractButton* button = buttonOf(row(rowName));
        ASSERT_NE(button, nullptr) << rowName.toStdString();
        ASSERT_TRUE(button->isEnabled()) << rowName.toStdString();
        button->click();
        settle();
    }

    // A missing button reads as an empty string, so a comparison with a label fails instead of
    // crashing.
    QString buttonText(const QString& rowName) const
    {
        QAbstractButton* button = buttonOf(row(rowName));
        return button ? button->text() : QString();
    }

    // Null means either no bar or no row. Tests that expect null also compare the row's button
    // text, which tells the two apart.
    ModelDownloadProgressChrome* progressOf(const QString& rowName) const
    {
        QWidget* r = row(rowName);
        return r ? r->findChild<ModelDownloadProgressChrome*>() : nullptr;
    }

    // Both must be empty: a tier can be in preparation before there is a download to name. It
    // reads the page, so makeActionsPage has to come first.
    bool idle() const { return !view->whisperPreparingTier() && !view->whisperDownloadID(); }

    // The page's red lines under the models, by name.
    QStringList errorLines() const
    {
        QStringList lines;
        // The list fixes the order of the result whatever the layout, and lines that are absent
        // are skipped. A single cancelled transfer gives one entry,
        // "settings.whisperDownloadError: Download cancelled".
        for (const char* name : { "settings.whisperDownloadError", "settings.whisperRuntimeError",
                 "settings.modelActionError" }) {
            if (auto* line = find<SettingsText>(QLatin1String(name)))
                lines << QLatin1String(name) + QStringLiteral(": ") + line->text();
        }
        return lines;
    }

    test::ModelServer server;
    QString bin;
    QByteArray savedPath;
    // Installs started; equal to installsEnded when none is waiting.
    int installs = 0;
    int installsEnded = 0;
    // Lets waiting installs finish. Nothing clears it, so later installs in the same test would
    // pass straight through.
    bool releaseInstall = false;
    // What the replaced alert answers; read each time the page asks.
    bool confirmAnswer = true;
    QStringList alerts;
};

TEST_F(RecognitionActionsTest, DownloadShowsThePreparationThenTheProgressThenTheInstalledRow)
{
    settings->setDeliveryEngine(DeliveryEngine::whisper);
    settings->setWhisperModelTierStorage(QStringLiteral("small"));
    server.script({ Fault::slow });
    makeActionsPage();
    // Both scopes start on the small tier.
    EXPECT_EQ(pillOf(row("whisper.small")), QStringLiteral("Short & long · pending download"));

    press(QStringLiteral("whisper.small"));
    // The runtime install comes first: a spinner and Cancel, the other
    // tiers wait their turn.
    ASSERT_TRUE(waitUntil([&] { return installs == 1; }));
    settle();
    ASSERT_NE(progressOf(QStringLiteral("whisper.small")), nullptr);
    EXPECT_EQ(progressOf(QStringLiteral("whisper.small"))->shownPercent(), std::nullopt);
    EXPECT_EQ(buttonText(QStringLiteral("whisper.small")), QStringLiteral("Cancel"));
    EXPECT_TRUE(buttonOf(row("whisper.small"))->isEnabled());
    EXPECT_FALSE(buttonOf(row("whisper.medium"))->isEnabled());
    EXPECT_NE(find<QWidget>(QStringLiteral("settings.whisperRuntimeStatus")), nullptr);

    // Then the model: the bar follows the transfer in place.
    releaseInstall = true;
    ASSERT_TRUE(waitUntil([&] { return whisperModels->downloadingTier() == Tier::small; }));
    settle();
    // A QPointer turns null when its widget is deleted. If the page rebuilt the row during the
    // transfer, the wait below would fail, which is how the test proves that one bar is updated in
    // place.
    QPointer<ModelDownloadProgressChrome> bar = progressOf(QStringLiteral("whisper.small"));
    ASSERT_TRUE(bar);
    // An empty percent compares less than 0, so the bar without a number does not pass, and
    // neither do 0 and 100.
    ASSERT_TRUE(waitUntil([&] { return bar && bar->shownPercent() > 0 && bar->shownPercent() < 100; }));
    EXPECT_EQ(buttonText(QStringLiteral("whisper.small")), QStringLiteral("Cancel"));

    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    settle();
    EXPECT_EQ(progressOf(QStringLiteral("whisper.small")), nullptr);
    EXPECT_EQ(buttonText(QStringLiteral("whisper.small")), QStringLiteral("Uninstall"));
    EXPECT_EQ(pillOf(row("whisper.small")), QStringLiteral("Short & long"));
    EXPECT_EQ(textOf(row("whisper.small"), QStringLiteral("settings.modelRowStatus")), QString());
    EXPECT_EQ(buttonText(QStringLiteral("whisper.medium")), QStringLiteral("Download"));
    EXPECT_TRUE(buttonOf(row("whisper.medium"))->isEnabled());
    EXPECT_EQ(find<QWidget>(QStringLiteral("settings.recognitionPendingHint")), nullptr);
    EXPECT_EQ(find<QWidget>(QStringLiteral("settings.whisperRuntimeMissing")), nullptr);
    EXPECT_EQ(errorLines(), QStringList());
}

TEST_F(RecognitionActionsTest, CancelReturnsTheRowToDownloadWithoutAnActionError)
{
    struct Case {
        const char* name;
        bool programsBefore;
        // The manager's own line about the cancelled transfer, if any.
        QStringList lines;
        // Bytes that arrived before the cancel are kept for the next download.
        QString buttonAfter;
    };
    // The order of the cases matters. The programs written for the second case stay on the PATH,
    // so if it ran first the other case would find them and have no runtime install to cancel.
    const Case cases[] = {
        { "during the runtime install", false, {}, QStringLiteral("Download") },
        { "during the model download", true,
            { QStringLiteral("settings.whisperDownloadError: Download cancelled") },
            QStringLiteral("Continue download") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.programsBefore)
            installWhisperPrograms();
        server.script({ Fault::slow, Fault::slow });
        makeActionsPage();
        press(QStringLiteral("whisper.medium"));
        if (c.programsBefore)
            ASSERT_TRUE(waitUntil([&] {
                // Waiting for progress above zero makes sure some bytes have arrived, which is
                // what turns the later label into "Continue download". No progress yet counts as
                // 0.
                return whisperModels->downloadingTier() == Tier::medium
                    && whisperModels->downloadProgress().value_or(0) > 0;
            }));
        else
            ASSERT_TRUE(waitUntil([&] { return whisperRuntime->isInstalling(); }));
        settle();
        ASSERT_EQ(buttonText(QStringLiteral("whisper.medium")), QStringLiteral("Cancel"));

        // The same button now reads Cancel. The page is idle as soon as the click returns, while
        // the managers may still be winding down, hence the separate wait for them.
        press(QStringLiteral("whisper.medium"));
        EXPECT_TRUE(idle());
        ASSERT_TRUE(
            waitUntil([&] { return !whisperRuntime->isInstalling() && !whisperModels->isDownloading(); }));
        // The row is built again once the cancel has ended.
        ASSERT_TRUE(waitUntil([&] {
            // Settling inside the condition lets the page rebuild before each reading, so the row
            // is not judged on its old widgets.
            settle();
            return progressOf(QStringLiteral("whisper.medium")) == nullptr
                && buttonText(QStringLiteral("whisper.medium")) == c.buttonAfter && errorLines() == c.lines;
        }));
        EXPECT_TRUE(buttonOf(row("whisper.medium"))->isEnabled());
        EXPECT_TRUE(buttonOf(row("whisper.small"))->isEnabled());
        EXPECT_EQ(view->modelActionError(), std::nullopt);
        EXPECT_EQ(errorLines(), c.lines);
        // A kept partial transfer is not an installation: the state is missing in both cases, even
        // where the button offers to continue.
        EXPECT_EQ(whisperModels->installationState(Tier::medium), WhisperModelIntegrity::State::missing);
    }
}

TEST_F(RecognitionActionsTest, ADownloadStartedRightAfterACancelEndsInstalledWithoutTheOldLine)
{
    installWhisperPrograms();
    server.script({ Fault::slow, Fault::slow });
    makeActionsPage();
    press(QStringLiteral("whisper.medium"));
    ASSERT_TRUE(waitUntil([&] {
        return whisperModels->downloadingTier() == Tier::medium
            && whisperModels->downloadProgress().value_or(0) > 0;
    }));
    settle();
    press(QStringLiteral("whisper.medium"));
    // The cancelled transfer still winds down while the next one starts.
    press(QStringLiteral("whisper.small"));
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    settle();
    EXPECT_EQ(buttonText(QStringLiteral("whisper.small")), QStringLiteral("Uninstall"));
    // What arrived of the cancelled model is kept for its next download.
    EXPECT_EQ(buttonText(QStringLiteral("whisper.medium")), QStringLiteral("Continue download"));
    // A cancel on its own leaves "Download cancelled" on the page, as the test above expects;
    // starting another download has to leave no such line.
    EXPECT_EQ(errorLines(), QStringList());
}

TEST_F(RecognitionActionsTest, UninstallAsksThenShowsTheModelGoneAndTheSelectionPending)
{
    struct Case {
        const char* name;
        QString rowName;
        QString pillAfter;
        bool hintAfter;
    };
    // Short sessions use Whisper small and long ones Qwen q4. Removing small therefore marks only
    // the short scope as pending, removing q4 only the long one, and medium, which neither uses,
    // gets no pill and no hint.
    const Case cases[] = {
        { "the selected tier", QStringLiteral("whisper.small"), QStringLiteral("Short · pending download"),
            true },
        { "a tier nothing uses", QStringLiteral("whisper.medium"), QString(), false },
        { "the selected Qwen build", QStringLiteral("qwen.q4"), QStringLiteral("Long · pending download"),
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything is put back in each round, because the round before removed one of these
        // models.
        installWhisperPrograms();
        installPython();
        placeModel(Tier::small);
        placeModel(Tier::medium);
        installQwen(QwenAsrModelVariant::q4);
        settings->setDeliveryEngine(DeliveryEngine::whisper);
        settings->setWhisperModelTierStorage(QStringLiteral("small"));
        settings->setLongSessionDeliveryEngineStorage(QStringLiteral("qwen3Asr"));
        settings->setLongSessionQwenModelVariantStorage(QStringLiteral("q4"));
        makeActionsPage();
        ASSERT_EQ(buttonText(c.rowName), QStringLiteral("Uninstall"));
        ASSERT_EQ(find<QWidget>(QStringLiteral("settings.recognitionPendingHint")), nullptr);

        // A declined alert keeps the model.
        confirmAnswer = false;
        // Cleared so that the counts are this round's own: 1 after the declined question, 2 after
        // the accepted one.
        alerts.clear();
        press(c.rowName);
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(buttonText(c.rowName), QStringLiteral("Uninstall"));

        confirmAnswer = true;
        press(c.rowName);
        ASSERT_EQ(alerts.size(), 2);
        EXPECT_EQ(buttonText(c.rowName), QStringLiteral("Download"));
        EXPECT_EQ(pillOf(row(c.rowName)), c.pillAfter);
        EXPECT_EQ(find<QWidget>(QStringLiteral("settings.recognitionPendingHint")) != nullptr, c.hintAfter);
        EXPECT_EQ(errorLines(), QStringList());
        // The selections stay where they were.
        EXPECT_EQ(settings->deliveryEngine(), DeliveryEngine::whisper);
        EXPECT_EQ(settings->whisperModelTierStorage(), QStringLiteral("small"));
        EXPECT_EQ(settings->longSessionQwenModelVariantStorage(), QStringLiteral("q4"));
    }
}

TEST_F(RecognitionActionsTest, FailedActionsShowTheirLineOnTheCardInTheDangerColour)
{
    installWhisperPrograms();
    placeModel(Tier::small);
    makeActionsPage();

    // A model the server does not have.
    server.script({ Fault::notFound });
    press(QStringLiteral("whisper.medium"));
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    settle();
    const QString notFound = WhisperModelDownloadError::of(WhisperModelDownloadError::Kind::missingAtSource)
                                 .localizedMessage(AppLanguage::en);
    auto* line = find<SettingsText>(QStringLiteral("settings.modelActionError"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), notFound);
    EXPECT_EQ(line->palette().color(QPalette::WindowText), VLColor::vlDanger().resolve(VLAppearance::light));
    EXPECT_EQ(buttonText(QStringLiteral("whisper.medium")), QStringLiteral("Download"));
    EXPECT_EQ(errorLines(), QStringList { QStringLiteral("settings.modelActionError: ") + notFound })
        << "the manager's error is the action's error: one line";

    // A removal while another tier downloads is refused.
    server.script({ Fault::slow, Fault::slow });
    press(QStringLiteral("whisper.medium"));
    // Starting a new action clears the line left by the failed one, so the next line found belongs
    // to the removal.
    EXPECT_EQ(find<QWidget>(QStringLiteral("settings.modelActionError")), nullptr);
    // The transfer has to be running before the removal is pressed, or there would be nothing to
    // refuse it for.
    ASSERT_TRUE(waitUntil([&] { return whisperModels->isDownloading(); }));
    settle();
    // confirmAnswer is still true, so the refusal comes from the removal itself and not from a
    // declined question.
    press(QStringLiteral("whisper.small"));
    line = find<SettingsText>(QStringLiteral("settings.modelActionError"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("Uninstall failed"));
    EXPECT_EQ(line->palette().color(QPalette::WindowText), VLColor::vlDanger().resolve(VLAppearance::light));
    EXPECT_EQ(buttonText(QStringLiteral("whisper.small")), QStringLiteral("Uninstall"));
    // This press cancels the download, and the wait lets it end before the fixture is taken down.
    press(QStringLiteral("whisper.medium"));
    ASSERT_TRUE(waitUntil([&] { return !whisperModels->isDownloading(); }));
}

} // namespace
} // namespace velmora
