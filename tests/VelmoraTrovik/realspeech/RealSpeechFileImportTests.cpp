// A spoken file of a little over two minutes through the whole file road,
// staged and started as the import button does, recognised by the installed
// whisper-server (warmed up through the application's own binding) with
// the tiny Whisper model converted from the model hub's checkpoint. The file
// road cuts slices of about ten minutes, so the whole file is one segment:
// its range is the file's, its text holds the sentences in the order they
// were said, and the session's record on disk says the same.

#include "RealSpeechPeers.h"
#include "VelmoraTrovik/app/LongSessionBindings.h"
#include "VelmoraTrovik/fileimport/FileImportTestSupport.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/whisperlive/WhisperLiveFixture.h"

namespace velmora::test {
namespace {

using Manifest = LongSessionTranscriptStore::Manifest;

// The file road asks whisper-server for text without timestamps, and so
// whisper.cpp decodes the file in windows of 30 seconds; a sentence across
// the seam of two windows may lose its words, and the tiny model drops the
// odd sentence of espeak-ng's voice. On this file it loses two of the 22
// sentences in part or in whole and writes numbers as digits ("twelve
// percent" is "12%"), some 9 % of the words. The bounds leave room for a
// machine whose arithmetic tips another decision, and none for a road that
// loses or garbles a window of speech (a window holds four sentences or
// more).
constexpr int kMeetingSentencesHeardAtLeast = 18;
constexpr double kMeetingWordErrorRateBound = 0.15;

class RealSpeechFileImport : public FileImportTest {
protected:
    void SetUp() override
    {
        const std::optional<WhisperPrograms> found = installedWhisperPrograms();
        ASSERT_TRUE(found) << "whisper-cli and whisper-server are not installed (looked on the PATH, in "
                              "/usr/local/bin and ~/.local/bin): run bash scripts/install-whisper.sh";
        programs = *found;
        // The programs stand where the install script links them, in the
        // test's own home too: the engine's readiness and the warm-up look
        // for them there.
        const QString bin = home.home() + QStringLiteral("/.local/bin");
        ASSERT_TRUE(QDir().mkpath(bin));
        for (const QString& program : { programs.cli, programs.server }) {
            const QFileInfo installed(program);
            ASSERT_TRUE(QFile::link(installed.canonicalFilePath(), bin + u'/' + installed.fileName()));
        }
        const QString tiny = realWhisperModel(QStringLiteral("tiny"));
        ASSERT_FALSE(tiny.isEmpty());
        // The real model stands where the application keeps its model of
        // the tier it uses; a copy, since a link is never taken for a model.
        const QString model = readyModels.modelPath(WhisperModelTier::small);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(model).absolutePath()));
        ASSERT_TRUE(QFile::copy(tiny, model)) << model.toStdString();
        settings->setLongSessionDeliveryEngineStorage(QStringLiteral("whisper"));
        fileImportSeams.engine.reset();
    }

    void TearDown() override
    {
        coordinator.reset();
        if (session)
            QCoro::waitFor(WhisperPersistentSession::stopAndWaitForExit(
                session->detachProcesses(), WhisperPersistentSession::kDrainTimeout));
        EXPECT_TRUE(waitUntil([] { return whisperDescendants().empty(); }, 30000))
            << whisperDescendants().size() << " whisper process(es) left running";
    }

    // A coordinator as the application builds it, its Whisper warm-up
    // configured by the application's binding, and the programs found as
    // the application finds them.
    void buildCoordinator(const QString& recognitionLanguage)
    {
        LongSessionSessionBinding(viewModel).recognitionLanguageChosen(recognitionLanguage);
        session = std::make_shared<WhisperPersistentSession>(
            Clock::system(), modelSession, WhisperPersistentSession::kDrainTimeout, &freeAddress);
        const WhisperService service(backendPolicy, Clock::system(), files);
        LongSessionCoordinator::Operations ops = fileOperations();
        ops.whisperServerConfiguration = [this](const LongSessionCoordinator::WhisperWarmupRequest& request) {
            return LongSessionBindings::whisperServerConfiguration(backendPolicy, request);
        };
        const LongSessionCoordinator::Dependencies deps
            = dependencies(viewModel, initialAsr, session, std::move(ops), service);
        coordinator = LongSessionCoordinatorTestAccess::make(hooks,
            LongSessionCoordinator::Dependencies { deps.sessionModel, deps.historyList, deps.settings,
                readyResolver, deps.learnedCorrections, deps.memoryGuard, deps.storeEnvironment, deps.clock,
                deps.lease, deps.warmPool, deps.heavyTasks, deps.teardownTasks, deps.liveAsr,
                deps.whisperSession, deps.operations, deps.files, deps.whisperService, deps.archiveHooks },
            nullptr, fileImportSeams);
        ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };
    }

    WhisperPrograms programs;
    WhisperBackendPolicy backendPolicy;
    std::shared_ptr<WhisperPersistentSession> session;
    WhisperModelManager readyModels { home.root() + QStringLiteral("/ready-models"),
        // Whatever model stands there is the one expected.
        [this](WhisperModelTier tier) {
            return WhisperModelManager::Identity { QFileInfo(readyModels.modelPath(tier)).size(),
                std::nullopt };
        },
        WhisperModelManager::Environment::standard([] { return AppLanguage::en; }, clock, files) };
    LongSessionEngineResolver readyResolver { readyModels };
};

} // namespace

