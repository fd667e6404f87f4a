// Staging an audio file for import, the one tracked file run, the cancel
// button, and the set-up of a new import up to its slices: the private copy,
// the session's own source copy, and the endings the set-up reaches itself.

#include "VelmoraTrovik/fileimport/FileImportTestSupport.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportPreparation.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/workbench/kit/WorkbenchNavigation.h"

#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/sessions/store/LongSessionImportTypes.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionOwnersFixture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::test {
namespace {

using Store = LongSessionTranscriptStore;

// Expected texts are built from the current settings rather than stored, so they stay right when a
// test changes the interface language. The glossary tests further down derive from this fixture
// and share its navigation and helpers.
class FileStagingTest : public FileImportTest {
protected:
    // The navigation has to follow the view model before a test acts, because a later check reads
    // the page it ends on. The view model belongs to a base class, so it already exists when this
    // body runs.
    FileStagingTest() { navigation.follow(viewModel); }

    WorkbenchNavigation navigation;
    AppLanguage lang() const { return settings->appLanguage(); }
    QString refusal() const { return LongSessionL10n::importWhileLiveActive(lang()); }
    QString formats() const { return LongSessionL10n::openPanelFileKinds(lang()); }
    QString unsupported() const { return LongSessionL10n::errUnsupportedType(lang(), formats()); }
    QString cancelled() const { return LongSessionL10n::fileTranscriptionCancelled(lang()); }
    // A cancel before anything was saved.
    QString cancelledBare() const { return LongSessionL10n::fileImportCancelled(lang()); }
};

// A staging attempt has three possible endings here: accepted, refused because a session is
// active, or rejected for its type. Refusal keeps the file staged earlier, while rejection drops
// it, so the two must not be merged.
TEST_F(FileStagingTest, stagingTakesSupportedFilesRefusesOthersAndWaitsWhileASessionIsActive)
{
    const QString earlier = QStringLiteral("/music/earlier.wav");
    struct Case {
        const char* name;
        LongSessionPhase phase;
        QString path;
        std::optional<QString> staged;
        bool refused;
        bool unsupportedType;
    };
    // Nothing in this test creates the files under /music, so the expected results rest on the
    // name and the phase. Talk.MP3 is accepted with its capitals kept, while talk and notes.txt
    // are turned down for their type.
    const Case cases[] = {
        { "an MP3 named in capitals", LongSessionPhase::idle, QStringLiteral("/music/Talk.MP3"),
            QStringLiteral("/music/Talk.MP3"), false, false },
        { "a file without an extension", LongSessionPhase::completed, QStringLiteral("/music/talk"),
            std::nullopt, false, true },
        { "a text file drops the staged file", LongSessionPhase::idle, QStringLiteral("/music/notes.txt"),
            std::nullopt, false, true },
        { "while a file is transcribed", LongSessionPhase::draining, QStringLiteral("/music/other.wav"),
            earlier, true, false },
        { "while recording", LongSessionPhase::recording, QStringLiteral("/music/other.wav"), earlier, true,
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row before may have left an active phase such as draining. Without the return to
        // idle, staging the earlier file would itself be refused and the row would start from the
        // wrong state.
        test::drivePhase(viewModel, LongSessionPhase::idle);
        coordinator->stageImportForConfirmation(earlier);
        // Staging the earlier file already moved the screen to file mode. Going back to live mode
        // and showing the history list makes the later checks prove that the second staging
        // switches the mode and hides the list itself.
        test::owners(viewModel).binding().modeSwitched(LongSessionMode::live);
        historyList.setShown(true);
        test::drivePhase(viewModel, c.phase);

        coordinator->stageImportForConfirmation(c.path);

        // With earlier.wav staged first, notes.txt in idle leaves nothing staged, while other.wav
        // during recording leaves earlier.wav in place.
        EXPECT_EQ(viewModel.pendingImportURL(), c.staged);
        if (c.refused) {
            EXPECT_EQ(viewModel.errorMessage(), refusal());
            EXPECT_EQ(viewModel.pendingImportDisplayName(), QStringLiteral("earlier.wav"));
        } else if (c.unsupportedType) {
            EXPECT_EQ(viewModel.errorMessage(), unsupported());
            EXPECT_EQ(viewModel.pendingImportDisplayName(), std::nullopt);
        } else {
            EXPECT_EQ(viewModel.errorMessage(), std::nullopt);
            EXPECT_EQ(viewModel.pendingImportDisplayName(), QStringLiteral("Talk.MP3"));
            EXPECT_EQ(viewModel.selectedFileName(), QStringLiteral("Talk.MP3"));
            EXPECT_EQ(viewModel.mode(), LongSessionMode::file);
            EXPECT_FALSE(historyList.showsHistoryList());
        }
    }
}

TEST_F(FileStagingTest, theUnsupportedTypeRefusalAndTheDialogNameTheFormatsInTheInterfaceLanguage)
{
    struct Case {
        const char* language;
        QString refusal;
        QString dialog;
    };
    const Case cases[] = {
        { "zhCN",
            QStringLiteral(
                "不支持的文件类型。请使用：WAV、MP3、M4A、AAC、AIFF、CAF、FLAC、OGG、OPUS、MP4 音轨"),
            QStringLiteral(
                "选择要转写的音频文件（WAV、MP3、M4A、AAC、AIFF、CAF、FLAC、OGG、OPUS、MP4 音轨）") },
        { "zhTW",
            QStringLiteral(
                "不支援的檔案類型。請使用：WAV、MP3、M4A、AAC、AIFF、CAF、FLAC、OGG、OPUS、MP4 音軌"),
            QStringLiteral(
                "選擇要轉寫的音訊檔案（WAV、MP3、M4A、AAC、AIFF、CAF、FLAC、OGG、OPUS、MP4 音軌）") },
        { "en",
            QStringLiteral(
                "Unsupported file type. Use: WAV, MP3, M4A, AAC, AIFF, CAF, FLAC, OGG, OPUS, MP4 audio"),
            QStringLiteral("Choose an audio file to transcribe (WAV, MP3, M4A, AAC, AIFF, CAF, FLAC, OGG, "
                           "OPUS, MP4 audio)") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // The language changes on a coordinator that already exists, so this also proves that the
        // texts are looked up when they are needed and not kept from construction.
        settings->setAppLanguageRaw(QString::fromLatin1(c.language));
        // The chooser messages pile up in the fixture. Clearing them lets the size check below
        // mean one dialog for this language, not a running total.
        chooserMessages.clear();
        coordinator->stageImportForConfirmation(QStringLiteral("/music/notes.txt"));
        EXPECT_EQ(viewModel.errorMessage(), c.refusal);
        coordinator->chooseFileForImportConfirmation();
        ASSERT_EQ(chooserMessages.size(), 1);
        EXPECT_EQ(chooserMessages.first(), c.dialog);
        // Answering with no value plays a dismissed dialog, so the request of this language is
        // finished before the next one replaces the stored callback.
        pendingChoice(std::nullopt);
    }
}

TEST_F(FileStagingTest, startingUsesUpTheStagedFileEvenWhenTheRunDeclines)
{
    const QString staged = QStringLiteral("/music/talk.wav");

    // An active session refuses the start and keeps the file staged.
    coordinator->stageImportForConfirmation(staged);
    test::drivePhase(viewModel, LongSessionPhase::recording);
    // The file was staged while idle and recording began afterwards, so the start has to check the
    // phase again and cannot rely on the check made at staging.
    coordinator->startPendingImport();
    EXPECT_EQ(viewModel.pendingImportURL(), staged);
    EXPECT_EQ(viewModel.errorMessage(), refusal());
    EXPECT_FALSE(probe.hasFileTranscriptionTask());

    // A window close holding the transition: the file is used up, nothing starts.
    test::drivePhase(viewModel, LongSessionPhase::idle);
    // The returned id stands for the held transition and is needed again to end it. An empty
    // result would mean the transition was not granted, and the rest of the test would prove
    // nothing.
    const std::optional<QUuid> transition = probe.beginFileTransition(false);
    ASSERT_TRUE(transition);
    coordinator->startPendingImport();
    EXPECT_EQ(viewModel.pendingImportURL(), std::nullopt);
    EXPECT_EQ(viewModel.pendingImportDisplayName(), std::nullopt);
    EXPECT_FALSE(probe.hasFileTranscriptionTask());
    probe.endFileTransition(*transition);
}

TEST_F(FileStagingTest, theFileDialogIsOfferedOnlyWithoutAnActiveSessionAndStagesOrStartsWhatIsChosen)
{
    test::drivePhase(viewModel, LongSessionPhase::paused);
    coordinator->chooseFileForImportConfirmation();
    // Both entry points are tried while paused before the one check, so an empty message list
    // shows that neither of them reached the dialog.
    coordinator->chooseAndTranscribeFile();
    EXPECT_TRUE(chooserMessages.isEmpty());

    test::drivePhase(viewModel, LongSessionPhase::idle);
    coordinator->chooseFileForImportConfirmation();
    ASSERT_EQ(chooserMessages.size(), 1);
    EXPECT_EQ(chooserMessages.first(), LongSessionL10n::openPanelMessage(lang(), formats()));
    // A dismissed dialog arrives as an empty optional. Nothing was staged before in this test, so
    // the pending file has to stay empty afterwards.
    pendingChoice(std::nullopt);
    EXPECT_EQ(viewModel.pendingImportURL(), std::nullopt);
    coordinator->chooseFileForImportConfirmation();
    pendingChoice(QStringLiteral("/music/talk.flac"));
    EXPECT_EQ(viewModel.pendingImportURL(), QStringLiteral("/music/talk.flac"));
    EXPECT_FALSE(probe.hasFileTranscriptionTask());

    // The other door starts the run at once: here on a file that is gone.
    coordinator->chooseAndTranscribeFile();
    pendingChoice(sourceFolder() + QStringLiteral("/gone.wav"));
    // The task is already there when the callback returns, without a turn of the event loop in
    // between. The missing file shows up later, as the failed ending of the run.
    EXPECT_TRUE(probe.hasFileTranscriptionTask());
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::failed);
    EXPECT_EQ(viewModel.errorMessage(), LongSessionL10n::errReadAudioFile(lang()));
}

TEST_F(FileStagingTest, aNewerRunCancelsTheOlderWaitsForItsEndAndAloneClearsTheTaskFields)
{
    std::vector<int> ran;
    OneShot<bool> gate;
    // The first body stops halfway on the gate and records 1 before it and 11 after it, which
    // makes its end visible in the order. The bodies refer to locals of this test, so the test has
    // to wait for the run to end before it returns.
    probe.fileImport().beginFileTranscriptionTask([&]() -> QCoro::Task<> {
        ran.push_back(1);
        co_await gate.wait();
        ran.push_back(11);
    });
    ASSERT_TRUE(waitUntil([&] { return ran.size() == 1; }));
    // The count is taken once the first body has started, so the engine stop that came before that
    // body is already in it and is left out of the difference below.
    const int shutdownsBefore = initialAsr->shutdownWaits;
    probe.fileImport().beginFileTranscriptionTask([&]() -> QCoro::Task<> {
        ran.push_back(2);
        co_return;
    });
    probe.fileImport().beginFileTranscriptionTask([&]() -> QCoro::Task<> {
        ran.push_back(3);
        co_return;
    });
    // The first body still waits on the gate during this pause. If a newer run did not wait for
    // the older one to end, its 2 or 3 would appear in the list here.
    expectNothingWithin(30);
    EXPECT_EQ(ran, (std::vector<int> { 1 })) << "no later body starts before the running one ends";
    gate.fulfil(true);
    ASSERT_TRUE(waitForRunEnd());

    // Only the newest body ran; every run stopped the engines before its
    // body, and the one that ran its body stopped them after it too.
    EXPECT_EQ(ran, (std::vector<int> { 1, 11, 3 }));
    // The first run adds one stop after its body. The second run adds one before the body it then
    // skips. The third adds one before and one after its body, so the difference is 4.
    EXPECT_EQ(initialAsr->shutdownWaits - shutdownsBefore, 1 + 1 + 2);
}

TEST_F(FileStagingTest, theCancelButtonActsOnlyWhileAFileIsTranscribed)
{
    struct Case {
        const char* name;
        LongSessionMode mode;
        LongSessionPhase phase;
        bool acts;
        bool saved;
    };
    const Case cases[] = {
        { "a live drain", LongSessionMode::live, LongSessionPhase::draining, false, false },
        { "a finished file", LongSessionMode::file, LongSessionPhase::completed, false, false },
        { "a file being prepared", LongSessionMode::file, LongSessionPhase::draining, true, false },
        { "a file with text on screen", LongSessionMode::file, LongSessionPhase::draining, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The new coordinator keeps a cancel request recorded in one row from being seen in the
        // next. The view model is not rebuilt with it, so its session state is reset separately
        // below.
        rebuildFileCoordinator();
        // This puts a run id in place without starting a body, so nothing finishes by itself and
        // the task fields change only if the cancel touches them.
        probe.replaceFileTranscriptionRun(QUuid::createUuid());
        test::owners(viewModel).sessionForgotten();
        // Published text is the one difference between the last two rows. It decides whether the
        // cancel speaks of a transcript that is kept or of an import that left nothing.
        if (c.saved)
            test::owners(viewModel).transcript().piecePublished(QStringLiteral("第一段"));
        test::owners(viewModel).binding().modeSwitched(c.mode);
        test::drivePhase(viewModel, c.phase);
        // Progress of 2 out of 5 sets the status before it is read. A cancel that must not act is
        // then checked against this exact text, so an overwritten status would be noticed.
        viewModel.fileImport().slicesProgressed(2, 5);
        const QString before = viewModel.fileImportStatus();

        coordinator->cancelFileTranscription();

        EXPECT_EQ(probe.fileTranscriptionCancelRequested(), c.acts);
        // Only text already saved is a transcript the cancel keeps.
        EXPECT_EQ(viewModel.fileImportStatus(),
            !c.acts       ? before
                : c.saved ? cancelled()
                          : cancelledBare());
        EXPECT_TRUE(probe.hasFileTranscriptionTask()) << "the run clears its own fields";
    }
}

TEST(FileImportCopyExtension, keepsOnlyAPlainShortSuffix)
{
    // The longest suffix kept has 16 characters, and the row with 17 falls back to audio. Only the
    // part after the last dot counts, so talk.tar.gz gives gz. A leading dot, a trailing dot, a
    // dot in a folder name, a space or a letter outside ASCII also gives audio.
    const std::pair<const char*, const char*> cases[] = {
        { "/a/Talk.MP3", "MP3" },
        { "/a/talk", "audio" },
        { "/a/.hidden", "audio" },
        { "/a/talk.tar.gz", "gz" },
        { "/a/talk.0123456789abcdef", "0123456789abcdef" },
        { "/a/talk.0123456789abcdefg", "audio" },
        { "/a/talk.wäv", "audio" },
        { "/a/talk.w v", "audio" },
        { "/a/talk.", "audio" },
        { "/a.d/talk", "audio" },
    };
    // The paths are read as UTF-8 because one holds an ä. Read as Latin-1 it would become two
    // other characters, and the row would test a different name.
    for (const auto& [path, extension] : cases)
        EXPECT_EQ(
            LongSessionImportTypes::copyExtension(QString::fromUtf8(path)), QString::fromUtf8(extension))
            << path;
}

// ---- The preparation of an import ----

class FilePreparationTest : public FileImportTest {
protected:
    // The token is made here and nobody else holds it, so no test can cancel this preparation. An
    // error from it is therefore expected to be a real failure.
    Result<LongSessionFileImportPreparation::PreparedFileImport> prepare(
        const QString& source, const Store& store)
    {
        return LongSessionFileImportPreparation::prepareFileImport(
            source, store, workFolder(), files, CancellationToken());
    }
};

TEST_F(FilePreparationTest, eachFormatBecomesOneSliceAndAPrivateSourceCopyWithNoImportCopyLeft)
{
    struct Case {
        const char* name;
        QString source;
        QString sourceCopy;
    };
    // The encoded sources take their format apart from their name, so the file named talk holds
    // MP3 data. It has to be decoded by content, while its copy gets the fallback suffix audio.
    // The name ipod is the ffmpeg format that writes M4A files.
    const Case cases[] = {
        { "a WAV", makeWav(QStringLiteral("talk.wav")), QStringLiteral("source_audio.wav") },
        { "an MP3", makeEncoded(QStringLiteral("talk.mp3"), QStringLiteral("mp3")),
            QStringLiteral("source_audio.mp3") },
        { "an M4A", makeEncoded(QStringLiteral("talk.m4a"), QStringLiteral("ipod")),
            QStringLiteral("source_audio.m4a") },
        { "a file without an extension", makeEncoded(QStringLiteral("talk"), QStringLiteral("mp3")),
            QStringLiteral("source_audio.audio") },
        { "an extension that is not plain", makeEncoded(QStringLiteral("talk.m$p3"), QStringLiteral("mp3")),
            QStringLiteral("source_audio.audio") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = createdStore();
        const auto prepared = prepare(c.source, store);
        ASSERT_TRUE(prepared) << prepared.error().message(AppLanguage::en).toStdString();

        // The result points to the copy inside the session folder, not to the import copy in the
        // work folder, which is gone by the time the preparation returns.
        EXPECT_EQ(prepared->localURL, store.directory() + u'/' + c.sourceCopy);
        // The fixtures last 20 seconds by default. Lossy encoders pad the audio a little, so the
        // length is compared with a tolerance of 0.2 seconds.
        EXPECT_NEAR(prepared->duration, 20.0, 0.2);
        ASSERT_EQ(prepared->initialSlices.size(), 1);
        EXPECT_EQ(prepared->initialSlices.first().startSec, 0.0);
        EXPECT_EQ(QFileInfo(prepared->initialSlices.first().url).path(),
            store.directory() + QStringLiteral("/segments"));
        EXPECT_TRUE(QFileInfo::exists(prepared->initialSlices.first().url));
        // Qt reports the rights of the current user beside those of the owner. Masking out the
        // user bits leaves owner, group and others, so the comparison holds only for mode 0600.
        EXPECT_EQ(QFileInfo(prepared->localURL).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
            QFile::ReadOwner | QFile::WriteOwner);
        EXPECT_TRUE(QFileInfo::exists(c.source)) << "the user's file is left alone";
        EXPECT_EQ(entries(workFolder()), QStringList()) << "the import copy is removed";
    }
}

TEST_F(FilePreparationTest, theImportCopyIsAPrivateNewFileNamedForThePrivateFolderRule)
{
    const QString source = makeWav(QStringLiteral("Talk.WAV"));
    // Calling this step directly leaves the import copy in the work folder, where its name and
    // mode can be looked at. The full preparation would have removed it.
    const auto copy = LongSessionFileImportPreparation::materializeImportAudio(source, workFolder(), files);
    ASSERT_TRUE(copy);
    EXPECT_EQ(QFileInfo(*copy).path(), workFolder());
    // The name is a fixed prefix, a UUID in groups of 8, 4, 4, 4 and 12 hex digits, and the
    // source's suffix in its own case. Talk.WAV therefore gives a copy ending in .WAV.
    const QRegularExpression name(QStringLiteral("^velmora-import-[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{"
                                                 "4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\.WAV$"));
    EXPECT_TRUE(name.match(QFileInfo(*copy).fileName()).hasMatch()) << copy->toStdString();
    // The word struct is required here, because the function stat has the same name and would
    // otherwise hide the type.
    struct stat status { };
    ASSERT_EQ(::stat(PosixFile::encode(*copy).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The copy's name and folder have to satisfy this check as well, so a change to the naming
    // pattern must be matched there.
    EXPECT_TRUE(ExecuteSafetyGate::isAllowlistedPermanentTemp(*copy, workFolder()));

    const auto missing = LongSessionFileImportPreparation::materializeImportAudio(
        sourceFolder() + QStringLiteral("/gone.wav"), workFolder(), files);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().domain(), QStringLiteral("Velmora.LongSession"));
    EXPECT_EQ(missing.error().code(), 1);
}

TEST_F(FilePreparationTest, aSourceThatIsNotAudioFailsAndLeavesNoPrivateCopyAndNoSlices)
{
    const QString source = sourceFolder() + QStringLiteral("/broken.wav");
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not audio at all");
    file.close();
    const Store store = createdStore();

    const auto prepared = prepare(source, store);

    ASSERT_FALSE(prepared);
    // A cancel and a failure end an import with different phases and messages, so bad audio must
    // not be reported as a cancel.
    EXPECT_FALSE(prepared.error().isCancelled());
    EXPECT_EQ(entries(workFolder()), QStringList());
    // The helper gives an empty list for a missing folder too, so this holds whether the segments
    // folder was never made or was left empty.
    EXPECT_EQ(entries(store.directory() + QStringLiteral("/segments")), QStringList());
    // The session's own copy is made first; the import removes the whole
    // folder after a failure.
    EXPECT_TRUE(Store::findSourceAudioURL(store.directory()));
}

// ---- The set-up's own endings ----

TEST_F(FileStagingTest, anEngineThatIsNotReadyOnlyAsksForOneAndCreatesNothing)
{
    LongSessionRecognitionConfiguration notReady;
    notReady.engine = LongSessionEngine::whisper;
    fileImportSeams.engine = std::make_shared<FixedFileImportEngine>(notReady);
    // The engine seam is handed over when the coordinator is made. Without the rebuild, the run
    // would still use the ready engine from the base fixture.
    rebuildFileCoordinator();

    transcribe(makeWav(QStringLiteral("talk.wav")));

    EXPECT_EQ(engineSelectionRequests, 1);
    EXPECT_EQ(navigation.page(), WorkbenchPage::workspace);
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::idle);
    // An empty base folder shows that the engine is checked before a session folder is made, so
    // asking for an engine leaves nothing to clean up.
    EXPECT_EQ(entries(base()), QStringList());
}

TEST_F(FileStagingTest, anUnreadableSourceFailsWithoutItsOwnTextAndLeavesNoSessionFolder)
{
    // The first source is never created and the second gets text as its content. One fails to open
    // and the other to decode, yet both have to end with the same message.
    const QString cases[]
        = { sourceFolder() + QStringLiteral("/gone.mp3"), sourceFolder() + QStringLiteral("/broken.mp3") };
    {
        QFile file(cases[1]);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not audio at all");
    }
    for (const QString& source : cases) {
        SCOPED_TRACE(source.toStdString());
        // Clearing the base folder first makes the empty listing at the end speak for this source
        // alone.
        QDir(base()).removeRecursively();
        transcribe(source);

        EXPECT_EQ(viewModel.phase(), LongSessionPhase::failed);
        EXPECT_EQ(viewModel.errorMessage(), LongSessionL10n::errReadAudioFile(lang()));
        // No import runs any more, and nothing of it is kept where the
        // history would not show it.
        EXPECT_EQ(viewModel.fileImportStatus(), QString());
        EXPECT_EQ(entries(base()), QStringList());
        EXPECT_FALSE(viewModel.sessionBound());
        EXPECT_FALSE(probe.hasTranscriptStore());
        // The origin stays file although no session is bound any more, unlike the ending where the
        // session folder could not be created, which leaves it unknown.
        EXPECT_EQ(viewModel.sessionOrigin(), LongSessionSessionOrigin::file);
        EXPECT_EQ(entries(workFolder()), QStringList());
        EXPECT_FALSE(probe.hasPartialCoalescer());
    }
}

TEST_F(FileStagingTest, aSessionFolderThatCannotBeCreatedLeavesTheSessionUnbound)
{
    // Only the parent folder is made, so that a plain file can take the path of the base folder
    // itself. No folder can be created beneath a file, whatever rights the user has.
    QDir().mkpath(QFileInfo(base()).path());
    QFile blocker(base());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)) << "a file where the sessions folder belongs";
    blocker.close();

    transcribe(makeWav(QStringLiteral("talk.wav")));

    EXPECT_EQ(viewModel.phase(), LongSessionPhase::failed);
    EXPECT_EQ(viewModel.errorMessage(), LongSessionL10n::errCreateRecord(lang(), QString()));
    EXPECT_FALSE(viewModel.sessionBound());
    EXPECT_EQ(viewModel.sessionOrigin(), LongSessionSessionOrigin::unknown);
    EXPECT_EQ(viewModel.sessionTitle(), QString());
    EXPECT_TRUE(probe.hasTranscriptStore());
}

// The glossary of a new session is prepared when its record folder has
// keywords; the preparation waits on `glossaryGate`.
class FileGlossaryTest : public FileStagingTest {
protected:
    FileGlossaryTest()
    {
        LongSessionFolderProfile profile;
        profile.keywords = { { QUuid::createUuid(), QStringLiteral("Velmora"), true } };
        profile.defaultPromptPurpose = LongSessionPromptPurpose::personal;
        // The profile is stored under the name Work, and the next line selects that same name as
        // the record folder. Both are needed for a new session to find the keyword and the
        // personal prompt purpose.
        setLongSessionFolderProfile(*settings, settingsStore.folders, profile, QStringLiteral("Work"));
        LongSessionSettings(settings->defaults()).setRecordFolderNameStorage(QStringLiteral("Work"));
        hooks.contextualPreparation = [this]() -> QCoro::Task<> {
            ++glossaryPreparations;
            co_await glossaryGate.wait();
        };
        // The base constructor has already built a coordinator with the earlier hooks. It has to
        // be built again for the preparation hook above to take effect.
        rebuildFileCoordinator();
    }

    // This returns while the run is held at the gate, so the caller can act in the middle of the
    // set-up. The transcribe helper would not do, as it waits for the end of a run that cannot end
    // before the gate opens.
    void startImport(const QString& source)
    {
        // The source is captured by value because the run goes on after this function has
        // returned.
        probe.fileImport().beginFileTranscriptionTask(
            [this, source]() -> QCoro::Task<> { co_await probe.transcribeFile(source); });
        ASSERT_TRUE(waitUntil([&] { return glossaryPreparations == 1; }));
        ASSERT_EQ(viewModel.phase(), LongSessionPhase::draining);
        ASSERT_EQ(viewModel.fileImportStatus(), LongSessionL10n::preparingAudio(lang()));
    }

    int glossaryPreparations = 0;
    OneShot<bool> glossaryGate;
};

TEST_F(FileGlossaryTest, aCancelWhileTheGlossaryIsPreparedEndsTheSessionAsCancelledAndImportStaysUsable)
{
    enum class Route { cancelButton, windowClose };
    for (const Route route : { Route::cancelButton, Route::windowClose }) {
        SCOPED_TRACE(route == Route::cancelButton ? "the cancel button" : "a window close");
        QDir(base()).removeRecursively();
        glossaryPreparations = 0;
        // A gate that was opened once would let the second round pass straight through, so each
        // round gets a new one. The counter goes back to zero because the start helper waits for
        // it to reach exactly 1.
        glossaryGate = OneShot<bool>();
        startImport(makeWav(QStringLiteral("talk.wav")));

        std::optional<QCoro::Task<bool>> closing;
        std::optional<QUuid> transition;
        if (route == Route::cancelButton) {
            coordinator->cancelFileTranscription();
        } else {
            transition = probe.beginFileTransition(false);
            ASSERT_TRUE(transition);
            // The task starts running when it is created, so the cancel is already requested here.
            // Its result can be awaited only after the gate opens, because it waits for the run
            // that the gate holds.
            closing.emplace(probe.cancelAndWaitForFileTranscription(*transition));
        }
        // The gate opens after the cancel, so the run finds the request as soon as the glossary
        // returns. In the other order it could already have gone on to the audio.
        glossaryGate.fulfil(true);
        ASSERT_TRUE(waitForRunEnd());
        if (closing) {
            EXPECT_TRUE(QCoro::waitFor(std::move(*closing)));
        }
        if (transition)
            probe.endFileTransition(*transition);

        // Nothing was saved, and the new session's folder goes with the cancel.
        EXPECT_EQ(viewModel.phase(), LongSessionPhase::idle);
        EXPECT_EQ(viewModel.errorMessage(), cancelledBare());
        EXPECT_EQ(viewModel.fileImportStatus(), cancelledBare());
        EXPECT_FALSE(viewModel.sessionBound());
        EXPECT_FALSE(probe.hasTranscriptStore());
        EXPECT_FALSE(probe.hasPartialCoalescer());
        EXPECT_EQ(entries(base()), QStringList());
        EXPECT_EQ(entries(workFolder()), QStringList());

        // Nothing active is left: a file can be staged again.
        coordinator->stageImportForConfirmation(QStringLiteral("/music/next.wav"));
        EXPECT_EQ(viewModel.pendingImportURL(), QStringLiteral("/music/next.wav"));
    }
}

TEST_F(FileGlossaryTest, aSessionThatTookOverDuringTheGlossaryKeepsTheScreen)
{
    startImport(makeWav(QStringLiteral("talk.wav")));
    // The new generation stands for another session taking over while the old run is held. When
    // that run resumes it must write no ending of its own, so the foreign error, the draining
    // phase and the store all stay.
    probe.renewSessionGeneration();
    test::owners(viewModel).binding().errorReported(QStringLiteral("someone else's"));
    glossaryGate.fulfil(true);
    ASSERT_TRUE(waitForRunEnd());

    EXPECT_EQ(viewModel.errorMessage(), QStringLiteral("someone else's"));
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::draining);
    EXPECT_TRUE(probe.hasTranscriptStore());
}

// A source that is a pipe holds the preparation in its copy until the test
// writes the audio into it, so the screen can be read while it prepares.
TEST_F(FileGlossaryTest, theSessionIsBoundAndNamedBeforeTheAudioIsPreparedAndACancelThenRemovesTheCopy)
{
    const QString audio = makeEncoded(QStringLiteral("real.m4a"), QStringLiteral("ipod"));
    // The pipe has an M4A name but no data yet. Opening it for reading blocks until a writer
    // appears, which holds the preparation at the start of its copy.
    const QString pipe = sourceFolder() + QStringLiteral("/song.m4a");
    ASSERT_EQ(::mkfifo(PosixFile::encode(pipe).constData(), 0600), 0);
    startImport(pipe);
    glossaryGate.fulfil(true);
    ASSERT_TRUE(waitUntil([&] { return viewModel.sessionBound(); }));

    const Store store = storeAt(onlySessionDirectory());
    EXPECT_EQ(viewModel.activeSessionDirectory(), store.directory());
    EXPECT_EQ(viewModel.sessionTitle(), QStringLiteral("song"));
    EXPECT_EQ(viewModel.sessionOrigin(), LongSessionSessionOrigin::file);
    EXPECT_EQ(viewModel.selectedFileName(), QStringLiteral("song.m4a"));
    EXPECT_EQ(viewModel.insightPromptPurpose(), LongSessionPromptPurpose::personal);
    EXPECT_TRUE(viewModel.insightPromptPurposeSelectedByUser());
    // The manifest is read back from disk, which shows that the running status, the title and the
    // folder name are saved before any audio has been copied.
    const Store::Manifest manifest = loaded(store);
    EXPECT_EQ(manifest.transcriptionStatus, QStringLiteral("running"));
    EXPECT_EQ(manifest.displayTitle, QStringLiteral("song"));
    EXPECT_EQ(manifest.displayTitleSource, LongSessionDisplayTitleSource::user);
    EXPECT_EQ(manifest.recordFolderName, QStringLiteral("Work"));
    EXPECT_FALSE(probe.transcriptRevisionGlossary().terms.isEmpty());

    {
        QFile source(audio);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        // The writer opens only once the preparation reads, so the event
        // loop keeps running until then.
        int fd = -1;
        // A non-blocking open for writing fails as long as no reader has the pipe open, so success
        // shows that the copy has begun. A blocking open would stop the event loop that the run
        // needs.
        ASSERT_TRUE(waitUntil([&] {
            fd = ::open(PosixFile::encode(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return fd >= 0;
        }));
        // The pipe goes back to blocking mode so that the single write below delivers the whole
        // file. In non-blocking mode it could stop once the pipe's buffer was full.
        ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK), 0);
        // The copy has begun; the cancel lands while it runs.
        coordinator->cancelFileTranscription();
        // This write blocks the test's thread until the copy has taken enough of the data, so the
        // copy has to run on another thread. Closing the descriptor afterwards gives the reader
        // its end of file.
        EXPECT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
    }
    ASSERT_TRUE(waitForRunEnd());

    EXPECT_EQ(viewModel.phase(), LongSessionPhase::idle);
    EXPECT_EQ(viewModel.errorMessage(), cancelledBare());
    EXPECT_EQ(viewModel.fileImportStatus(), cancelledBare());
    EXPECT_EQ(entries(workFolder()), QStringList()) << "the import copy goes with the cancel";
    EXPECT_EQ(entries(base()), QStringList()) << "so does the session folder";
}

} // namespace
} // namespace velmora::test
