// A whole short dictation in Chinese: armed with a recognition language,
// recorded, stopped with the shortcut and delivered. Whisper is asked for
// "zh" whichever Chinese the user chose and writes either script; what the
// user gets, corrected, pasted and archived, is in the script they chose.

#include "CoordinatorArmFixture.h"
#include "ShortDictationControllerFixture.h"

#include "VelmoraTrovik/correction/LearnedCorrectionStore.h"

#include <QCoro/QCoroTask>

namespace velmora::test {
namespace {

using Resolver = ShortDictationCorrectionSnapshotResolver;

// The coordinator the application runs, over the arm fixture's fakes (the
// live session, the microphone, the recogniser), delivering through the
// controller's shortcut delivery into a traced paste and archive.
class ChineseScriptDictation : public CoordinatorArmFixture {
protected:
    ChineseScriptDictation()
    {
        // The fixture's own capture session stands aside: the coordinator
        // below records over the same fakes.
        tearDownParts();
        // A learned correction written in Simplified characters.
        const QList<LearnedCorrectionStore::Entry> entries { LearnedCorrectionStore::Entry {
            .folderName = "Work", .source = "会议式", .replacement = "会议室", .count = 5 } };
        frozenSnapshot
            = Resolver::resolve({ "Work" }, {}, entries, QStringLiteral("Work"), true, QStringLiteral("zh"));
        dictation = std::make_unique<TrovikRecordingCoordinator>(
            session, accumulator, monitor, guard, rig.state(), settings, environment);
        rig.deliverThrough(*dictation);
    }

    ~ChineseScriptDictation() override
    {
        rig.controller.reset();
        rig.harness.useCoordinator(nullptr);
        dictation.reset();
        pump();
    }

    // Arms with the shortcut, runs `whileRecording`, hears `live`, and stops
    // and delivers with the shortcut.
    void dictate(const QString& live, const std::function<void()>& whileRecording = {})
    {
        rig.controller->advanceHotKeyDeliveryGeneration();
        rig.controller->setHotKeyTargetContext(editorTarget("org.example.start"));
        const Result<void> started = QCoro::waitFor(dictation->startRecording());
        ASSERT_TRUE(started.has_value());
        if (whileRecording)
            whileRecording();
        ASSERT_FALSE(pipelines.empty());
        const std::shared_ptr<FakePipeline> pipeline = pipelines.back();
        pipeline->firstBuffer();
        ASSERT_TRUE(test::waitUntil([&] { return rig.state().lastSessionReachedCaptureReady(); }));
        accumulator->appendText(live, false, std::nullopt);
        shownWhileRecording = rig.state().transcriptText();
        const QString audio = dir.filePath(QStringLiteral("dictation.wav"));
        QFile file(audio);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
        file.close();
        pipeline->sessionFile = audio;

        rig.state().setSuppressAutomaticStopOutputHandling(true);
        const std::optional<DeliverySessionToken> claimed = rig.controller->claimHotKeyDelivery();
        ASSERT_TRUE(claimed.has_value());
        QCoro::waitFor(dictation->stopRecording());
        QCoro::waitFor(rig.controller->finishHotKeyFlow(claimed));
        rig.settle();
    }

    DeliveryRig rig;
    std::unique_ptr<TrovikRecordingCoordinator> dictation;
    // What the panel showed once the live text was heard.
    QString shownWhileRecording;
};

// The recognised text enters the dictation in the chosen script, before the
// correction (a rule written in Simplified mends "会议式" only once the
// Traditional "會議式" has become Simplified), so the same text is pasted
// and archived. The live text standing in for a failed recognition is
// converted the same way, and so is the live text the panel shows while the
// dictation records; automatic leaves the script to the recogniser.
TEST_F(ChineseScriptDictation, WhatIsPastedAndArchivedIsInTheChosenScript)
{
    const struct {
        const char* name;
        const char* language;
        RecognitionOutcome outcome;
        const char* live;
        const char* shown; // while recording
        const char* delivered;
    } cases[] = {
        { "Simplified, the model writes Traditional", "zhCN",
            RecognitionOutcome::makeText(QStringLiteral("明天下午三點在二號會議式開會")), "明天下午點",
            "明天下午点", "明天下午三点在二号会议室开会" },
        { "Simplified, the live text stands in for a failed recognition", "zhCN",
            RecognitionOutcome::failed(), "請把 Q3 report 發給 Sarah", "请把 Q3 report 发给 Sarah",
            "请把 Q3 report 发给 Sarah" },
        { "Traditional, the model writes Simplified", "zhTW",
            RecognitionOutcome::makeText(QStringLiteral("明天下午三点在二号会议室开会")), "明天开会", "明天開會",
            "明天下午三點在二號會議室開會" },
        { "automatic keeps the recogniser's script", "auto",
            RecognitionOutcome::makeText(QStringLiteral("明天下午三點在二號會議室開會")), "明天開會", "明天開會",
            "明天下午三點在二號會議室開會" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t archivedBefore = rig.outbox().entries.size();
        settings.setRecognitionLanguage(QString::fromUtf8(c.language));
        recognizer->outcome = c.outcome;
        ASSERT_NO_FATAL_FAILURE(dictate(QString::fromUtf8(c.live)));
        EXPECT_EQ(shownWhileRecording, QString::fromUtf8(c.shown));

        const QString delivered = QString::fromUtf8(c.delivered);
        ASSERT_FALSE(rig.trace.steps.isEmpty());
        EXPECT_TRUE(rig.trace.steps.contains(QStringLiteral("paste ") + delivered))
            << rig.trace.steps.join(u'\n').toStdString();
        ASSERT_EQ(rig.outbox().entries.size(), archivedBefore + 1);
        EXPECT_EQ(rig.outbox().entries.back().text, delivered);
        rig.trace.steps.clear();
    }
}

// The dictation keeps the language it armed with: a change of the setting
// while it records applies to the next one.
TEST_F(ChineseScriptDictation, TheScriptIsTheOneChosenWhenTheDictationStarted)
{
    settings.setRecognitionLanguage(QStringLiteral("zhCN"));
    recognizer->outcome = RecognitionOutcome::makeText(QStringLiteral("明天下午三點開會"));
    ASSERT_NO_FATAL_FAILURE(
        dictate(QStringLiteral("明天"), [&] { settings.setRecognitionLanguage(QStringLiteral("zhTW")); }));

    ASSERT_EQ(rig.outbox().entries.size(), 1u);
    EXPECT_EQ(rig.outbox().entries.back().text, QStringLiteral("明天下午三点开会"));
}

} // namespace
} // namespace velmora::test
