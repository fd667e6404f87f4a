// Spoken files through the whole file road, staged and started as the
// import button does, recognised by the installed whisper-server (warmed up
// through the application's own binding) with Whisper models converted from
// the model hub's checkpoints: a meeting of a little over two minutes, its
// sentences in order in its segment and in its record; a lecture of ten
// minutes that keeps what bare whisper-cli keeps of it; and a file of
// fifteen minutes whose cut between its two slices takes no word.

#include "RealSpeechPeers.h"
#include "VelmoraBase/process/ProcessLaunch.h"
#include "VelmoraTrovik/app/LongSessionBindings.h"
#include "VelmoraTrovik/engines/whisper/WhisperProcessRunner.h"
#include "VelmoraTrovik/fileimport/FileImportTestSupport.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/whisperlive/WhisperLiveFixture.h"
#include "support/LongSessionOwnersFixture.h"

#include <QProcess>

namespace velmora::test {
namespace {

using Manifest = LongSessionTranscriptStore::Manifest;

// On this file the tiny model drops the odd sentence of espeak-ng's voice
// and writes numbers as digits ("twelve percent" is "12%"), some 9 % of the
// words. The bounds leave room for a machine whose arithmetic tips another
// decision, and none for a road that loses or garbles a window of speech (a
// window holds four sentences or more).
constexpr int kMeetingSentencesHeardAtLeast = 18;
constexpr double kMeetingWordErrorRateBound = 0.15;

// What the import may lose beside bare whisper-cli on the same file: one
// sentence more, and two words in a hundred.
constexpr int kSentencesLostBeyondWhisperCli = 1;
constexpr double kWordErrorRateBeyondWhisperCli = 0.02;

// A loaded two-core machine may take many times the minute or two a long
// file takes on an idle one.
constexpr int kLongImportWaitMs = 900000;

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
        settings->setLongSessionDeliveryEngineStorage(QStringLiteral("whisper"));
        fileImportSeams.engine.reset();
    }

    // The real model of a size ("tiny", "base") stands where the application
    // keeps its model of the tier it uses; a copy, since a link is never
    // taken for a model.
    void useModel(const QString& size)
    {
        modelSource = realWhisperModel(size);
        ASSERT_FALSE(modelSource.isEmpty());
        const QString model = readyModels.modelPath(WhisperModelTier::small);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(model).absolutePath()));
        ASSERT_TRUE(QFile::copy(modelSource, model)) << model.toStdString();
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
        test::owners(viewModel).binding().recognitionLanguageChosen(recognitionLanguage);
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

    // Imports a spoken session's file under a name of the user's, as the
    // import button does, and waits for its end; false (and a failure) when
    // it did not complete.
    bool importSpokenFile(const SpokenSession& spoken, const QString& name, int waitMs)
    {
        const QString source = sourceFolder() + u'/' + name;
        if (!QFile::copy(spoken.path, source)) {
            ADD_FAILURE() << "cannot copy " << spoken.path.toStdString();
            return false;
        }
        buildCoordinator(QStringLiteral("en"));
        coordinator->stageImportForConfirmation(source);
        EXPECT_EQ(viewModel.pendingImportURL(), source);
        coordinator->startPendingImport();
        EXPECT_TRUE(probe.hasFileTranscriptionTask());
        if (!waitUntil([&] { return !probe.hasFileTranscriptionTask(); }, waitMs)) {
            ADD_FAILURE() << "the import did not end in " << waitMs / 1000 << " s";
            return false;
        }
        EXPECT_EQ(viewModel.phase(), LongSessionPhase::completed)
            << viewModel.errorMessage().value_or("").toStdString();
        return viewModel.phase() == LongSessionPhase::completed;
    }

    // The text of the import's segments, one after the other.
    static QString segmentsText(const Manifest& manifest)
    {
        QString heard;
        for (const LongSessionSegmentRecord& segment : manifest.segments)
            heard += segment.text.value_or(QString()) + u'\n';
        return heard;
    }

    // Bare whisper-cli on the whole file, as a person runs it: the model,
    // the language, whisper.cpp's own defaults (timestamps among them) and
    // the text file; none (and a failure) when it fails. Its threads and
    // their waits are the application's: the text is the same for any count,
    // and whisper.cpp's own spinning waits take many times longer beside a
    // busy machine.
    std::optional<QString> bareWhisperCli(const QString& audio, const QString& language)
    {
        const QString base = home.root() + QStringLiteral("/bare-whisper-cli");
        QProcess cli;
        cli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        cli.setStandardOutputFile(QProcess::nullDevice());
        ProcessLaunch waits;
        WhisperProcessRunner::configureDecoderWaits(waits);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (auto variable = waits.environment.cbegin(); variable != waits.environment.cend(); ++variable)
            environment.insert(variable.key(), variable.value());
        cli.setProcessEnvironment(environment);
        cli.start(programs.cli,
            { QStringLiteral("-m"), modelSource, QStringLiteral("-f"), audio, QStringLiteral("-l"), language,
                QStringLiteral("-t"), QString::number(WhisperProcessRunner::decoderThreads()),
                QStringLiteral("-otxt"), QStringLiteral("-of"), base });
        if (!cli.waitForFinished(kLongImportWaitMs) || cli.exitStatus() != QProcess::NormalExit
            || cli.exitCode() != 0) {
            ADD_FAILURE() << "whisper-cli failed: " << cli.errorString().toStdString();
            cli.kill();
            cli.waitForFinished();
            return std::nullopt;
        }
        return readText(base + QStringLiteral(".txt"));
    }

    WhisperPrograms programs;
    QString modelSource;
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
    useModel(QStringLiteral("tiny"));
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

