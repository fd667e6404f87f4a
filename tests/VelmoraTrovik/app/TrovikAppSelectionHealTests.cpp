/*
 * Runs the application's check of the selected dictation model against a table of four cases, two
 * engines each with its model file present and then absent, and compares whether the selection is
 * reported missing. The settings object is shared by the cases and only the engine changes between
 * them. A present case removes its file when it ends, which the absent case after it relies on.
 */
#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/values/DeliveryEngine.h"
#include "VelmoraTrovik/values/WhisperModelTier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

using namespace velmora;

namespace {

// Puts a model where the application looks for it, and takes it away again.
class InstalledModel {
public:
    explicit InstalledModel(std::function<bool()> install, QString path) : m_path(std::move(path))
    {
        // Opening a file for writing does not create its folder, so the folder comes first. A
        // fatal assertion cannot be used in a constructor, so a failed install is recorded and the
        // case goes on.
        EXPECT_TRUE(QDir().mkpath(QFileInfo(m_path).absolutePath()));
        EXPECT_TRUE(install());
    }
    ~InstalledModel() { QFile::remove(m_path); }

private:
    QString m_path;
};

bool writeSparseFile(const QString& path, qint64 size)
{
    // Resizing gives the file its length without writing any content, so a full-sized model costs
    // little time.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

} // namespace

TEST(TrovikAppSelectionHealTest, AModelOnDiskIsNotReportedMissing)
{
    AppSettings settings;
    GateFileManager files([] { return AppLanguage::en; });
    const WhisperModelManager whisperModels(std::nullopt, &WhisperModelManager::defaultIdentity,
        WhisperModelManager::Environment::standard([] { return AppLanguage::en; }, Clock::system(), files));
    const QString whisperPath = whisperModels.modelPath(WhisperModelTier::small);
    const QString qwenFolder = QDir::homePath() + QStringLiteral("/models/Qwen3-ASR-0.6B-MLX-4bit");
    const QString qwenPath = qwenFolder + QStringLiteral("/model.safetensors");

    struct Case {
        const char* name;
        DeliveryEngine engine;
        std::function<std::unique_ptr<InstalledModel>()> install;
        bool missing;
    };
    const Case cases[] = {
        { "whisper model present", DeliveryEngine::whisper,
            [&] {
                // The whisper file gets the exact byte count of the small tier's identity; the
                // qwen file below is a single byte.
                const qint64 size = WhisperModelManager::defaultIdentity(WhisperModelTier::small).byteCount;
                return std::make_unique<InstalledModel>(
                    [=] { return writeSparseFile(whisperPath, size); }, whisperPath);
            },
            false },
        { "whisper model absent", DeliveryEngine::whisper, [] { return nullptr; }, true },
        { "qwen model present", DeliveryEngine::qwen3Asr,
            [&] {
                return std::make_unique<InstalledModel>(
                    [=] { return writeSparseFile(qwenPath, 1); }, qwenPath);
            },
            false },
        { "qwen model absent", DeliveryEngine::qwen3Asr, [] { return nullptr; }, true },
    };
    settings.setWhisperModelTierStorage(QStringLiteral("small"));
    settings.setQwenAsrModelVariantStorage(QStringLiteral("b06q4"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.setDeliveryEngine(c.engine);
        // Held by name until the end of the pass: a discarded result would delete the file before
        // the check looks for it. Absent cases hold null.
        const std::unique_ptr<InstalledModel> model = c.install();
        const LocalASRSelectionHeal::Report report = TrovikApp::healShortDictationSelection(settings, whisperModels);
        EXPECT_EQ(report.selectionMissing, c.missing) << report.reason.toStdString();
    }
    // The guards remove only the model file, so the folder made for it goes here.
    QDir(qwenFolder).removeRecursively();
}
