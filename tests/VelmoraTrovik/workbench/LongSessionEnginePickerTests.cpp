#include "VelmoraTrovik/workbench/LongSessionEnginePickerPresenter.h"

#include "../app/WindowRouterTestSupport.h"

#include "VelmoraTrovik/app/LongSessionBindings.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/longsession/LongSessionEngineResolver.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchTexts.h"

#include "support/FakeExecutable.h"
#include "support/Gallery.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/LongSessionScreenEnvironment.h"
#include "support/ScopedTestHome.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Used both as the size the model manager is told to expect and as the size of the file written
// for it; the two must agree for the Whisper model to count as installed.
constexpr qint64 kModelBytes = 16;

// Sets a variable (or unsets it) for the life of the object.
class ScopedVariable {
public:
    // The old value is read before the new one is set. A null value means that the variable must
    // not exist at all, which differs from an empty one.
    ScopedVariable(const char* name, std::optional<QByteArray> value) : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name))
            m_before = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    // A variable that was unset before is removed again and not left behind as an empty string.
    ~ScopedVariable()
    {
        if (m_before)
            qputenv(m_name, *m_before);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used
    // below do.
    const char* m_name;
    std::optional<QByteArray> m_before;
};

// Creates the folders on the way and fills the file with a repeated byte, since only its presence
// and size matter here. A failed assertion leaves this helper only, and the calling test goes on.
void writeFile(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(QByteArray(size, 'm'));
}

// A sandboxed home whose PATH holds one folder of the test's own: no engine
// is ready until the test installs one. The workbench window belongs to a
// real router.
class EnginePickerTest : public ::testing::Test {
protected:
    // Narrows PATH to an empty folder and removes the Python override, so that an engine installed
    // on the machine cannot make a test see it as ready.
    EnginePickerTest()
        : bin(QDir(home.root()).filePath(QStringLiteral("bin")))
        , path("PATH", QFile::encodeName(bin))
        , python("VELMORA_QWEN_PYTHON", std::nullopt)
    {
        QDir().mkpath(bin);
        // A bare widget takes the place of the workbench window, which is enough to check
        // visibility, parent and modality.
        router.routerContent.longSessionWindowFactory = [](LongSessionDisplayMode) { return new QWidget; };
        router.makeRouter();
        // These choices decide which files make an engine ready. The helpers below install exactly
        // the small Whisper tier and the 4bit Qwen variant, so a change here needs one there.
        settings->setLongSessionDeliveryEngineStorage(QStringLiteral("qwen3Asr"));
        settings->setLongSessionQwenModelVariantStorage(QStringLiteral("4bit"));
        settings->setLongSessionWhisperModelTierStorage(QStringLiteral("small"));
    }

    // Whisper needs two parts: the command on PATH and the model file of the chosen tier. The
    // program merely exits with 0.
    void makeWhisperReady()
    {
        FakeExecutable::write(bin, QStringLiteral("whisper-cli"), QStringLiteral("exit 0"));
        writeFile(whisperModels.modelPath(WhisperModelTier::small), kModelBytes);
    }
    // Qwen is found under the sandboxed home and not through PATH: a Python in its own environment
    // folder and the weights in a folder that names the variant.
    void makeQwenReady()
    {
        const QString folder = home.home() + QStringLiteral("/venvs/qwen3-asr/bin");
        QDir().mkpath(folder);
        FakeExecutable::write(folder, QStringLiteral("python3"), QStringLiteral("exit 0"));
        writeFile(home.home() + QStringLiteral("/models/Qwen3-ASR-1.7B-MLX-4bit/model.safetensors"), 4);
    }

    // The picker as the application presents it when the coordinator asks.
    void present(AppLanguage lang = AppLanguage::en)
    {
        // Uses the application's own wiring, so a click reaches the view model and the router as
        // it would in the running program.
        LongSessionBindings::presentEnginePicker(
            picker, *router.router,
            [this](LongSessionEngine engine) { test::owners(viewModel).binding().engineChosen(engine); },
            lang);
    }

