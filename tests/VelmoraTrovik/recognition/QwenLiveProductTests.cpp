// The product's Qwen services with the real live client, the real helper
// script and the stub speech package.

#include "VelmoraTrovik/engines/qwen/QwenLiveStub.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/recognition/QwenRecognitionServices.h"
#include "VelmoraTrovik/recognition/QwenShortDictationPreparedAdmission.h"
#include "VelmoraTrovik/recognition/QwenShortDictationRecognizer.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "support/FakeClock.h"
#include "support/ScopedTestHome.h"
#include "support/WaitUntil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using PResult = ShortDictationPreparedRecognitionResult;

namespace {

template <class T> T finish(QCoro::Task<T> task)
{
    EXPECT_TRUE(test::waitUntil([&] { return task.isReady(); }));
    return QCoro::waitFor(std::move(task));
}

TEST(QwenProductServices, ADictationGoesThroughAPreparedWarmSessionOnTheStubModel)
{
    test::ScopedTestHome home;
    QTemporaryDir dir;
    const QString python = test::writeStubPython(dir.path());
    const QString loads = dir.filePath(QStringLiteral("loads"));
    const QString model = QDir(home.home()).filePath(QStringLiteral("models/Qwen3-ASR-1.7B"));
    QDir().mkpath(model);
    {
        QFile weights(QDir(model).filePath(QStringLiteral("model.safetensors")));
        ASSERT_TRUE(weights.open(QIODevice::WriteOnly));
        weights.write(QByteArray(64, 'w'));
        QFile config(QDir(model).filePath(QStringLiteral("stub.json")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QJsonDocument(QJsonObject { { "load_log", loads } }).toJson());
    }
    const QByteArray previousPython = qgetenv("VELMORA_QWEN_PYTHON");
    qputenv("VELMORA_QWEN_PYTHON", python.toUtf8());

    test::FakeClock clock;
    QwenShortDictationPreparedAdmission admission { clock };
    ShortDictationWarmRecognizerPool pool { 60, false, clock };
    LocalHeavyTaskScheduler scheduler { clock };
    SessionSampleRecorder recorder { dir.filePath(QStringLiteral("samples")), clock };
    ActiveQwenProcess qwenProcess;
    GateFileManager files { [] { return AppLanguage::en; } };
    {
        const QwenShortDictationRecognizer qwen(QwenAsrModelVariant::full, RecognitionLanguage::automatic, {},
            QwenRecognitionServices::product(
                // The helper's exit polls run on the real clock, as they do in the product.
                Clock::system(), files, admission, pool, scheduler, recorder, qwenProcess));
        std::shared_ptr<ShortDictationPreparedRecognitionSession> session
            = qwen.makePreparedRecognitionSession();
        ASSERT_TRUE(session);
        session->warmUp();
        EXPECT_TRUE(test::waitUntil([&] { return session->isReadyForRecognition(); }));

        const QString audio = test::writeScenario(dir.path(), QStringLiteral("dictation.wav"),
            test::chunks({ QJsonArray { "language Chinese<asr_text>", "你好" } }));
        const QString samples = dir.filePath(QStringLiteral("sample"));
        QDir().mkpath(samples);
        std::vector<QString> partials;
        const PResult result
            = finish(session->recognize({ audio, samples, QStringLiteral("req-1"), std::nullopt },
                [&](const QString& text) { partials.push_back(text); }));
        EXPECT_EQ(result, PResult::terminal(RecognitionOutcome::makeText(QStringLiteral("你好"))));
        EXPECT_FALSE(partials.empty());
        EXPECT_EQ(QString::fromUtf8([&] {
            QFile file(loads);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }())
                      .count(QLatin1Char('\n')),
            1)
            << "one warm helper served the dictation";
        auto closing = session->shutdownAndWaitForExit();
        EXPECT_TRUE(test::waitUntil([&] { return closing.isReady(); }));
    }
    if (previousPython.isNull())
        qunsetenv("VELMORA_QWEN_PYTHON");
    else
        qputenv("VELMORA_QWEN_PYTHON", previousPython);
}

} // namespace
