#include "VelmoraTrovik/audio/AudioPipeline.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/PathGate.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

void writeFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RIFF");
}

TEST(PipelineDeliveryAudioDeletion, DefaultDeletesTemporarySessionFileAndKeepsSampleCopy)
{
    const QString temp = ExecuteSafetyGate::defaultTemporaryDirectories().first();
    const QString samples = temp + "/../velmora-test-samples";
    PathGate::setSampleRootsProvider([&] { return QStringList { QDir::cleanPath(samples) }; });

    const QString dropped = temp + "/velmora-session-pipeline-default.wav";
    const QString kept = QDir::cleanPath(samples) + "/velmora-session-pipeline-default.wav";
    writeFile(dropped);
    writeFile(kept);

    const AudioPipelineEnvironment env;
    ASSERT_TRUE(env.deleteDeliveryAudio) << "the pipeline must delete through the gate unless told otherwise";
    EXPECT_TRUE(env.deleteDeliveryAudio(dropped));
    EXPECT_FALSE(env.deleteDeliveryAudio(kept));
    EXPECT_FALSE(QFile::exists(dropped));
    EXPECT_TRUE(QFile::exists(kept));

    PathGate::setSampleRootsProvider({});
    QFile::remove(kept);
}

} // namespace