    // Fetches the alert anew each time, because a click ends it and a later presentation creates
    // another.
    QMessageBox& alert() const
    {
        QMessageBox* box = picker.activeAlert();
        EXPECT_NE(box, nullptr);
        return *box;
    }
    QStringList buttonTitles() const
    {
        QStringList titles;
        for (QAbstractButton* button : alert().buttons())
            titles << button->text();
        return titles;
    }
    // Finds the button by its visible text, so a wrong title fails the test as surely as a wrong
    // action.
    void click(const QString& title)
    {
        for (QAbstractButton* button : alert().buttons()) {
            if (button->text() == title) {
                button->click();
                QCoreApplication::processEvents();
                // Returns at once, since the click may have ended the alert and the remaining
                // buttons in the list with it.
                return;
            }
        }
        ADD_FAILURE() << "no button " << title.toStdString();
    }

    // The order of these members is part of the setup. The home must exist before the folder
    // inside it, and both variables must be changed before the resolver and the picker are built.
    // On destruction they are restored after those are gone.
    ScopedTestHome home;
    QString bin;
    ScopedVariable path;
    ScopedVariable python;
    FakeClock clock;
    GateFileManager files { [] { return AppLanguage::en; } };
    // Every tier reports the same small expected size, so a file of 16 bytes passes for a model.
    WhisperModelManager whisperModels { QDir(home.root()).filePath(QStringLiteral("whisper-models")),
        [](WhisperModelTier) { return WhisperModelIntegrity::Identity { kModelBytes, std::nullopt }; },
        WhisperModelManager::Environment::standard([] { return AppLanguage::en; }, clock, files) };
    LongSessionEngineResolver resolver { whisperModels };
    SettingsTestStore store;
    std::unique_ptr<AppSettings> settings = store.makeSettings();
    RouterFixture router;
    test::ProjectedLongSessionModel viewModel { home.root(), longSessionScreenEnvironment(*settings, clock) };
    // Declared last because it refers to the resolver and the settings; it is therefore destroyed
    // before them.
    LongSessionEnginePickerPresenter picker { resolver, *settings };
};

// Follows the entries through three states: nothing installed, only Whisper, then both. The order
// stays the same throughout, with Qwen first even when only Whisper is ready.
TEST_F(EnginePickerTest, eachEngineIsOfferedByNameWhenReadyAndAsADownloadOtherwise)
{
    using Option = LongSessionEnginePickerPresenter::Option;
    // Asks again on each call, so files written between two calls have to show up in the next
    // result.
    const auto options = [&](AppLanguage lang) {
        return LongSessionEnginePickerPresenter::options(resolver, *settings, lang);
    };
    EXPECT_EQ(options(AppLanguage::zhCN),
        (QList<Option> { { LongSessionEngine::qwen3Asr, false, QStringLiteral("Qwen3-ASR（前往下载）") },
            { LongSessionEngine::whisper, false, QStringLiteral("Whisper（前往下载）") } }));
    EXPECT_EQ(options(AppLanguage::zhTW).at(1).title, QStringLiteral("Whisper（前往下載）"));
    makeWhisperReady();
    EXPECT_EQ(options(AppLanguage::en),
        (QList<Option> { { LongSessionEngine::qwen3Asr, false, QStringLiteral("Qwen3-ASR (Download…)") },
            { LongSessionEngine::whisper, true, QStringLiteral("Whisper") } }));
    makeQwenReady();
    EXPECT_EQ(options(AppLanguage::zhCN),
        (QList<Option> { { LongSessionEngine::qwen3Asr, true, QStringLiteral("Qwen3-ASR") },
            { LongSessionEngine::whisper, true, QStringLiteral("Whisper") } }));
}