// Ten minutes of a lecture, 127 distinct sentences in two voices taking
// turns with pauses of 0.6 to 1.4 s: the import keeps what bare whisper-cli
// keeps of the same file. The file is one slice, and so one request to the
// warm server; whisper.cpp decodes it in windows of 30 seconds, and a road
// that lets it skip from window to window loses the sentences at their
// edges (with the base model, a third of them).
class RealSpeechLongFileImport : public RealSpeechFileImport, public ::testing::WithParamInterface<const char*> { };

TEST_P(RealSpeechLongFileImport, aTenMinuteLectureKeepsTheSentencesBareWhisperCliKeeps)
{
    useModel(QString::fromLatin1(GetParam()));
    const std::optional<SpokenSession> lecture = spokenSession(QStringLiteral("lecture"));
    ASSERT_TRUE(lecture);
    ASSERT_GE(lecture->sentences.size(), 40u);
    ASSERT_GE(lecture->duration, 600);

    ASSERT_TRUE(importSpokenFile(*lecture, QStringLiteral("Autumn Lecture 2.wav"), kLongImportWaitMs));
    const Manifest manifest = loaded(storeAt(onlySessionDirectory()));
    EXPECT_EQ(manifest.transcriptionStatus, QStringLiteral("complete"));
    for (const LongSessionSegmentRecord& segment : manifest.segments)
        EXPECT_EQ(segment.status, LongSessionSegmentStatus::completed) << segment.error.value_or("").toStdString();
    const QString heard = segmentsText(manifest);
    // The transcript shows no times.
    EXPECT_FALSE(heard.contains(QStringLiteral("-->"))) << heard.toStdString();
    const SessionScore imported = scoreAgainst(lecture->sentences, heard);

    const std::optional<QString> bare = bareWhisperCli(lecture->path, QStringLiteral("en"));
    ASSERT_TRUE(bare);
    const SessionScore byCli = scoreAgainst(lecture->sentences, *bare);

    const auto lostText = [&](const SessionScore& score) {
        std::string text;
        for (const int index : score.lostSentences)
            text += "  " + lecture->sentences[size_t(index)].text.toStdString() + '\n';
        return text;
    };
    EXPECT_LE(imported.lostSentences.size(), byCli.lostSentences.size() + kSentencesLostBeyondWhisperCli)
        << "the import lost " << imported.lostSentences.size() << " sentences:\n"
        << lostText(imported) << "whisper-cli lost " << byCli.lostSentences.size() << ":\n"
        << lostText(byCli) << "heard: " << heard.toStdString();
    EXPECT_LE(imported.wordErrorRate, byCli.wordErrorRate + kWordErrorRateBeyondWhisperCli)
        << "heard: " << heard.toStdString() << "\nwhisper-cli: " << bare->toStdString();
}

INSTANTIATE_TEST_SUITE_P(Models, RealSpeechLongFileImport, ::testing::Values("tiny", "base"));

// Fifteen minutes, so two slices: the cut is sought between 570 and 630 s,
// where the file holds a pause of 1.29 s over the start of one of the
// slicer's energy buckets with speech again before the point that bucket
// stands for, and a pause of 4.8 s. The cut falls between two sentences,
// and the two beside it come back whole at both ends.
TEST_F(RealSpeechFileImport, theCutOfAFifteenMinuteFileFallsBetweenSentencesAndLosesNoWordBesideIt)
{
    useModel(QStringLiteral("tiny"));
    const std::optional<SpokenSession> seam = spokenSession(QStringLiteral("seam"));
    ASSERT_TRUE(seam);
    ASSERT_NEAR(seam->duration, 900, 0.01);

    ASSERT_TRUE(importSpokenFile(*seam, QStringLiteral("Autumn Lecture 2, again.wav"), kLongImportWaitMs));
    const Manifest manifest = loaded(storeAt(onlySessionDirectory()));
    ASSERT_EQ(manifest.segments.size(), 2);
    const double cut = manifest.segments[0].endSec.value_or(-1);
    EXPECT_NEAR(manifest.segments[1].startSec.value_or(-1), cut, 0.01);
    EXPECT_GE(cut, 570);
    EXPECT_LE(cut, 630);
    for (const SpokenSentence& sentence : seam->sentences) {
        EXPECT_FALSE(sentence.start < cut && cut < sentence.end)
            << "the cut at " << cut << " s falls inside \"" << sentence.text.toStdString() << "\" ("
            << sentence.start << " to " << sentence.end << " s)";
    }

    // The sentences either side of the cut, each whole in the slice that
    // holds it: the last one before ends the first slice, the first one
    // after begins the second.
    const QString heard = segmentsText(manifest);
    const SessionScore score = scoreAgainst(seam->sentences, heard);
    const auto after = std::find_if(seam->sentences.begin(), seam->sentences.end(),
        [&](const SpokenSentence& sentence) { return sentence.start >= cut; });
    ASSERT_NE(after, seam->sentences.begin());
    ASSERT_NE(after, seam->sentences.end());
    for (const size_t i : { size_t(after - seam->sentences.begin()) - 1, size_t(after - seam->sentences.begin()) }) {
        const SpokenSentence& sentence = seam->sentences[i];
        EXPECT_TRUE(score.edgesHeard[i]) << "\"" << sentence.text.toStdString() << "\" (" << sentence.start
                                         << " to " << sentence.end << " s, the cut at " << cut
                                         << " s) lost a word at its start or end\nheard: "
                                         << manifest.segments[0].text.value_or("").right(400).toStdString()
                                         << "\n|\n" << manifest.segments[1].text.value_or("").left(400).toStdString();
    }
}

} // namespace velmora::test