TEST_F(RealSpeechFileImport, aSpokenMeetingIsTranscribedInOrderByTheWarmServerAndRecorded)
{
    const std::optional<SpokenSession> meeting = spokenSession();
    ASSERT_TRUE(meeting);
    ASSERT_GE(meeting->sentences.size(), 15u);
    // Imported under a name of the user's, from a folder of the user's.
    const QString source = sourceFolder() + QStringLiteral("/Weekly Planning.wav");
    ASSERT_TRUE(QFile::copy(meeting->path, source));
    buildCoordinator(QStringLiteral("en"));

    coordinator->stageImportForConfirmation(source);
    ASSERT_EQ(viewModel.pendingImportURL(), source);
    WhisperProcessWatch watch;
    coordinator->startPendingImport();
    ASSERT_TRUE(probe.hasFileTranscriptionTask());
    // A loaded two-core machine may take many times the half minute the
    // recognition takes on an idle one.
    ASSERT_TRUE(waitUntil([&] { return !probe.hasFileTranscriptionTask(); }, 600000));

    watch.sample();
    // The warm-up's server answered; the command line was not needed.
    EXPECT_EQ(watch.serverPids().size(), 1);
    EXPECT_EQ(watch.maximumCommandLineRuns(), 0);
    ASSERT_EQ(viewModel.phase(), LongSessionPhase::completed)
        << viewModel.errorMessage().value_or("").toStdString();
    EXPECT_EQ(
        viewModel.fileImportStatus(), LongSessionL10n::fileTranscriptionComplete(settings->appLanguage()));
    const QString dir = onlySessionDirectory();
    const Manifest manifest = loaded(storeAt(dir));
    EXPECT_EQ(manifest.transcriptionStatus, QStringLiteral("complete"));
    EXPECT_EQ(manifest.displayTitle, QStringLiteral("Weekly Planning"));
    EXPECT_NEAR(manifest.sourceDurationSeconds.value_or(0), meeting->duration, 0.2);

    // The segments follow one another from the file's start to its end, and
    // every sentence lies inside the segment that holds it, within a second.
    ASSERT_FALSE(manifest.segments.empty());
    QString heard;
    double previousEnd = 0;
    for (qsizetype i = 0; i < manifest.segments.size(); ++i) {
        const LongSessionSegmentRecord& segment = manifest.segments[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(segment.index, i);
        EXPECT_EQ(segment.status, LongSessionSegmentStatus::completed)
            << segment.error.value_or("").toStdString();
        EXPECT_NEAR(segment.startSec.value_or(-1), previousEnd, 0.01);
        previousEnd = segment.endSec.value_or(-1);
        heard += segment.text.value_or(QString()) + u' ';
    }
    EXPECT_NEAR(previousEnd, meeting->duration, 1.0);
    for (const SpokenSentence& sentence : meeting->sentences) {
        const auto holder = std::find_if(manifest.segments.begin(), manifest.segments.end(),
            [&](const LongSessionSegmentRecord& s) { return s.endSec.value_or(0) > sentence.start; });
        ASSERT_NE(holder, manifest.segments.end()) << sentence.text.toStdString();
        EXPECT_LE(holder->startSec.value_or(0), sentence.start + 1.0) << sentence.text.toStdString();
        EXPECT_GE(holder->endSec.value_or(0), sentence.end - 1.0) << sentence.text.toStdString();
    }

    // The sentences heard, every keyword of each, each after the one
    // heard before it.
    const QStringList words = normalisedWords(heard);
    qsizetype position = 0;
    QString reference;
    QStringList unheard;
    for (const SpokenSentence& sentence : meeting->sentences) {
        reference += sentence.text + u' ';
        if (!missingKeywords(sentence.keywords, heard).isEmpty()) {
            unheard.append(sentence.text);
            continue;
        }
        const qsizetype found = words.indexOf(sentence.keywords.first().toLower(), position);
        EXPECT_GE(found, position) << "\"" << sentence.text.toStdString()
                                   << "\" is not heard after the sentence before it\nheard: "
                                   << heard.toStdString();
        if (found >= 0)
            position = found + 1;
    }
    EXPECT_GE(qsizetype(meeting->sentences.size()) - unheard.size(), kMeetingSentencesHeardAtLeast)
        << "not heard:\n"
        << unheard.join(u'\n').toStdString() << "\nheard: " << heard.toStdString();
    EXPECT_LE(wordErrorRate(reference, heard), kMeetingWordErrorRateBound)
        << "said: " << reference.toStdString() << "\nheard: " << heard.toStdString();

    // The record: the transcript file holds what the segments hold, the
    // source is kept in the session, and no import copy is left behind.
    const QString raw = readText(dir + QStringLiteral("/raw.txt")).value_or(QString());
    EXPECT_EQ(normalisedWords(raw), words);
    EXPECT_EQ(readBytes(dir + QStringLiteral("/source_audio.wav")), readBytes(source));
    EXPECT_EQ(entries(workFolder()), QStringList()) << "no import copy is left";
}

} // namespace velmora::test
