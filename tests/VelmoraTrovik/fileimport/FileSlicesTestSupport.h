#pragma once

#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsessionflow/LongSessionFlowTestSupport.h"
#include "support/LongSessionOwnersFixture.h"

#include <QProcess>
#include <QTemporaryDir>

#include <deque>

namespace velmora::test {

// A Qwen helper without a process that answers each request with the next
// scripted result and notes the files it was asked about.
class ScriptedLiveAsr final : public QwenLiveAsr {
public:
    std::deque<TranscribeResult> script;
    QStringList requests;
    // Runs as a request is answered, with its number from 1.
    std::function<void(int call)> onRequest;

    ProcessState readProcessState() const override { return {}; }
    bool needsResidentWeightTouch(double) const override { return false; }
    QCoro::Task<bool> prepareOrTouchResidentWeights(double, CancellationToken) override { co_return true; }
    QCoro::Task<TranscribeResult> transcribe(TranscribeRequest request, PartialHandler, CancellationToken) override
    {
        requests.push_back(request.audioPath);
        if (onRequest)
            onRequest(int(requests.size()));
        if (script.empty())
            co_return text(QStringLiteral("unscripted"));
        TranscribeResult next = script.front();
        script.pop_front();
        co_return next;
    }
    std::optional<Timing> lastTiming() const override { return std::nullopt; }
    void shutdown() override { }
    QCoro::Task<> shutdownAndWaitForExit(double) override { co_return; }

    static TranscribeResult text(const QString& text, std::optional<QString> language = std::nullopt,
        bool hitTokenLimit = false)
    {
        RecognitionCandidate candidate;
        candidate.text = text;
        candidate.detectedLanguageIdentifier = std::move(language);
        candidate.isFinal = true;
        return TranscribeResult::makeText(candidate, hitTokenLimit);
    }
};

// The coordinator of a file import over the scripted helper, with audio
// made by sox in a folder of the test.
class FileSlicesTest : public CoordinatorTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(audio.isValid());
        probe.setLiveAsr(scripted);
        LongSessionRecognitionConfiguration configuration;
        configuration.engine = LongSessionEngine::qwen3Asr;
        configuration.isReady = true;
        probe.setRecognitionConfiguration(configuration);
        test::owners(viewModel).binding().recognitionLanguageChosen(QStringLiteral("zh"));
    }

    AppLanguage lang() const { return settings->appLanguage(); }

    // A mono 16 kHz tone of `seconds`, written by sox.
    QString makeWav(const QString& name, double seconds)
    {
        const QString path = audio.filePath(name);
        QProcess sox;
        sox.start(QStringLiteral("sox"), { QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
                                             QStringLiteral("-c"), QStringLiteral("1"), path, QStringLiteral("synth"),
                                             QString::number(seconds), QStringLiteral("sine"), QStringLiteral("220") });
        // Twenty minutes of tone take sox seconds of work, far longer on a
        // loaded machine: no deadline of its own, the test's time-out bounds it.
        EXPECT_TRUE(sox.waitForFinished(-1));
        EXPECT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
        return path;
    }

    static LongSessionFileSlice slice(int index, double start, double end, const QString& url = QString())
    {
        return { index, start, end, url.isEmpty() ? QStringLiteral("/nowhere/slice_%1.wav").arg(index) : url };
    }

    void runQueue(const Store& store, const QString& source, QList<LongSessionFileSlice> queue, int initial = 0,
        int hint = 1)
    {
        QCoro::waitFor(probe.runFileSliceQueue(store, source, std::move(queue), started, initial, hint));
    }

    QList<Segment> segmentsOf(const Store& store) { return loaded(store).segments; }

    QTemporaryDir audio;
    QDateTime started = utc(2026, 1, 2, 3, 30);
    std::shared_ptr<ScriptedLiveAsr> scripted = std::make_shared<ScriptedLiveAsr>();
};

} // namespace velmora::test