TEST_F(EnginePickerTest, aReadyChoiceBecomesTheSessionEngineAndClearsTheError)
{
    makeWhisperReady();
    // Puts the session into the state in which a user is asked to pick, so that the choice below
    // has an error to clear.
    test::owners(viewModel).binding().errorReported(
        QStringLiteral("The selected model is unavailable for long recording."));
    present();
    EXPECT_EQ(alert().text(), QStringLiteral("Choose speech recognition model"));
    EXPECT_EQ(buttonTitles(), (QStringList { "Qwen3-ASR (Download…)", "Whisper", "Cancel" }));

    click(QStringLiteral("Whisper"));
    // The choice must arrive in two places: in the current session, and in the settings, which
    // started out with qwen3Asr.
    EXPECT_EQ(viewModel.selectedEngine(), LongSessionEngine::whisper);
    EXPECT_EQ(settings->longSessionDeliveryEngine(), LongSessionEngine::whisper);
    EXPECT_FALSE(viewModel.errorMessage());
    EXPECT_FALSE(router.router->settingsOverlayRequest()) << "a ready engine needs no download";
    EXPECT_EQ(picker.activeAlert(), nullptr);
    EXPECT_TRUE(picker.activeOptions().isEmpty());
}

// Choosing an engine that is not installed is a request to go and get it, and must not change the
// session.
TEST_F(EnginePickerTest, aDownloadRequestOpensTheRecognitionSettingsInTheWorkbench)
{
    present();
    click(QStringLiteral("Qwen3-ASR (Download…)"));
    const auto& request = router.router->settingsOverlayRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->destination, SettingsNavigationDestination::recognition);
    ASSERT_NE(router.router->longSessionWindow(), nullptr);
    // No workbench window was opened by the test, so its presence shows that the request brought
    // one up.
    EXPECT_TRUE(router.router->longSessionWindow()->isVisible());
    EXPECT_FALSE(viewModel.selectedEngine()) << "nothing is chosen until the model is there";
    // The setting already named Qwen before the click, so this alone would prove little; the empty
    // session choice above is the telling check.
    EXPECT_EQ(settings->longSessionDeliveryEngine(), LongSessionEngine::qwen3Asr);
    EXPECT_EQ(picker.activeAlert(), nullptr);
}

// Both ways of dismissing the alert must leave the session, its error, the settings and the router
// as they were.
TEST_F(EnginePickerTest, cancelAndEscapeChooseNothing)
{
    makeWhisperReady();
    const QString error = QStringLiteral("unavailable");
    test::owners(viewModel).binding().errorReported(error);
    // The error is reported once, before the loop, so it must still be there after the second
    // pass. That pass also shows that a cancelled picker can be presented again.
    for (const bool escape : { false, true }) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        present();
        ASSERT_NE(picker.activeAlert(), nullptr);
        if (escape)
            QTest::keyClick(&alert(), Qt::Key_Escape);
        else
            click(QStringLiteral("Cancel"));
        // The click helper handles pending events itself, but the Escape key press does not go
        // through it.
        QCoreApplication::processEvents();
        EXPECT_EQ(picker.activeAlert(), nullptr);
        EXPECT_FALSE(viewModel.selectedEngine());
        EXPECT_EQ(viewModel.errorMessage(), error);
        EXPECT_EQ(settings->longSessionDeliveryEngine(), LongSessionEngine::qwen3Asr);
        EXPECT_FALSE(router.router->settingsOverlayRequest());
    }
}

