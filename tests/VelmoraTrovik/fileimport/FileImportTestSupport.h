#pragma once

#include "VelmoraTrovik/longsessionflow/LongSessionFlowTestSupport.h"

#include "support/WaitUntil.h"

#include "VelmoraBase/files/PosixFile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace velmora::test {

// The coordinator of the long-session tests with what the file road needs:
// a private work folder for the import copies, a ready engine without any
// installed model, and audio fixtures made with sox and ffmpeg.
class FileImportTest : public CoordinatorTest {
protected:
    FileImportTest()
    {
        QDir().mkpath(workFolder());
        QDir().mkpath(sourceFolder());
        LongSessionRecognitionConfiguration ready;
        ready.engine = LongSessionEngine::whisper;
        ready.whisperModelURL = QUrl::fromLocalFile(home.root() + QStringLiteral("/ggml-small.bin"));
        ready.isReady = true;
        fileImportSeams.engine = std::make_shared<FixedFileImportEngine>(ready);
        rebuildFileCoordinator();
    }

    QString workFolder() const { return home.root() + QStringLiteral("/work"); }
    QString sourceFolder() const { return home.root() + QStringLiteral("/sources"); }

    LongSessionCoordinator::Operations fileOperations()
    {
        LongSessionCoordinator::Operations ops = operations();
        ops.liveWorkFolder = [this]() -> std::expected<QString, FileError> { return workFolder(); };
        ops.chooseAudioFile
            = [this](const QString& message, std::function<void(std::optional<QString>)> chosen) {
                  chooserMessages.append(message);
                  pendingChoice = std::move(chosen);
              };
        return ops;
    }

    // A new coordinator over the fixture's hooks and the file operations.
    void rebuildFileCoordinator()
    {
        coordinator = LongSessionCoordinatorTestAccess::make(
            hooks, dependencies(viewModel, initialAsr, whisper, fileOperations()), nullptr, fileImportSeams);
        ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };
    }

    // Runs a program that makes a fixture; false when it failed.
    static bool run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            ADD_FAILURE() << program.toStdString() << " failed: " << process.readAll().toStdString();
            return false;
        }
        return true;
    }

    // A 16 kHz mono tone of `seconds` under `name` in the source folder.
    QString makeWav(const QString& name, double seconds = 20)
    {
        const QString path = sourceFolder() + u'/' + name;
        EXPECT_TRUE(run(QStringLiteral("sox"),
            { QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-t"),
                QStringLiteral("wav"), path, QStringLiteral("synth"), QString::number(seconds),
                QStringLiteral("sine"), QStringLiteral("440") }));
        return path;
    }

    // The same tone encoded by ffmpeg into `name`, whose extension need not
    // say what it is (`format` does).
    QString makeEncoded(const QString& name, const QString& format, double seconds = 20)
    {
        const QString wav = makeWav(
            QStringLiteral("encoded-source-") + QString::number(++m_fixtureCount) + QStringLiteral(".wav"),
            seconds);
        const QString path = sourceFolder() + u'/' + name;
        EXPECT_TRUE(run(QStringLiteral("ffmpeg"),
            { QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                QStringLiteral("-y"), QStringLiteral("-i"), wav, QStringLiteral("-f"), format, path }));
        return path;
    }

    // Starts `path` as the file run and waits until the run has ended.
    void transcribe(const QString& path)
    {
        probe.fileImport().beginFileTranscriptionTask([this, path]() -> QCoro::Task<> {
            bodyStarts += 1;
            co_await probe.transcribeFile(path);
        });
        ASSERT_TRUE(waitForRunEnd());
    }

    bool waitForRunEnd()
    {
        return waitUntil(
            [&] { return !probe.hasFileTranscriptionTask() && !probe.fileTranscriptionRunID(); });
    }

    // The entries of a folder; none when it does not exist.
    static QStringList entries(const QString& folder)
    {
        return QDir(folder).entryList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    }

    // The one session folder under the long-session base.
    QString onlySessionDirectory() const
    {
        const QStringList sessions = entries(base());
        EXPECT_EQ(sessions.size(), 1) << sessions.join(u',').toStdString();
        return sessions.isEmpty() ? QString() : base() + u'/' + sessions.first();
    }

    QStringList chooserMessages;
    std::function<void(std::optional<QString>)> pendingChoice;
    int bodyStarts = 0;

private:
    int m_fixtureCount = 0;
};

} // namespace velmora::test
