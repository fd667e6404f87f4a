/*
 * Checks how the stored settings, the environment and the files on disk decide which recognition
 * engine a long session uses and whether it is ready to run. The fixture points the home and the
 * program search path at a sandbox, and each test then adds fake programs and tiny model files.
 * The resolver is asked again after such changes, so its answers must follow the disk as it is at
 * the time of the call. The last test needs no sandbox and looks at the helpers built from a
 * finished configuration.
 */
#include "VelmoraTrovik/settings/SettingsTestStore.h"
#include "support/FakeClock.h"
#include "support/FakeExecutable.h"
#include "support/ScopedTestHome.h"

#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/engines/qwen/QwenLiveAsr.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/longsession/LongSessionEngineResolver.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::FakeExecutable;
using test::ScopedTestHome;
using test::SettingsTestStore;
using Configuration = LongSessionRecognitionConfiguration;

// The size the fixture's model manager expects for each tier. The content of a model file is not
// looked at in these tests, so 16 bytes stand for a full download.
constexpr qint64 kModelBytes = 16;

// Sets a variable (or unsets it) for the life of the object.
class ScopedVariable {
public:
    // Stores the earlier value before changing anything. The name is kept as a bare pointer, so it
    // must outlive the object, as a string literal does.
    ScopedVariable(const char* name, std::optional<QByteArray> value) : m_name(name)
    {
        // Asking first keeps a variable that was unset apart from one set to an empty value;
        // qgetenv returns an empty array for both.
        if (qEnvironmentVariableIsSet(name))
            m_before = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedVariable()
    {
        // A variable that was unset before is removed again, not left behind as an empty one.
        if (m_before)
            qputenv(m_name, *m_before);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<QByteArray> m_before;
};

// Gives the file exactly this size. A failed open is reported as a fatal failure but returns only
// from this helper; the calling test goes on.
void writeFile(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Truncating matters when a model is written again over an earlier file: content from before
    // must not count towards the size.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(QByteArray(size, 'm'));
}

// A sandboxed home with no interpreter, no model and no whisper-cli: the
// PATH holds one empty folder, and the test adds what a case needs.
class LongSessionEngineResolverTest : public ::testing::Test {
protected:
    // Members are set up in the order they are declared, not the order written here: the home
    // comes first because the paths are built from it, and the clock and file manager exist before
    // the model manager that takes them.
    LongSessionEngineResolverTest()
        : bin(QDir(home.root()).filePath(QStringLiteral("bin")))
        , path("PATH", QFile::encodeName(bin))
        , python("VELMORA_QWEN_PYTHON", std::nullopt)
        , whisperModels(
              QDir(home.root()).filePath(QStringLiteral("whisper-models")),
              [](WhisperModelTier) {
                  return WhisperModelIntegrity::Identity { kModelBytes, std::nullopt };
              },
              WhisperModelManager::Environment::standard([] { return AppLanguage::en; }, clock, files))
        , resolver(whisperModels)
    {
        // The search path already names this folder; it is created here, empty, so programs can be
        // put into it later.
        QDir().mkpath(bin);
    }

    void installWhisperCli()
    {
        FakeExecutable::write(bin, QStringLiteral("whisper-cli"), QStringLiteral("exit 0"));
    }
    // The default size matches the expected one and makes the model count as installed. A
    // different size gives a file that is present but not accepted.
    void installWhisperModel(WhisperModelTier tier, qint64 size = kModelBytes)
    {
        writeFile(whisperModels.modelPath(tier), size);
    }
    // Puts the interpreter where the resolver looks by itself, since the variable that could name
    // one is unset in the fixture. The returned path is what the configuration must report.
    QString installQwenPython()
    {
        const QString folder = home.home() + QStringLiteral("/venvs/qwen3-asr/bin");
        QDir().mkpath(folder);
        return FakeExecutable::write(folder, QStringLiteral("python3"), QStringLiteral("exit 0"));
    }
    // Four bytes of weights are enough for the folder to count as a model. The configuration
    // reports the folder, not the file in it.
    QString installQwenModel(const QString& directory)
    {
        const QString folder = home.home() + QStringLiteral("/models/") + directory;
        writeFile(folder + QStringLiteral("/model.safetensors"), 4);
        return folder;
    }
    QUrl whisperURL(WhisperModelTier tier) const
    {
        return QUrl::fromLocalFile(whisperModels.modelPath(tier));
    }

    // Destruction runs in reverse, so the environment variables are restored before the home
    // object goes away.
    ScopedTestHome home;
    QString bin;
    ScopedVariable path;
    ScopedVariable python;
    test::FakeClock clock;
    GateFileManager files { [] { return AppLanguage::en; } };
    WhisperModelManager whisperModels;
    LongSessionEngineResolver resolver;
    SettingsTestStore store;
    std::unique_ptr<AppSettings> settings = store.makeSettings();
};

// Readiness for Qwen needs both an interpreter and the weights of the stored variant. The model
// path is reported even while the interpreter is missing, and the installed whisper-cli does not
// help.
TEST_F(LongSessionEngineResolverTest, QwenWithoutAPythonIsNotReadyEvenWithItsModel)
{
    settings->setLongSessionDeliveryEngineStorage(QStringLiteral("qwen3Asr"));
    settings->setLongSessionQwenModelVariantStorage(QStringLiteral("4bit"));
    const QString model = installQwenModel(QStringLiteral("Qwen3-ASR-1.7B-MLX-4bit"));
    installWhisperCli();

    EXPECT_EQ(resolver.selectedConfiguration(*settings),
        (Configuration { LongSessionEngine::qwen3Asr, std::nullopt, model, std::nullopt, false }));
    EXPECT_FALSE(resolver.isReady(LongSessionEngine::qwen3Asr, *settings));

    // The same resolver is used before and after this step, so an answer remembered from the first
    // call would fail the next check.
    const QString interpreter = installQwenPython();
    EXPECT_EQ(resolver.selectedConfiguration(*settings),
        (Configuration { LongSessionEngine::qwen3Asr, interpreter, model, std::nullopt, true }));
    EXPECT_TRUE(resolver.isReady(LongSessionEngine::qwen3Asr, *settings));

    // Another stored variant has no weights here.
    settings->setLongSessionQwenModelVariantStorage(QStringLiteral("b06q4"));
    EXPECT_FALSE(resolver.selectedConfiguration(*settings).isReady);
}

// The Qwen interpreter is installed too, yet the Whisper configuration must leave both Qwen paths
// empty.
TEST_F(LongSessionEngineResolverTest, WhisperIsReadyWithAnInstalledModelAndOnlyAWhisperCliOnThePath)
{
    settings->setLongSessionDeliveryEngineStorage(QStringLiteral("whisper"));
    settings->setLongSessionWhisperModelTierStorage(QStringLiteral("medium"));
    installWhisperCli();
    installQwenPython();

    // No model at all.
    EXPECT_EQ(resolver.selectedConfiguration(*settings),
        (Configuration { LongSessionEngine::whisper, std::nullopt, std::nullopt, std::nullopt, false }));
    EXPECT_FALSE(resolver.isReady(LongSessionEngine::whisper, *settings));

    // A file of the wrong size is an unfinished download.
    installWhisperModel(WhisperModelTier::medium, kModelBytes - 1);
    // The file has 15 bytes where 16 are expected, so its presence alone is not enough.
    EXPECT_FALSE(resolver.selectedConfiguration(*settings).isReady);

    // Installed and not yet checked counts; no managed runtime is there.
    installWhisperModel(WhisperModelTier::medium);
    // Makes sure that readiness below can come only from the whisper-cli on the path. With a
    // managed runtime present, the test would pass without proving that.
    ASSERT_FALSE(WhisperRuntimeManager::resolveManagedBinary(
        std::nullopt, WhisperRuntimeManager::currentCpuArchitecture()));
    EXPECT_EQ(resolver.selectedConfiguration(*settings),
        (Configuration { LongSessionEngine::whisper, std::nullopt, std::nullopt,
            whisperURL(WhisperModelTier::medium), true }));
    EXPECT_TRUE(resolver.isReady(LongSessionEngine::whisper, *settings));
}

// No tier is stored here, so the default one, small, must find the model. The model's URL is still
// reported when no program can run it.
TEST_F(LongSessionEngineResolverTest, WhisperWithAModelButNoProgramIsNotReady)
{
    settings->setLongSessionDeliveryEngineStorage(QStringLiteral("whisper"));
    installWhisperModel(WhisperModelTier::small);
    // The search also covers folders that the sandboxed path does not control, so a machine with a
    // real whisper-cli there cannot show the missing-program case.
    if (WhisperRuntimeManager::findInstalledProgram(QStringLiteral("whisper-cli")))
        GTEST_SKIP() << "a whisper-cli is installed in a folder outside the sandbox";
    const Configuration configuration = resolver.selectedConfiguration(*settings);
    EXPECT_EQ(configuration.whisperModelURL, whisperURL(WhisperModelTier::small));
    EXPECT_FALSE(configuration.isReady);
}

// Only the small Whisper model and whisper-cli are installed, with nothing for Qwen. A row is
// therefore ready exactly when it expects a model URL, which the last check in the loop relies on.
TEST_F(LongSessionEngineResolverTest, TheEngineAndTierComeFromTheSettings)
{
    installWhisperCli();
    installWhisperModel(WhisperModelTier::small);
    struct Case {
        const char* name;
        QString engine;
        QString tier;
        std::optional<QString> override;
        LongSessionEngine expected;
        std::optional<QUrl> model;
    };
    // The environment wins over the stored engine when it names a known one, and surrounding
    // spaces are ignored: " whisper " overrides qwen3Asr. The word "apple" acts differently by
    // source: stored it means Qwen, in the environment it leaves the stored engine in force.
    const Case cases[] = {
        { "an unknown tier means small", "whisper", "huge", std::nullopt, LongSessionEngine::whisper,
            whisperURL(WhisperModelTier::small) },
        { "an empty tier means small", "whisper", "", std::nullopt, LongSessionEngine::whisper,
            whisperURL(WhisperModelTier::small) },
        { "a tier without its model", "whisper", "largeV3", std::nullopt, LongSessionEngine::whisper,
            std::nullopt },
        { "any other stored engine is Qwen", "apple", "small", std::nullopt, LongSessionEngine::qwen3Asr,
            std::nullopt },
        { "the environment names Whisper", "qwen3Asr", "small", QStringLiteral(" whisper "),
            LongSessionEngine::whisper, whisperURL(WhisperModelTier::small) },
        { "the environment's platform recogniser is ignored", "whisper", "small", QStringLiteral("apple"),
            LongSessionEngine::whisper, whisperURL(WhisperModelTier::small) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The store is shared by the rows, so a row without an override has to remove the one left
        // by an earlier row.
        if (c.override)
            store.environment[QStringLiteral("VELMORA_DELIVERY_ENGINE")] = *c.override;
        else
            store.environment.erase(QStringLiteral("VELMORA_DELIVERY_ENGINE"));
        // Settings are made anew for each row, after its environment is in place.
        const std::unique_ptr<AppSettings> read = store.makeSettings();
        read->setLongSessionDeliveryEngineStorage(c.engine);
        read->setLongSessionWhisperModelTierStorage(c.tier);
        const Configuration configuration = resolver.selectedConfiguration(*read);
        EXPECT_EQ(configuration.engine, c.expected);
        EXPECT_EQ(configuration.whisperModelURL, c.model);
        EXPECT_EQ(configuration.isReady, c.model.has_value());
    }

    // Readiness of an engine that is not the selected one.
    settings->setLongSessionDeliveryEngineStorage(QStringLiteral("qwen3Asr"));
    // Readiness follows the engine passed in, not the stored choice: Whisper is ready although
    // Qwen is selected, and Qwen is not.
    EXPECT_TRUE(resolver.isReady(LongSessionEngine::whisper, *settings));
    EXPECT_FALSE(resolver.isReady(LongSessionEngine::qwen3Asr, *settings));
}

// Without extra arguments the model manager decides what is installed and where. Given operations
// replace it, and a missing tier gives no URL.
TEST_F(LongSessionEngineResolverTest, InstalledModelURLTakesTheGivenOperations)
{
    installWhisperModel(WhisperModelTier::small);
    EXPECT_EQ(
        resolver.installedWhisperModelURL(WhisperModelTier::small), whisperURL(WhisperModelTier::small));
    EXPECT_EQ(resolver.installedWhisperModelURL(WhisperModelTier::medium), std::nullopt);
    EXPECT_EQ(resolver.installedWhisperModelURL(std::nullopt), std::nullopt);
    const auto elsewhere
        = [](WhisperModelTier tier) { return QUrl::fromLocalFile("/models/" + fileName(tier)); };
    // No large model was written, so the URL can come only from the two given functions; the disk
    // is not consulted.
    EXPECT_EQ(resolver.installedWhisperModelURL(
                  WhisperModelTier::largeV3, [](WhisperModelTier) { return true; }, elsewhere),
        QUrl::fromLocalFile("/models/ggml-large-v3.bin"));
    // The reverse case: the small model is on disk, but the given check says no and that decides.
    EXPECT_EQ(
        resolver.installedWhisperModelURL(WhisperModelTier::small, [](WhisperModelTier) { return false; }),
        std::nullopt);
}

TEST(LongSessionRecognitionConfiguration, QwenHelpersCarryACopyOfThePaths)
{
    Configuration configuration { LongSessionEngine::qwen3Asr, QStringLiteral("/py"),
        QStringLiteral("/model"), std::nullopt, true };
    std::optional<QwenLiveAsr::Configuration> made;
    // The factory keeps the configuration it is handed and returns null, which the helper must
    // pass through unchanged.
    EXPECT_EQ(
        configuration.makeQwenHelper([&made](QwenLiveAsr::Configuration c) -> std::shared_ptr<QwenLiveAsr> {
            made = std::move(c);
            return nullptr;
        }),
        nullptr);
    GateFileManager files([] { return AppLanguage::en; });
    const QwenAsrService cold = configuration.makeQwenColdService(files);
    // Changed after both helpers are built. Providers that read the configuration later, instead
    // of holding a copy, would now return the new path and fail below.
    configuration.qwenPythonPath = QStringLiteral("/changed");

    // Must be fatal, as the lines after it dereference the optional.
    ASSERT_TRUE(made);
    EXPECT_EQ(made->pythonPathProvider(), QStringLiteral("/py"));
    EXPECT_EQ(made->modelPathProvider(), QStringLiteral("/model"));
    EXPECT_EQ(made->retiringProcessExitTimeout, 2);
    EXPECT_EQ(cold.pythonPathProvider(), QStringLiteral("/py"));
    EXPECT_EQ(cold.modelPathProvider(), QStringLiteral("/model"));
    // The service holds the address of the manager, not a copy, so the manager has to outlive it.
    // Here it is declared first and destroyed last.
    EXPECT_EQ(cold.files, &files);
    // An empty factory gives null instead of being called, which would throw for an empty
    // std::function.
    EXPECT_EQ(configuration.makeQwenHelper({}), nullptr);
}

} // namespace
} // namespace velmora