// Covers two cases of overlap: a request that arrives from outside while an alert is up, and one
// made by the handler of the alert that is just ending.
TEST_F(EnginePickerTest, aSecondRequestWhileThePickerShowsIsIgnoredAndAHandlerMayPresentAgain)
{
    makeWhisperReady();
    int laterCalls = 0;
    // Whisper is ready, so clicking it runs the first of the two handlers. This only works if the
    // picker has let go of its alert before calling it.
    picker.present(nullptr, AppLanguage::en, [&](LongSessionEngine) {
        // Already idle: presenting from the handler shows a new picker.
        picker.present(nullptr, AppLanguage::en, [](LongSessionEngine) { }, [](LongSessionEngine) { });
    }, [](LongSessionEngine) { });
    QMessageBox* first = picker.activeAlert();
    // The second request differs in language and handlers. An English "Cancel" and an untouched
    // counter then show that nothing of it was taken over.
    picker.present(nullptr, AppLanguage::zhCN, [&](LongSessionEngine) { ++laterCalls; },
        [&](LongSessionEngine) { ++laterCalls; });
    EXPECT_EQ(picker.activeAlert(), first);
    EXPECT_EQ(buttonTitles().last(), QStringLiteral("Cancel"));

    click(QStringLiteral("Whisper"));
    EXPECT_EQ(laterCalls, 0);
    // The alert found now was created by the handler during the click, so it needs a Cancel of its
    // own.
    ASSERT_NE(picker.activeAlert(), nullptr);
    EXPECT_NE(picker.activeAlert(), first);
    click(QStringLiteral("Cancel"));
    EXPECT_EQ(picker.activeAlert(), nullptr);
}

// With a workbench window the alert blocks that window only. Without one there is nothing to
// attach to, so it blocks the whole application.
TEST_F(EnginePickerTest, theAlertIsWindowModalOnAShownWorkbenchAndApplicationModalWithout)
{
    present();
    EXPECT_EQ(alert().parentWidget(), nullptr) << "no workbench window exists yet";
    EXPECT_EQ(alert().windowModality(), Qt::ApplicationModal);
    // Ends the first alert, because a request made while it is showing would be ignored and the
    // second half would examine the old one.
    click(QStringLiteral("Cancel"));

    router.router->showLongSessionWindow();
    present();
    EXPECT_EQ(alert().parentWidget(), router.router->longSessionWindow());
    EXPECT_EQ(alert().windowModality(), Qt::WindowModal);
    click(QStringLiteral("Cancel"));
}

TEST_F(EnginePickerTest, aPickerWhoseAlertGoesAwayEndsWithoutAChoice)
{
    makeWhisperReady();
    int calls = 0;
    picker.present(nullptr, AppLanguage::en, [&](LongSessionEngine) { ++calls; },
        [&](LongSessionEngine) { ++calls; });
    // Destroys the alert from outside, as a closing parent window would. No button was pressed, so
    // neither handler may run, and the picker must not keep pointing at it.
    delete picker.activeAlert();
    EXPECT_EQ(picker.activeAlert(), nullptr);
    EXPECT_EQ(calls, 0);
    // Idle again: the next request shows a picker.
    present();
    EXPECT_NE(picker.activeAlert(), nullptr);
    click(QStringLiteral("Cancel"));
}

// Leaves the picker, with one engine ready and one to download, in the three
// interface languages in <build>/gallery/longsession.
TEST_F(EnginePickerTest, galleryShowsThePickerInEveryLanguage)
{
    makeWhisperReady();
    const QString folder = galleryFolder(QStringLiteral("longsession"));
    // One pass per language, each with a newly presented alert, saved as engine-picker- followed
    // by the language name.
    for (AppLanguage lang : kAllAppLanguages) {
        present(lang);
        QMessageBox& box = alert();
        // Sizes the box to its translated texts and lets pending events run before the picture is
        // taken.
        box.adjustSize();
        QCoreApplication::processEvents();
        const QImage image = box.grab().toImage();
        EXPECT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(folder + QStringLiteral("/engine-picker-") + toString(lang) + QStringLiteral(".png")));
        // The Cancel title is translated too, so it is looked up for the current language. Closing
        // the alert here is what lets the next pass present its own.
        click(WorkbenchTexts::pickEngineCancel(lang));
    }
}

} // namespace
} // namespace velmora::test
