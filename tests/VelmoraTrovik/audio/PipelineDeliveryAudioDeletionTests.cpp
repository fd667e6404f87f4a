/*
 * Checks with real files that deleting delivery audio through the safety gate removes a session
 * file in the temporary directory but refuses one of the same name in a samples directory. A
 * recording file manager shows which removals got past the gate.
 */
#include "VelmoraTrovik/audio/AudioPipeline.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/safety/PathGate.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Creates missing parent directories first, as QFile does not. The file is closed when f goes out
// of scope, before the caller continues.
void writeFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RIFF");
}

// The gate's file system, noting what it was asked to remove.
class NotingFileManager : public GateFileManager {
public:
    NotingFileManager() : GateFileManager([] { return AppLanguage::en; }) { }
    std::expected<void, FileError> removeItem(const QString& path) override
    {
        // Noted before the real removal, so an attempt is recorded even if it fails.
        removals.push_back(path);
        return GateFileManager::removeItem(path);
    }
    QStringList removals;
};

TEST(PipelineDeliveryAudioDeletion, GateDeletionDeletesTemporarySessionFileAndKeepsSampleCopy)
{
    const QString temp = ExecuteSafetyGate::defaultTemporaryDirectories().first();
    // A sibling of the temporary directory; cleanPath() later resolves the "..", so the path does
    // not appear to lie inside it.
    const QString samples = temp + "/../velmora-test-samples";

    const QString dropped = temp + "/velmora-session-pipeline-default.wav";
    const QString kept = QDir::cleanPath(samples) + "/velmora-session-pipeline-default.wav";
    writeFile(dropped);
    writeFile(kept);

    NotingFileManager files;
    const auto deleteDeliveryAudio = AudioPipelineEnvironment::deleteDeliveryAudioThroughGate(
        files, [&] { return QStringList { QDir::cleanPath(samples) }; });
    EXPECT_TRUE(deleteDeliveryAudio(dropped));
    EXPECT_FALSE(deleteDeliveryAudio(kept));
    EXPECT_FALSE(QFile::exists(dropped));
    EXPECT_TRUE(QFile::exists(kept));
    // Only one entry: the refused path was stopped before it reached the file manager.
    EXPECT_EQ(files.removals, QStringList { dropped }) << "the gate works on the file system it was handed";
    EXPECT_FALSE(AudioPipelineEnvironment { .interfaceLanguage = [] { return AppLanguage::en; } }.deleteDeliveryAudio)
        << "an environment left alone keeps every file";

    // The gate left this file in place, so the test removes it itself.
    QFile::remove(kept);
}

} // namespace
